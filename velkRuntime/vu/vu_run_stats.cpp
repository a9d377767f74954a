// VU1's statistics and dumps around each run: the "[vu1:run]" lines of the
// first runs, the "[vu1:ritmo]" report every 10 seconds (pairs per second,
// busy share, how much ran in blocks and compiled code, the block cache), the
// micro and data memory of one chosen run ("vu1_code.bin", "vu1_data.bin")
// and the run files under logs/vu1 that replay a run from its start; the
// process-wide VU1 totals and the run clock.

#include "vu.h"
#include "vu_runner.h"
#include "vu_block_runner.h"
#include "vu_jit.h"
#include "vu_switches.h"

#include <velkRuntime/core/neighbour_services.h>

#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

// VU1 runs are bracketed by two calls: beforeVu1Run opens the statistics window and writes dumps
// while the start state is still untouched, and afterVu1Run adds the run's time and pair counts to
// these process-wide atomics and to the window. When a run ends with the window at least ten
// seconds old, the report prints the differences from the block counters saved at the previous
// report, then starts a new window. The window state is one unlocked static object, so these calls
// must stay on one thread, while the atomics can be read from elsewhere.
std::atomic<uint64_t> vu1RunNanoseconds{0}, vu1InstructionPairs{0}, vu1GsWaitNanoseconds{0};

// The three relaxed loads are independent, so a caller on another thread may see the time of one
// run beside the pair count of the run before.
Vu1Totals vu1Totals() {
  return {vu1RunNanoseconds.load(std::memory_order_relaxed), vu1InstructionPairs.load(std::memory_order_relaxed),
          vu1GsWaitNanoseconds.load(std::memory_order_relaxed)};
}

namespace {

using Clock = std::chrono::steady_clock;

uint64_t steadyNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// The time-stamp counter against the steady clock, measured once over 20 ms.
// The counter runs at a constant rate on the processors this runs on; the
// scale is as good as the two steady-clock reads around the wait.
struct RunClockCalibration {
  // The two readings form one anchor point: readRunClock turns a later counter value into
  // nanoseconds by its distance from counterAt, added to steadyAt.
  uint64_t steadyAt = 0, counterAt = 0;
  double nanosecondsPerCount = 1.0;
  RunClockCalibration() {
    steadyAt = steadyNanoseconds();
    counterAt = __rdtsc();
    // The wait spins on the steady clock, so whoever reads the run clock first is held here for
    // the full 20 ms.
    uint64_t steadyNow = steadyAt;
    while (steadyNow - steadyAt < 20'000'000) steadyNow = steadyNanoseconds();
    const uint64_t counterNow = __rdtsc();
    // Without an advance of the counter the scale stays 1.0, which avoids a division by zero. As
    // an example, 20,000,000 ns over 60,000,000 counts gives about 0.333 ns per count.
    if (counterNow > counterAt)
      nanosecondsPerCount = static_cast<double>(steadyNow - steadyAt) / static_cast<double>(counterNow - counterAt);
  }
};

}  // namespace

uint64_t readRunClock() {
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  if (mode == 66 || mode == 69) return steadyNanoseconds();
  // A function-local static, so the calibration runs once, on the first call that gets past the
  // two steady-clock experiments.
  static const RunClockCalibration calibration;
  const uint64_t counter = __rdtsc();
  // A counter reading behind the anchor counts as zero elapsed; the unsigned subtraction would
  // otherwise wrap to a huge time.
  const uint64_t counted = counter > calibration.counterAt ? counter - calibration.counterAt : 0;
  return calibration.steadyAt + static_cast<uint64_t>(static_cast<double>(counted) * calibration.nanosecondsPerCount);
}

namespace {

// VU1's statistics window and dump allowance, process-wide (game thread only).
struct Vu1Stats {
  bool started = false;
  Clock::time_point windowStart{}, firstRun{};
  uint64_t busyNs = 0, pairs = 0, blockPairs = 0;
  // The block runner's counters only accumulate, so this copy from the last report is what turns
  // them into amounts per window.
  VuBlockCounters last{};
  bool allowanceLoaded = false;
  uint32_t allowance = 0;
  // Empty means the run clock is used.
  std::function<Clock::time_point()> clock;
  // VELK_VU1_CONTAR: general-path lower words by operation index, with the
  // last word seen of each.
  uint64_t lowerCounts[512] = {};
  uint32_t lowerWords[512] = {};
};

Vu1Stats& stats() {
  static Vu1Stats s;
  return s;
}

// The run clock is anchored to the steady clock's epoch, so its nanoseconds can be wrapped as a
// steady_clock time point and compared with times from an injected clock of the same type.
Clock::time_point now() {
  Vu1Stats& s = stats();
  return s.clock ? s.clock() : Clock::time_point(std::chrono::nanoseconds(readRunClock()));
}

// A null buffer leaves any existing file alone, and a file that cannot be opened is skipped
// silently.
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
  // The file is this header of six 32-bit words in host byte order, then the register block, micro
  // memory and data memory; the sizes in the header tell a reader where each part ends.
  const uint32_t header[6] = {0x52315556u, 1, run.microSize, run.dataSize, budget,
                              static_cast<uint32_t>(kVuRegisterBlockBytes)};
  std::fwrite(header, 4, 6, f);
  std::fwrite(&vu.regs, 1, kVuRegisterBlockBytes, f);
  if (run.micro) std::fwrite(run.micro, 1, run.microSize, f);
  if (run.data) std::fwrite(run.data, 1, run.dataSize, f);
  std::fclose(f);
}

}  // namespace

// This also drops a clock set earlier, so setVu1StatsClock has to come after it. The process-wide
// totals keep their values.
void resetVu1Stats() { stats() = Vu1Stats{}; }

