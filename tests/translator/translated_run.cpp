/*
 * Loads an ELF, runs it on the kernel under the given options and returns the outcome together
 * with the runtime itself, so guest memory can still be read after the run.
 */
#include "translated_run.h"

#include "core/guest_branch.h"
#include "kernel/ee_kernel.h"
#include "kernel_run.h"

#include <cstring>

uint32_t TranslatedRun::word(uint32_t address) const {
  uint32_t value;
  // Only the low 26 address bits count: 0x80F00010 and 0x00F00010 read the same word. memcpy also
  // permits unaligned addresses.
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
  run.runtime = loadKernelRunElf(elfPath);
  setGuestCheckpointBatch(options.checkpointBatch);
  eeSetYieldEveryCheckpoints(options.yieldEvery);
  if (options.snapshotObserver && run.runtime->eeKernel)
    run.runtime->eeKernel->snapshotObserver.store(options.snapshotObserver);
  const KernelRunResult result = runOnKernel(*run.runtime, options.maxSeconds, options.libraryHandlers);
  // The runtime outlives this call inside the result, so the observer is detached here.
  if (run.runtime->eeKernel) run.runtime->eeKernel->snapshotObserver.store(nullptr);
  // This setting is not tied to the runtime; zero keeps the stress out of a later run.
  eeSetYieldEveryCheckpoints(0);
  run.exited = result.stop == KernelRunStop::GuestExit || result.stop == KernelRunStop::MainThreadEnded;
  run.error = run.exited ? std::string() : std::string(kernelRunStopName(result.stop)) + " " + result.error;
  run.exitCode = result.exitCode;
  const EeKernel& kernel = *run.runtime->eeKernel;
  run.dispatches = kernel.dispatchCount;
  run.checkpoints = kernel.checkpointCalls;
  run.cycles = kernel.cycleClock;
  return run;
}
