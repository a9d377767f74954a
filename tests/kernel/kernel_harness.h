#pragma once
// A runtime with guest memory and a kernel, hand-written guest functions in
// translated form registered in the function table, and the scheduler run on
// a "GameThread" host thread with a watchdog.
#include "core/function_table.h"
#include "core/ps2_runtime.h"
#include "core/repeated_warning.h"
#include "kernel/ee_kernel.h"
#include "dispatch_run.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

namespace kernel_test {

inline constexpr uint32_t kCodeBase = 0x10'0000;

struct Harness {
  PS2Runtime runtime;
  EeKernel& kernel;
  uint8_t* ram = nullptr;
  std::exception_ptr error;

  Harness() : kernel(*runtime.kernel()) {
    resetKernelProcessState();  // cases of one binary run one after another
    resetRepeatedWarnings();    // and each expects its limited warnings in full
    runtime.memory.initialize(kRdramSize);
    ram = runtime.memory.getRDRAM();
  }

  void addFunctions(const std::vector<GuestFunctionEntry>& entries) {
    fillGuestFunctionTable(kGameTableBase, kGameTableEnd, entries.data(), entries.size());
  }

  // Resets the kernel with thread 1 at entryPc (sp near the top of RAM, gp
  // as given).
  void reset(uint32_t entryPc, uint32_t gp = 0) {
    resetR5900Context(runtime.mainContext);
    runtime.mainContext.pc = entryPc;
    runtime.mainContext.gpr[kRegSp].u64[0] = 0x1F0'0000;
    runtime.mainContext.gpr[kRegGp].u64[0] = gp;
    eeKernelReset(kernel, ram, runtime.mainContext);
  }

  // A READY thread record at a priority, running fn's address.
  EeThread& addThread(int32_t id, int32_t priority, uint32_t pc, uint32_t sp = 0) {
    EeThread thread;
    thread.id = id;
    thread.context = eeFreshContext();
    thread.context.pc = pc;
    thread.context.gpr[kRegSp].u64[0] = sp ? sp : 0x180'0000 + 0x1'0000 * static_cast<uint32_t>(id);
    thread.entry = pc;
    thread.initialPriority = thread.currentPriority = priority;
    EeThread& stored = kernel.threads.emplace(id, std::move(thread)).first->second;
    eeMakeReady(kernel, stored, false);
    return stored;
  }

  // Runs the dispatch loop on a thread named "GameThread" until it returns or
  // the watchdog (a generous failure bound) stops it. True when it returned
  // by itself before the bound.
  bool run(std::chrono::milliseconds bound = std::chrono::milliseconds(20000)) {
    return runDispatchLoopBounded(kernel, error, bound);
  }
};

// Guest RAM words for test functions that keep state in guest memory.
inline uint32_t load32(uint8_t* ram, uint32_t address) {
  uint32_t value;
  std::memcpy(&value, ram + address, 4);
  return value;
}
inline void store32(uint8_t* ram, uint32_t address, uint32_t value) { std::memcpy(ram + address, &value, 4); }

// A host clock that stands still while it lives: real time never passes for
// the kernel, so no real-time catch-up moves its clock however slowly the
// host runs the test. (A run that reaches a timed event's deadline needs
// fast-forward besides.)
struct StillHostClock {
  StillHostClock() {
    eeSetHostClock([] { return int64_t{1'000'000'000}; });
  }
  ~StillHostClock() { eeSetHostClock(nullptr); }
  StillHostClock(const StillHostClock&) = delete;
  StillHostClock& operator=(const StillHostClock&) = delete;
};

}  // namespace kernel_test
