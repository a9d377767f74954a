#pragma once
// The process's one clock since start (clock.cpp): the "t=" of every
// diagnostic line, the moments of the timed dumps and scripted presses, the
// wheel's lines. The diagnostics, the input unit and the kernel all sit above
// the host layer, so each reads this same clock, and the times of all of them
// agree, with the kernel's host clock too (host::steadyNanoseconds).

#include <cstdint>

namespace velk::host {

// Seconds since the program started: (steadyNanoseconds() - startNanoseconds())
// / 1e9, unless a test put a clock of its own in (null restores this one).
double secondsSinceStart();
void setDiagnosticClock(double (*now)());
// The steadyNanoseconds reading secondsSinceStart counts from, taken while
// static objects are initialised, before main.
std::int64_t startNanoseconds();

}  // namespace velk::host
