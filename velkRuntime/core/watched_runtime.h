#pragma once
// The runtime the process-wide watchers read. The debug unit's watchdog and
// timed dumps run on threads that live as long as the process, while a
// runtime may end before it does (the program's at exit, a test's at the end
// of each case). They reach the runtime only through withWatchedRuntime, so
// an ended one is never read: a runtime's end withdraws it, waiting for a
// watcher that holds it. Any thread.

#include <functional>

class PS2Runtime;

// The latest set is watched.
void setWatchedRuntime(PS2Runtime* runtime);
// By ~PS2Runtime: `runtime` is no longer watched, if it was.
void forgetWatchedRuntime(PS2Runtime* runtime);
// Calls `use` with the watched runtime, which stays alive meanwhile; false
// without calling it when none is watched.
bool withWatchedRuntime(const std::function<void(PS2Runtime&)>& use);
