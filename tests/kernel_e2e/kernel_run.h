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
  GuestExit,  // the guest called exit
  TimedOut,   // the bound passed and the watchdog stopped the run
  Error,      // the game thread left with an exception
};

struct KernelRunResult {
  KernelRunStop stop = KernelRunStop::Error;
  int32_t exitCode = -1;  // exit's argument, -1 without an exit
  double seconds = 0;     // host time the run took
  std::string error;      // the exception's text for Error
};

// Installs the kernel's call handlers and the library handlers, binds the
// translation's replaced functions, and catches exit to end the run (once per
// process; later calls change nothing).
void installKernelRunHandlers();

// A fresh runtime over guest memory with the ELF loaded as a bare ELF and the
// entry context set as the run loop sets it.
std::unique_ptr<PS2Runtime> loadKernelRunElf(const std::string& elfPath);

// Runs the runtime's main context on its EE kernel until exit or maxSeconds.
KernelRunResult runOnKernel(PS2Runtime& runtime, double maxSeconds = 30.0);

const char* kernelRunStopName(KernelRunStop stop);

// Guest memory through the runtime (addresses are masked to RDRAM).
uint32_t guestWord(const PS2Runtime& runtime, uint32_t address);
std::vector<uint32_t> guestWords(const PS2Runtime& runtime, uint32_t address, size_t count);
