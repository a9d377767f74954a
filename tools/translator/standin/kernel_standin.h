#pragma once
// A stand-in for the EE kernel, just enough to run translated programs before
// the kernel unit exists: the checkpoint (with a test switch that yields every
// N checkpoints), the syscalls a kit program's start-up and exit use, one
// test-only blocking call, and a driver loop that runs the main context until
// the guest exits. The kernel unit replaces this library: its entry points are
// those declared in core/guest_branch.h, and the driver below becomes its
// scheduler.
//
// Syscalls answered: 4 Exit (the run ends, a0 is the exit code),
// 60 SetupThread (the stack top), 61 SetupHeap, 62 EndOfHeap, 64 and 100
// FlushCache, and kStandinBlockingSyscall: the test-only call that blocks the
// guest thread once (unwinding with EeDispatcherTransfer); when the driver
// wakes it, v0 receives the number of times the call has been made.

#include <cstddef>
#include <cstdint>

class PS2Runtime;
struct R5900Context;

namespace velk::standin {

inline constexpr int32_t kStandinBlockingSyscall = 0x7F00;

// Every N-th checkpoint asks translated code to yield (0: never).
void setYieldEveryCheckpoints(uint64_t n);
uint64_t checkpointCount();
uint64_t blockingCallCount();
// Exit code given to Exit, or -1 while the guest has not exited.
int32_t guestExitCode();
// Resets the counters and the exit code.
void resetStandinKernel();

// Runs `ctx` from its pc on the calling thread until the guest exits, a stop
// is requested, the thread ends (pc 0) or maxDispatches functions have been
// entered. Returns the number of dispatches.
uint64_t runGuest(PS2Runtime& runtime, R5900Context& ctx, uint64_t maxDispatches = ~0ull);
// The same on a new host thread named "GameThread" with a stack of
// stackBytes (guest call depth is host call depth), joined before returning.
uint64_t runGuestOnGameThread(PS2Runtime& runtime, R5900Context& ctx, uint64_t maxDispatches = ~0ull,
                              size_t stackBytes = 256u << 20);

}  // namespace velk::standin
