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

struct TranslatedProgramInfo {
  const char* sourceName;  // the ELF the translation was made from
  uint32_t entry;          // its entry point
  uint32_t tableBase;      // lowest code address (the table's first slot)
  uint32_t tableEnd;       // end of the code, exclusive
  size_t functionCount;    // host functions
  size_t entryCount;       // table entries: first addresses and resume points
};

const TranslatedProgramInfo& translatedProgramInfo();
// Fills the guest function table; returns the number of entries it had to
// ignore (0 for a well-formed translation).
size_t registerTranslatedGuestFunctions();
