#pragma once
// Process-level failure reporting: the crash filter for fatal signals and
// the std::terminate handler.

namespace velk {

// --- crash_filter.cpp -------------------------------------------------------------
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT print the "[fallo]" crash
// report (velk::debug::installCrashReport) to standard error from an
// alternate signal stack (so a stack overflow still reports), then the
// default action runs. Idempotent.
void installCrashFilter();

// --- terminate_handler.cpp ----------------------------------------------------------
// The std::terminate handler main installs: reports the exception in flight
// ("[terminate] ..." lines on standard error) and aborts.
[[noreturn]] void onTerminate();
// The report alone, without the abort (the handler's body).
void terminateHandler();

}  // namespace velk
