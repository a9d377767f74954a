// Runs a translated kit program headless on the real EE kernel, as the game
// thread of PS2Runtime::run does (kernel reset over the entry context, then
// the scheduler), on a thread with a large stack, until the guest calls the C
// library's exit or a time bound passes.
#pragma once

#include "core/ps2_runtime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class KernelRunStop {
  GuestExit,        // the guest called exit
  MainThreadEnded,  // thread 1 ended (ExitThread: a stripped ELF's exit has no name to bind)
  TimedOut,         // the bound passed and the watchdog stopped the run
  KernelStopped,    // the scheduler ended on a stop of the kernel's own (a posted stop request)
  Error,            // the game thread left with an exception
};

struct KernelRunResult {
  KernelRunStop stop = KernelRunStop::Error;
  int32_t exitCode = -1;  // exit's argument (a0 of thread 1's last call when it ended), else -1
  double seconds = 0;     // host time the run took
  std::string error;      // the exception's text for Error
};

// Installs the kernel's call handlers and the library handlers and catches
// exit to end the run (once per process: a handler a test installs after
// that stays until the test puts the old one back), then binds the
// translation's replaced functions. With libraryHandlers false they are
// unbound instead: the guest's own library code runs and its exit ends
// thread 1. Every call sets the binding anew, so one case's choice does not
// carry over to the next.
void installKernelRunHandlers(bool libraryHandlers = true);

// A fresh runtime over guest memory with the ELF loaded as a bare ELF and the
// entry context set as the run loop sets it.
std::unique_ptr<PS2Runtime> loadKernelRunElf(const std::string& elfPath);

// Runs the runtime's main context on its EE kernel until exit, the end of
// thread 1, or maxSeconds, with the handlers installKernelRunHandlers sets.
KernelRunResult runOnKernel(PS2Runtime& runtime, double maxSeconds = 30.0, bool libraryHandlers = true);

const char* kernelRunStopName(KernelRunStop stop);

// Guest memory through the runtime (addresses are masked to RDRAM).
uint32_t guestWord(const PS2Runtime& runtime, uint32_t address);
std::vector<uint32_t> guestWords(const PS2Runtime& runtime, uint32_t address, size_t count);
