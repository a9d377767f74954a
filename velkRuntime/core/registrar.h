#pragma once
// The registrar of a translated program. The translator generates one
// guest_registrar.cpp per translation; it defines the two functions below and
// a static object that calls registerTranslatedGuestFunctions during static
// initialisation, so the guest function table is full before main runs.
//
// A program that links the translation as a static library (where an object
// nothing refers to would be dropped) calls registerTranslatedGuestFunctions
// itself before it starts the runtime; a second call stores the same entries
// again and changes nothing.

#include <cstddef>
#include <cstdint>

#include "guest_types.h"

struct TranslatedProgramInfo {
  const char* sourceName;  // the ELF the translation was made from
  uint32_t entry;          // its entry point
  uint32_t tableBase;      // lowest code address (the table's first slot)
  uint32_t tableEnd;       // end of the code, exclusive
  size_t functionCount;    // host functions
  size_t entryCount;       // table entries: first addresses and resume points
};

// A guest function the ELF names, which the library-name table may answer on
// the host: its wrapper (pc = ra, then the handler), the handler slot the
// wrapper calls, and the function's own translation (what its table slot
// holds while it is not bound).
struct ReplacedFunctionEntry {
  uint32_t address;
  const char* name;
  GuestFunction wrapper;
  GuestFunction* handler;
  GuestFunction own;
};

const TranslatedProgramInfo& translatedProgramInfo();
// Fills the guest function table; returns the number of entries it had to
// ignore (0 for a well-formed translation).
size_t registerTranslatedGuestFunctions();
// Puts the replaced-function wrapper in the table for every named function
// that resolveStubHandler answers; returns how many were bound. A program
// calls it once, after its units installed their handler implementations
// (until then a bound name would only report itself as unimplemented), and
// before the game thread starts. Not called by the static registrar: a
// program run with the stand-in kernel keeps the guest's own code.
size_t bindReplacedGuestFunctions();
// Undoes bindReplacedGuestFunctions: every named function whose slot holds
// its wrapper gets its own translation back, and its handler slot is emptied;
// returns how many were bound. The guest's own code runs for those names
// again (a test that needs the guest's library code, or one that bound a
// handler of its own, ends with this). Other replacements of a slot (hooks)
// are left as they are.
size_t unbindReplacedGuestFunctions();
// The generated bindReplacedGuestFunctions and unbindReplacedGuestFunctions
// hand their list to these (function_table.cpp).
size_t bindReplacedGuestFunctionList(const ReplacedFunctionEntry* entries, size_t count);
size_t unbindReplacedGuestFunctionList(const ReplacedFunctionEntry* entries, size_t count);