void setVu1StatsClock(std::function<std::chrono::steady_clock::time_point()> clock) { stats().clock = std::move(clock); }

void beforeVu1Run(VuState& vu, const VuRunMemories& run, uint32_t budget) {
  Vu1Stats& s = stats();
  const VuSwitches& sw = vuSwitches();
  if (!s.started) {
    s.started = true;
    s.windowStart = s.firstRun = now();
  }
  // The allowance is copied from the switches once and then counted down; only resetVu1Stats makes
  // it load again.
  if (!s.allowanceLoaded) {
    s.allowanceLoaded = true;
    s.allowance = sw.dumpMax;
  }
  // A dumpRun of zero turns off both the single dump and the periodic run files.
  if (sw.dumpRun == 0) return;
  if (sw.dumpRun == vu.runCount) {
    writeFile("vu1_code.bin", run.micro, run.microSize);
    writeFile("vu1_data.bin", run.data, run.dataSize);
  }
  // With dumpRun 100 and dumpEvery 50, runs 100, 150, 200 and so on qualify until the allowance is
  // spent. The test against dumpRun comes before the unsigned subtraction so that it cannot wrap.
  // A busy pipeline disqualifies a run because the file holds registers and memories but no writes
  // in flight, and dumpFrom is in seconds since the first run.
  if (sw.dumpEvery && s.allowance && vu.runCount >= sw.dumpRun && (vu.runCount - sw.dumpRun) % sw.dumpEvery == 0 &&
      !vu.pipelineBusy() && std::chrono::duration<double>(now() - s.firstRun).count() >= sw.dumpFrom) {
    writeRunFile(vu, run, budget);
    --s.allowance;
  }
}

namespace {

// The lower operations the block engine had to interpret in the window,
// the most frequent first; the counts start again.
void printLowerCounts(Vu1Stats& s, double window, uint64_t blockPairs) {
  uint64_t total = 0;
  for (uint64_t n : s.lowerCounts) total += n;
  std::string line;
  char text[96];
  std::snprintf(text, sizeof text, "[vu1:inferiores] execLower=%.0f/s (%.1f%% de los pares):",
                window > 0 ? static_cast<double>(total) / window : 0.0,
                blockPairs ? 100.0 * static_cast<double>(total) / static_cast<double>(blockPairs) : 0.0);
  line = text;
  std::vector<uint32_t> order(512);
  for (uint32_t k = 0; k < 512; ++k) order[k] = k;
  // The stable sort keeps operations with equal counts in index order.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return s.lowerCounts[a] > s.lowerCounts[b]; });
  // At most twelve are listed, and the first zero count ends the list, so the division by total
  // below is never reached with a total of zero.
  for (size_t k = 0; k < 12 && s.lowerCounts[order[k]]; ++k) {
    const uint32_t index = order[k];
    std::snprintf(text, sizeof text, " %03x(0x%08x)=%.1f%%", index, s.lowerWords[index],
                  100.0 * static_cast<double>(s.lowerCounts[index]) / static_cast<double>(total));
    line += text;
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fill(std::begin(s.lowerCounts), std::end(s.lowerCounts), 0);
}

}  // namespace

// Folds a lower word into three separate ranges that fit the 512-entry tables. A top field other
// than 0x40 is its own index, 0x00 to 0x7F; under 0x40, low six bits below 0x3C give 0x80 to 0xBB;
// the rest combine bits 6 to 10 with the low two bits from 0x100 up. For instance, bits 6 to 10
// holding 5 and low bits 0x3C give 0x100 + 20 = 0x114.
uint32_t vuLowerOpIndex(uint32_t w) {
  const uint32_t top = w >> 25;
  if (top != 0x40) return top;
  const uint32_t low = w & 0x3F;
  if (low >= 0x3C) return 0x100 + ((((w >> 6) & 0x1F) << 2) | (w & 3));
  return 0x80 + low;
}

void countVuGeneralLower(uint32_t lowerWord) {
  Vu1Stats& s = stats();
  const uint32_t index = vuLowerOpIndex(lowerWord);
  ++s.lowerCounts[index];
  s.lowerWords[index] = lowerWord;
}

void afterVu1Run(VuState& vu, uint64_t busyNs, uint64_t pairs, uint64_t gsNanoseconds) {
  vu1RunNanoseconds.fetch_add(busyNs, std::memory_order_relaxed);
  vu1InstructionPairs.fetch_add(pairs, std::memory_order_relaxed);
  vu1GsWaitNanoseconds.fetch_add(gsNanoseconds, std::memory_order_relaxed);
  Vu1Stats& s = stats();
  s.busyNs += busyNs;
  s.pairs += pairs;
  const Clock::time_point t = now();
  const double window = std::chrono::duration<double>(t - s.windowStart).count();
  // The age is checked only when a run ends, so a window can last longer than ten seconds; the
  // rates divide by its real length.
  if (window < 10.0) return;
  const VuBlockRunner* runner = vu.blocks.get();
  const VuBlockCounters c = runner ? runner->counters : VuBlockCounters{};
  auto ratio = [](double a, double b) { return b != 0 ? a / b : 0.0; };
  const uint64_t blockPairs = c.pairs - s.last.pairs, blocks = c.blocks - s.last.blocks;
  // Busy share is run time over window time: 4,000,000,000 ns in a 10 s window prints as 40%, and
  // with 20,000,000 pairs that is 200 ns per pair.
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
  if (vuSwitches().countLower) printLowerCounts(s, window, blockPairs);
  s.last = c;
  s.busyNs = s.pairs = 0;
  s.windowStart = t;
}
