// Runs a translated kit program in-process for a test: a fresh runtime with
// guest memory and the ELF loaded as a bare ELF, run headless on the EE kernel
// (tests/kernel_e2e's harness) until the guest exits.
#pragma once

#include "core/ps2_runtime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TranslatedRunOptions {
  int32_t checkpointBatch = 0;  // 0: every checkpoint reaches the kernel
  uint64_t yieldEvery = 0;      // the kernel gives the thread back every N guest checkpoints
  double maxSeconds = 60.0;
  bool libraryHandlers = true;  // false: nothing is bound, the kit's own library code runs
  // Run on the game thread after every snapshot the kernel publishes, for the
  // length of the run (EeKernel::snapshotObserver); null: none.
  void (*snapshotObserver)(PS2Runtime&) = nullptr;
};

struct TranslatedRun {
  std::unique_ptr<PS2Runtime> runtime;
  bool exited = false;        // the guest called exit or its main thread ended
  std::string error;          // why it did not, otherwise
  int32_t exitCode = -1;
  uint64_t dispatches = 0;    // host functions the scheduler entered
  uint64_t checkpoints = 0;   // checkpoints that reached the kernel
  uint64_t cycles = 0;        // the kernel's cycle clock at the end

  uint32_t word(uint32_t address) const;
  std::vector<uint32_t> words(uint32_t address, size_t count) const;
  const R5900Context& context() const { return runtime->mainContext; }
};

// The ELF's result block (kit programs write their results there).
inline constexpr uint32_t kResultBlock = 0x00F0'0000;

TranslatedRun runTranslatedElf(const std::string& elfPath, const TranslatedRunOptions& options = {});
