#include "crash_filter.h"

#include "debug/diagnostics.h"

namespace velk {

// The report itself is the diagnostics unit's ("[fallo]" lines).
void installCrashFilter() { debug::installCrashReport(); }

}  // namespace velk
