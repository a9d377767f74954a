#pragma once
// Full titles of PS2 releases by disc serial ("AAAA-NNNNN"), for the window
// title. Built once before main from a literal list; the first title listed
// for a serial is the one found.

namespace velk {

// The title of a serial (exact, case-sensitive match), or null.
const char* findGameTitle(const char* serial);

}  // namespace velk
