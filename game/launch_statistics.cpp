// The A/B experiment, the game thread's placement and the per-period
// statistics of the VIF1 launch hook. See vif1_hooks.h.
//
// The A/B experiment alternates period after period between the ordinary
// path (mode 0) and the modes of VEXRA_AB_MODO in turn, so that one run
// measures both under the same load. Everything here runs on the game
// thread inside the launch hook; abExperimentMode is atomic because other
// units' threads read it.
//
// Linux counterparts of the figures: the thread's CPU time from
// getrusage(RUSAGE_THREAD); the thread's cycle count, which Linux does not
// keep, as its CPU time at the time-stamp counter's rate over the period.
// Counters no unit keeps here (VU1 run time and pairs, GS waits during VU1
// runs, display frame-buffer changes) print 0.

#include "game/cpu_placement.h"
#include "game/game_layer.h"
#include "game/vif1_hooks.h"

#include "core/guest_branch.h"
#include "core/neighbour_services.h"
#include "core/ps2_runtime.h"
#include "gs/core_placement.h"
#include "gs/gs_gif_worker.h"
#include "gs/threaded_backend.h"
#include "vu/vu.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace velk::game {
namespace {

constexpr uint32_t kGameVblankWord = 0x40'4FF4;
constexpr double kProbeCycles = 8000;  // 2000 steps of 4 cycles

uint64_t timeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// The calling thread's kernel + user time in 100-ns units.
uint64_t threadTimeHundredNs() {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  const auto units = [](const timeval& t) {
    return static_cast<uint64_t>(t.tv_sec) * 10'000'000ull + static_cast<uint64_t>(t.tv_usec) * 10ull;
  };
  return units(usage.ru_utime) + units(usage.ru_stime);
}

uint64_t threadCpuNanoseconds() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(t.tv_nsec);
}

struct Snapshot {
  uint64_t threadTime = 0, threadCpuNs = 0, gsWaitNs = 0, gsWakes = 0, tsc = 0, vblanks = 0, frames = 0, waits = 0;
  uint64_t vu1Ns = 0, vu1Pairs = 0, vu1GsWaitNs = 0;
  uint64_t displayChanges = 0;  // DISPFB1/2 writes that moved the shown frame buffer
  uint32_t gameVblanks = 0;
};

Snapshot takeSnapshot(const uint8_t* rdram, PS2Runtime* runtime) {
  Snapshot s;
  s.threadTime = threadTimeHundredNs();
  s.threadCpuNs = threadCpuNanoseconds();
  s.gsWaitNs = gsEeWaitNanoseconds.load(std::memory_order_relaxed);
  s.gsWakes = gsRasterWakeCount.load(std::memory_order_relaxed);
  s.tsc = timeStampCounter();
  if (runtime && runtime->kernel()) s.vblanks = eeVblankCount(*runtime->kernel());
  s.frames = frameTickRecord().frames.load(std::memory_order_relaxed);
  s.waits = frameTickRecord().waitCalls.load(std::memory_order_relaxed);
  s.gameVblanks = guestRead32(rdram, kGameVblankWord);
  const Vu1Totals vu1 = vu1Totals();
  s.vu1Ns = vu1.runNanoseconds;
  s.vu1Pairs = vu1.instructionPairs;
  s.vu1GsWaitNs = vu1.gsWaitNanoseconds;
  s.displayChanges = guestFlipCount();
  return s;
}

struct AbState {
  bool initialised = false;
  double period = 0;  // VEXRA_AB; > 0: alternation on
  std::vector<int32_t> modes{1};
  uint64_t cursor = 0;
  bool fromRead = false;
  double from = 0;  // VEXRA_AB_DESDE
  bool placement = false, ownCore = false;
  uint32_t launches = 0, efficiencyLaunches = 0;
  uint64_t probeSum = 0, probeCount = 0, probeMinimum = std::numeric_limits<uint64_t>::max();
  uint64_t parkedSum = 0, parkedCount = 0;
  double lastReport = 0;
  Snapshot baseline;
};
AbState g_ab;              // game thread
uint64_t g_probeSeed = 0;  // the value the last probe left

const char* env(const char* name) { return std::getenv(name); }

void initialise(const uint8_t* rdram, PS2Runtime* runtime) {
  AbState& s = g_ab;
  s.initialised = true;
  if (const char* ab = env("VEXRA_AB")) s.period = std::atof(ab);
  if (const char* list = env("VEXRA_AB_MODO")) s.modes = parseAbModeList(list);
  if (const char* fixed = env("VEXRA_AB_FIJO")) abExperimentMode.store(std::atoi(fixed));
  const char* cores = env("VEXRA_NUCLEOS");
  if (!cores || std::atoi(cores) != 0) {
    gameThreadPlacement().setPerformanceCorePlacement(true);
    s.placement = true;
  }
  const char* own = env("VEXRA_EE_PROPIO");
  if (s.placement && own && std::atoi(own) != 0) {
    const int32_t core = pinToPerformanceCores(true);
    std::cout << "[vexra] nucleo propio del EE: " << core << '\n';
    s.ownCore = core >= 0;
  }
  s.baseline = takeSnapshot(rdram, runtime);
}

