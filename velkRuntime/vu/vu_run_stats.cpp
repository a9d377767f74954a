// VU1's statistics and dumps around each run: the "[vu1:run]" lines of the
// first runs, the "[vu1:ritmo]" report every 10 seconds (pairs per second,
// busy share, how much ran in blocks and compiled code, the block cache), the
// micro and data memory of one chosen run ("vu1_code.bin", "vu1_data.bin")
// and the run files under logs/vu1 that replay a run from its start.

#include "vu_runner.h"
#include "vu_block_runner.h"
#include "vu_jit.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// VU1's statistics window and dump allowance, process-wide (game thread only).
struct Vu1Stats {
  bool started = false;
  Clock::time_point windowStart{}, firstRun{};
  uint64_t busyNs = 0, pairs = 0, blockPairs = 0;
  VuBlockCounters last{};
  bool allowanceLoaded = false;
  uint32_t allowance = 0;
  std::function<Clock::time_point()> clock;
};

Vu1Stats& stats() {
  static Vu1Stats s;
  return s;
}

Clock::time_point now() {
  Vu1Stats& s = stats();
  return s.clock ? s.clock() : Clock::now();
}

void writeFile(const char* name, const uint8_t* bytes, size_t size) {
  if (!bytes) return;
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(bytes, 1, size, f);
    std::fclose(f);
  }
}

void writeRunFile(const VuState& vu, const VuRunMemories& run, uint32_t budget) {
  std::error_code error;
  std::filesystem::create_directories("logs/vu1", error);
  if (error) {
    std::fprintf(stderr, "[vu1] create_directories logs/vu1: %s\n", error.message().c_str());
    return;
  }
  char name[64];
  std::snprintf(name, sizeof name, "logs/vu1/run_%u.bin", vu.runCount);
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  const uint32_t header[6] = {0x52315556u, 1, run.microSize, run.dataSize, budget,
                              static_cast<uint32_t>(kVuRegisterBlockBytes)};
  std::fwrite(header, 4, 6, f);
  std::fwrite(&vu.regs, 1, kVuRegisterBlockBytes, f);
  if (run.micro) std::fwrite(run.micro, 1, run.microSize, f);
  if (run.data) std::fwrite(run.data, 1, run.dataSize, f);
  std::fclose(f);
}

}  // namespace

void resetVu1Stats() { stats() = Vu1Stats{}; }

void setVu1StatsClock(std::function<std::chrono::steady_clock::time_point()> clock) { stats().clock = std::move(clock); }

void beforeVu1Run(VuState& vu, const VuRunMemories& run, uint32_t budget) {
  Vu1Stats& s = stats();
  const VuSwitches& sw = vuSwitches();
  if (!s.started) {
    s.started = true;
    s.windowStart = s.firstRun = now();
  }
  if (!s.allowanceLoaded) {
    s.allowanceLoaded = true;
    s.allowance = sw.dumpMax;
  }
  if (sw.dumpRun == 0) return;
  if (sw.dumpRun == vu.runCount) {
    writeFile("vu1_code.bin", run.micro, run.microSize);
    writeFile("vu1_data.bin", run.data, run.dataSize);
  }
  if (sw.dumpEvery && s.allowance && vu.runCount >= sw.dumpRun && (vu.runCount - sw.dumpRun) % sw.dumpEvery == 0 &&
      !vu.pipelineBusy() && std::chrono::duration<double>(now() - s.firstRun).count() >= sw.dumpFrom) {
    writeRunFile(vu, run, budget);
    --s.allowance;
  }
}

void afterVu1Run(VuState& vu, uint64_t busyNs, uint64_t pairs) {
  Vu1Stats& s = stats();
  s.busyNs += busyNs;
  s.pairs += pairs;
  const Clock::time_point t = now();
  const double window = std::chrono::duration<double>(t - s.windowStart).count();
  if (window < 10.0) return;
  const VuBlockRunner* runner = vu.blocks.get();
  const VuBlockCounters c = runner ? runner->counters : VuBlockCounters{};
  auto ratio = [](double a, double b) { return b != 0 ? a / b : 0.0; };
  const uint64_t blockPairs = c.pairs - s.last.pairs, blocks = c.blocks - s.last.blocks;
  std::fprintf(stderr,
               "[vu1:ritmo] pares/s=%.0f ns/par=%.1f ocupado=%.0f%% bloques=%.0f%% esquemas=%zu(+%llu, variantes "
               "+%llu) estados=%zu esperasXgkick=%llu vueltas=%llu pares/bloque=%.1f jit=%.0f%% (%zu KB)\n",
               ratio(static_cast<double>(s.pairs), window), ratio(static_cast<double>(s.busyNs), static_cast<double>(s.pairs)),
               100.0 * ratio(static_cast<double>(s.busyNs) / 1e9, window),
               100.0 * ratio(static_cast<double>(blockPairs), static_cast<double>(s.pairs)),
               runner ? runner->blocks.size() : size_t{0}, static_cast<unsigned long long>(c.newKeys - s.last.newKeys),
               static_cast<unsigned long long>(c.newVariants - s.last.newVariants),
               runner ? runner->stateTable.size() : size_t{0},
               static_cast<unsigned long long>(c.kickWaits - s.last.kickWaits),
               static_cast<unsigned long long>(c.leaves - s.last.leaves),
               ratio(static_cast<double>(blockPairs), static_cast<double>(blocks)),
               100.0 * ratio(static_cast<double>(c.compiledRuns - s.last.compiledRuns), static_cast<double>(blocks)),
               runner && runner->arena ? runner->arena->used / 1024 : size_t{0});
  s.last = c;
  s.busyNs = s.pairs = 0;
  s.windowStart = t;
}
