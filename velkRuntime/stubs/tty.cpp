// The TTY library's scePrintf: the debug console does not exist on the host,
// so the call is accepted, formatted (its arguments are read as the library
// would read them) and the text dropped. The rest of the TTY library is
// answered by the unimplemented-call reporter through the name table.

#include "ps2_stubs.h"
#include "stub_support.h"

#include <string>

namespace ps2_stubs {

void scePrintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t formatAddress = argWord(ctx, 0);
  if (formatAddress == 0) return;
  const std::string format = readGuestCString(rdram, runtime, formatAddress, 1024);
  GuestArgCursor cursor = makeGuestArgCursor(rdram, ctx, runtime, 1);
  std::string text;
  formatGuestPrintf(text, rdram, format.c_str(), cursor, GuestStringReader{rdram, runtime});
  // Dropped: no output, no guest memory written, v0 as it was.
}

}  // namespace ps2_stubs
