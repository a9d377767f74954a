#include "translated_run.h"

#include "core/guest_branch.h"
#include "kernel_standin.h"

#include <cstring>
#include <stdexcept>

uint32_t TranslatedRun::word(uint32_t address) const {
  uint32_t value;
  std::memcpy(&value, runtime->memory.getRDRAM() + (address & 0x3FF'FFFFu), 4);
  return value;
}

std::vector<uint32_t> TranslatedRun::words(uint32_t address, size_t count) const {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < count; ++i) out.push_back(word(address + static_cast<uint32_t>(4 * i)));
  return out;
}

TranslatedRun runTranslatedElf(const std::string& elfPath, const TranslatedRunOptions& options) {
  TranslatedRun run;
  run.runtime = std::make_unique<PS2Runtime>();
  if (!run.runtime->memory.initialize()) throw std::runtime_error("no guest memory");
  if (!run.runtime->loadElfFile(elfPath)) throw std::runtime_error("cannot load " + elfPath);
  R5900Context& ctx = run.runtime->mainContext;
  if (ctx.gpr[kRegSp].u32[0] == 0) ctx.gpr[kRegSp].u64[0] = kStackAreaTop - 0x10;
  velk::standin::resetStandinKernel();
  velk::standin::setYieldEveryCheckpoints(options.yieldEvery);
  setGuestCheckpointBatch(options.checkpointBatch);
  run.dispatches = velk::standin::runGuestOnGameThread(*run.runtime, ctx, options.maxDispatches);
  run.exitCode = velk::standin::guestExitCode();
  run.checkpoints = velk::standin::checkpointCount();
  return run;
}