// Period after period: 0, the next listed mode, 0, the one after, ...
int32_t switchMode(double now) {
  AbState& s = g_ab;
  if (!s.fromRead) {
    s.fromRead = true;
    if (const char* from = env("VEXRA_AB_DESDE")) s.from = std::atof(from);
  }
  const int32_t old = abExperimentMode.load();
  int32_t mode = 0;
  if (old == 0 && now >= s.from) mode = s.modes[s.cursor++ % s.modes.size()];
  abExperimentMode.store(mode);
  if (s.placement) {
    // Mode 7 measures the game without the placement.
    if (mode == 7) {
      gameThreadPlacement().setPerformanceCorePlacement(false);
    } else if (old == 7) {
      gameThreadPlacement().setPerformanceCorePlacement(true);
    }
    // Mode 47 measures the opposite of the own-core choice.
    if (mode == 47) {
      pinToPerformanceCores(!s.ownCore);
    } else if (old == 47) {
      pinToPerformanceCores(s.ownCore);
    }
  }
  return old;
}

void report(const uint8_t* rdram, PS2Runtime* runtime, double now) {
  AbState& s = g_ab;
  const double dt = now - s.lastReport;
  const Snapshot n = takeSnapshot(rdram, runtime);
  const Snapshot& b = s.baseline;
  std::cout << "[vexra:vif1fps] t=" << now << " paquetes/s=" << s.launches / dt;
  if (s.period > 0) std::cout << " modo=" << switchMode(now);
  std::cout << " nucleosE=" << s.efficiencyLaunches * 100u / std::max(s.launches, 1u) << '%';
  const double ticksPerSecond = static_cast<double>(n.tsc - b.tsc) / dt;
  const double ghz = s.probeCount ? s.probeCount * (ticksPerSecond * kProbeCycles) / s.probeSum / 1e9 : 0;
  const double ghzMax = s.probeCount ? ticksPerSecond * kProbeCycles / s.probeMinimum / 1e9 : 0;
  const double parked = s.parkedCount ? static_cast<double>(s.parkedSum) / s.parkedCount : 0;
  // Cycles of the thread: its CPU time at the time-stamp counter's rate.
  const double threadCycles = static_cast<double>(n.threadCpuNs - b.threadCpuNs) * 1e-9 * ticksPerSecond;
  const uint64_t vu1Ns = n.vu1Ns - b.vu1Ns, vu1Pairs = n.vu1Pairs - b.vu1Pairs;
  char line[512];
  std::snprintf(line, sizeof line,
                " cpuEE=%.1f%% esperaGS=%.1f%% vu1=%.1f%% nsPar=%.1f ghz=%.2f ghzMax=%.2f aparcados=%.1f "
                "despertares=%.0f esperaVu1=%.1f%% cambios/s=%.1f vblanks/s=%.1f fotogramas/s=%.1f esperas/s=%.1f "
                "vblanksJuego/s=%.1f",
                static_cast<double>(n.threadTime - b.threadTime) * 1e-5 / dt,
                static_cast<double>(n.gsWaitNs - b.gsWaitNs) * 1e-7 / dt, static_cast<double>(vu1Ns) * 1e-7 / dt,
                vu1Pairs ? static_cast<double>(vu1Ns) / static_cast<double>(vu1Pairs) : 0.0, ghz, ghzMax, parked,
                static_cast<double>(n.gsWakes - b.gsWakes) / dt,
                static_cast<double>(n.vu1GsWaitNs - b.vu1GsWaitNs) * 1e-7 / dt,
                static_cast<double>(n.displayChanges - b.displayChanges) / dt,
                static_cast<double>(n.vblanks - b.vblanks) / dt, static_cast<double>(n.frames - b.frames) / dt,
                static_cast<double>(n.waits - b.waits) / dt,
                static_cast<double>(static_cast<uint32_t>(n.gameVblanks - b.gameVblanks)) / dt);
  std::cout << line;
  std::snprintf(line, sizeof line, " mciclosFot=%.2f", s.launches ? threadCycles * 1e-6 / s.launches : 0.0);
  std::cout << line << '\n';

  s.baseline = takeSnapshot(rdram, runtime);
  s.probeMinimum = std::numeric_limits<uint64_t>::max();
  s.probeSum = s.probeCount = s.parkedSum = s.parkedCount = 0;
  s.launches = s.efficiencyLaunches = 0;
  s.lastReport = now;
}

}  // namespace

uint64_t clockProbeTicks() {
  uint64_t x = g_probeSeed == 0 ? 0 : g_probeSeed | 1;
  const uint64_t start = timeStampCounter();
  for (uint64_t i = 0; i < 2000; ++i) {
    x = x * 0x2545'F491'4F6C'DD1Dull + i;
    asm volatile("" : "+r"(x));  // one multiply-add after the other, as written
  }
  const uint64_t ticks = timeStampCounter() - start;
  g_probeSeed = x;
  return ticks;
}

void runAbAndStatistics(uint8_t* rdram, R5900Context*, PS2Runtime* runtime) {
  AbState& s = g_ab;
  if (!s.initialised) initialise(rdram, runtime);
  ++s.launches;
  if (gameThreadPlacement().runningOnEfficiencyCore()) ++s.efficiencyLaunches;
  if (s.launches % 16 == 0) {
    const uint64_t ticks = clockProbeTicks();
    s.probeMinimum = std::min(s.probeMinimum, ticks);
    s.probeSum += ticks;
    ++s.probeCount;
  }
  if (s.launches % 64 == 1) {
    s.parkedSum += gameThreadPlacement().countParkedCpuSets();
    ++s.parkedCount;
  }
  const double now = secondsSinceStart();
  const double period = s.period > 0 ? s.period : 10;
  if (now - s.lastReport < period) return;
  report(rdram, runtime, now);
}

void resetAbAndStatistics() {
  g_ab = AbState{};
  abExperimentMode.store(0);
}

}  // namespace velk::game
