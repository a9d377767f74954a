// Costs of the kernel's hot paths: the fast and the full checkpoint, chained
// guest calls through the dispatcher, block/release switches (each one a
// thrown EeDispatcherTransfer), and the jitter of PAL vblanks against their
// 20 ms schedule.
#include "kernel_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace kernel_test;

namespace {

Harness* h = nullptr;

void BM_FastCheckpoint(benchmark::State& state) {
  Harness harness;
  harness.reset(kCodeBase);
  eeMakeCurrent(harness.kernel, *eePickNextThread(harness.kernel));
  EeKernel& k = harness.kernel;
  k.fastCheckLimit = ~uint64_t{0} - 1;  // every call takes the fast path
  for (auto _ : state) benchmark::DoNotOptimize(eeCheckpoint(k, 8));
}
BENCHMARK(BM_FastCheckpoint);

void BM_FullCheckpoint(benchmark::State& state) {
  Harness harness;
  harness.reset(kCodeBase);
  eeMakeCurrent(harness.kernel, *eePickNextThread(harness.kernel));
  EeKernel& k = harness.kernel;
  for (auto _ : state) {
    k.fastCheckLimit = 0;
    k.sliceEnd = k.cycleClock + kEeSliceCycles;
    benchmark::DoNotOptimize(eeCheckpoint(k, 8));
  }
}
BENCHMARK(BM_FullCheckpoint);

// A chain of guest calls: f(n) calls f(n+1) through the dispatcher, 64 deep,
// and the thread goes round forever; counts entered functions per second.
constexpr uint32_t kChainBase = 0x10'0000;
constexpr int kChainLength = 64;
uint64_t entered = 0, enteredLimit = 0;
void chainLink(uint8_t* ram, R5900Context* ctx, PS2Runtime* rt) {
  const uint32_t self = ctx->pc;
  ++entered;
  if (entered >= enteredLimit) {
    eeWakeDispatcher(h->kernel);
    return;
  }
  const uint32_t index = (self - kChainBase) / 16;
  if (index + 1 < kChainLength) {
    ctx->gpr[kRegRa].u64[0] = self + 8;
    rt->dispatchGuestBranch(ram, ctx, self + 16, self + 4, self + 8, DirectCall, "jal");
  }
  ctx->pc = index == 0 ? kChainBase : 0;  // the head loops, links return
  if (index != 0) ctx->pc = ctx->gpr[kRegRa].u32[0];
}

void BM_ChainedDispatches(benchmark::State& state) {
  for (auto _ : state) {
    Harness harness;
    h = &harness;
    std::vector<GuestFunctionEntry> entries;
    for (int i = 0; i < kChainLength; ++i) {
      entries.push_back({kChainBase + 16u * i, chainLink});
      entries.push_back({kChainBase + 16u * i + 8, chainLink});
    }
    harness.addFunctions(entries);
    harness.reset(kChainBase);
    entered = 0;
    enteredLimit = 2'000'000;
    eeSetFastForward(true);  // no pacing: the raw cost of the dispatches
    harness.run();
    eeSetFastForward(false);
    state.counters["dispatches/s"] = benchmark::Counter(static_cast<double>(entered), benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_ChainedDispatches)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two threads hand the game thread to each other: each blocks on its key and
// releases the other's, so every switch is one throw through the frames.
uint64_t switchesDone = 0, switchLimit = 0;
void pingPong(uint8_t* ram, R5900Context* ctx, PS2Runtime*) {
  EeKernel& k = h->kernel;
  eeEnterKernel(k, ctx, ram);
  const int32_t self = eeCurrentThreadId(k);
  if (++switchesDone >= switchLimit) {
    eeWakeDispatcher(k);
    return;
  }
  eeReleaseKeyedWaiters(k, self == 1 ? 2 : 1, 0, 0);
  eeBlockCurrentOn(k, EeWaitType::EXTERNAL, self, 0, nullptr);
}

void BM_BlockReleaseSwitches(benchmark::State& state) {
  for (auto _ : state) {
    Harness harness;
    h = &harness;
    harness.addFunctions({{kChainBase, pingPong}});
    harness.reset(kChainBase);
    harness.addThread(2, 0, kChainBase);
    switchesDone = 0;
    switchLimit = 200'000;
    eeSetFastForward(true);
    harness.run();
    eeSetFastForward(false);
    state.counters["switches/s"] = benchmark::Counter(static_cast<double>(switchesDone), benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_BlockReleaseSwitches)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Vblank starts against the 20 ms schedule from the first one.
std::vector<std::chrono::steady_clock::time_point> vblankTimes;
void vblankHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  vblankTimes.push_back(std::chrono::steady_clock::now());
  if (vblankTimes.size() >= 101) eeWakeDispatcher(h->kernel);
  ctx->pc = 0;
}
void blockForever(uint8_t* ram, R5900Context* ctx, PS2Runtime*) {
  eeEnterKernel(h->kernel, ctx, ram);
  eeBlockCurrentOn(h->kernel, EeWaitType::EXTERNAL, 1, 0, nullptr);
}

void BM_VBlankJitter(benchmark::State& state) {
  for (auto _ : state) {
    Harness harness;
    h = &harness;
    harness.addFunctions({{kChainBase, blockForever}, {kChainBase + 0x100, vblankHandler}});
    eeSetVideoTiming(true);
    harness.reset(kChainBase);
    eeAddHandler(harness.kernel, 0, 2, kChainBase + 0x100, true, 0, 0, 0);
    vblankTimes.clear();
    harness.run();
    // Lateness against the 20 ms grid through the earliest vblank.
    std::vector<double> offsets;
    for (size_t i = 0; i < vblankTimes.size(); ++i)
      offsets.push_back(std::chrono::duration<double, std::micro>(vblankTimes[i] - vblankTimes[0]).count() -
                        20000.0 * static_cast<double>(i));
    const double base = *std::min_element(offsets.begin(), offsets.end());
    std::vector<double> lateness;
    for (double offset : offsets) lateness.push_back(offset - base);
    std::sort(lateness.begin(), lateness.end());
    if (lateness.empty()) continue;
    state.counters["jitter_p50_us"] = lateness[lateness.size() / 2];
    state.counters["jitter_p99_us"] = lateness[(lateness.size() * 99) / 100];
  }
}
BENCHMARK(BM_VBlankJitter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
