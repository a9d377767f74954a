// Runs a translated kit program in-process for a test: a fresh runtime with
// guest memory, the ELF loaded as a bare ELF, the stand-in kernel driving the
// main context on a game thread with a large stack, until the guest exits.
#pragma once

#include "core/ps2_runtime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TranslatedRunOptions {
  int32_t checkpointBatch = 0;  // 0: every checkpoint reaches the kernel
  uint64_t yieldEvery = 0;      // the stand-in kernel yields every N checkpoints
  uint64_t maxDispatches = 10'000'000;
};

struct TranslatedRun {
  std::unique_ptr<PS2Runtime> runtime;
  uint64_t dispatches = 0;
  int32_t exitCode = -1;
  uint64_t checkpoints = 0;

  uint32_t word(uint32_t address) const;
  std::vector<uint32_t> words(uint32_t address, size_t count) const;
  const R5900Context& context() const { return runtime->mainContext; }
};

// The ELF's result block (kit programs write their results there).
inline constexpr uint32_t kResultBlock = 0x00F0'0000;

TranslatedRun runTranslatedElf(const std::string& elfPath, const TranslatedRunOptions& options = {});
