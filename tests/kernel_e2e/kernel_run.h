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
  Error,            // the game thread left with an exception
};

struct KernelRunResult {
  KernelRunStop stop = KernelRunStop::Error;
  int32_t exitCode = -1;  // exit's argument (a0 of thread 1's last call when it ended), else -1
  double seconds = 0;     // host time the run took
  std::string error;      // the exception's text for Error
};

// Installs the kernel's call handlers and the library handlers, binds the
// translation's replaced functions, and catches exit to end the run. With
// libraryHandlers false only the kernel's handlers are installed and nothing
// is bound: the guest's own library code runs and its exit ends thread 1. The
// first call in a process decides; later calls change nothing.
void installKernelRunHandlers(bool libraryHandlers = true);

// A fresh runtime over guest memory with the ELF loaded as a bare ELF and the
// entry context set as the run loop sets it.
std::unique_ptr<PS2Runtime> loadKernelRunElf(const std::string& elfPath);

// Runs the runtime's main context on its EE kernel until exit, the end of
// thread 1, or maxSeconds.
KernelRunResult runOnKernel(PS2Runtime& runtime, double maxSeconds = 30.0);

const char* kernelRunStopName(KernelRunStop stop);

// Guest memory through the runtime (addresses are masked to RDRAM).
uint32_t guestWord(const PS2Runtime& runtime, uint32_t address);
std::vector<uint32_t> guestWords(const PS2Runtime& runtime, uint32_t address, size_t count);
