// Checkpoints and time slices, called directly on a reset kernel; the full
// form's inline road against its general form, and the clock step's edges:
// the catch-up cadence, a timer interrupt exactly at a boundary, the IOP
// delivery threshold.
#include "kernel/kernel_process_state.h"
#include "kernel_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <random>
#include <tuple>
#include <vector>

using namespace kernel_test;

namespace {

struct CheckpointTest : ::testing::Test {
  Harness harness;
  EeKernel& k = harness.kernel;
  void SetUp() override {
    harness.reset(kCodeBase);
    // Thread 1 current at priority 0, as the scheduler would make it.
    EeThread* main = eePickNextThread(k);
    eeMakeCurrent(k, *main);
  }
};

TEST_F(CheckpointTest, CostZeroAdvancesByOne) {
  const uint64_t before = k.cycleClock;
  eeCheckpoint(k, 0);
  EXPECT_EQ(k.cycleClock, before + 1);
}

TEST_F(CheckpointTest, FastPathOnlyCountsAndAFullCheckRunsEvery1024Cycles) {
  EXPECT_FALSE(eeCheckpoint(k, 8));  // full: sets the fast window
  const uint64_t limit = k.fastCheckLimit;
  EXPECT_EQ(limit, k.cycleClock - 8 + 8 + 1024);
  while (k.cycleClock + 8 < limit) {
    EXPECT_FALSE(eeCheckpoint(k, 8));
    EXPECT_EQ(k.fastCheckLimit, limit);
  }
  EXPECT_GT(k.fastCycles, 0u);
  EXPECT_FALSE(eeCheckpoint(k, 8));  // full again
  EXPECT_EQ(k.fastCycles, 0u);
}

TEST_F(CheckpointTest, SliceEndWithOnlyWorseThreadsStartsANewSlice) {
  harness.addThread(2, 10, kCodeBase);
  k.cycleClock = k.sliceEnd - 4;
  k.fastCheckLimit = 0;
  EXPECT_FALSE(eeCheckpoint(k, 8));
  EXPECT_FALSE(k.preemptRequested);
  EXPECT_EQ(k.sliceEnd, k.cycleClock + kEeSliceCycles);
}

TEST_F(CheckpointTest, SliceEndWithAnEqualThreadReadyYieldsToTheBackOfTheQueue) {
  harness.addThread(2, 0, kCodeBase);
  k.cycleClock = k.sliceEnd - 4;
  k.fastCheckLimit = 0;
  EXPECT_TRUE(eeCheckpoint(k, 8));
  EXPECT_TRUE(k.preemptRequested);
  EXPECT_TRUE(k.sliceExpired);
  eeApplyPreemption(k);
  ASSERT_EQ(k.readyQueues[0].size(), 2u);
  EXPECT_EQ(k.readyQueues[0].front(), 2);
  EXPECT_EQ(k.readyQueues[0].back(), 1);
}

// Inside a handler the slice's end waits for the handler's end: the
// checkpoint keeps the code running (a new window, no return to the
// scheduler), the preemption stays asked, and once the handler frame has
// gone the thread goes to the back of its queue as at any slice end.
TEST_F(CheckpointTest, SliceEndInsideAHandlerHandsOverWhenTheHandlerEnds) {
  harness.addThread(2, 0, kCodeBase);
  EeThread& main = k.threads.at(1);
  EeInvocation handler;
  handler.kind = EeInvocationKind::AlarmHandler;
  main.frames.push_back(std::move(handler));
  k.cycleClock = k.sliceEnd - 4;
  k.fastCheckLimit = 0;
  EXPECT_FALSE(eeCheckpoint(k, 8));
  EXPECT_TRUE(k.preemptRequested);
  EXPECT_TRUE(k.sliceExpired);
  EXPECT_EQ(k.sliceEnd, k.cycleClock + kEeSliceCycles);
  eeApplyPreemption(k);
  EXPECT_EQ(k.currentThreadId, 1);
  EXPECT_EQ(k.readyQueues[0].size(), 1u);
  main.frames.clear();
  eeEndHeldSwitch(k, main);
  EXPECT_EQ(k.currentThreadId, 0);
  ASSERT_EQ(k.readyQueues[0].size(), 2u);
  EXPECT_EQ(k.readyQueues[0].front(), 2);
  EXPECT_EQ(k.readyQueues[0].back(), 1);
}

TEST_F(CheckpointTest, EventDeadlineEndsTheFastWindowExactly) {
  EXPECT_FALSE(eeCheckpoint(k, 8));
  const uint64_t deadline = k.cycleClock + 100;
  eeScheduleEvent(k, deadline, eeGameClockNow(), EeEventPayload{kEventKeyedWake, 1, 0});
  EXPECT_EQ(k.fastCheckLimit, 0u);  // a new earliest deadline forces a full check
  bool yielded = false;
  while (k.cycleClock < deadline + 8 && !yielded) yielded = eeCheckpoint(k, 8);
  EXPECT_TRUE(yielded);
  EXPECT_GE(k.cycleClock, deadline);
  EXPECT_LT(k.cycleClock, deadline + 8);
}

TEST_F(CheckpointTest, StopRequestMakesTheNextFullCheckpointYield) {
  eeWakeDispatcher(k);
  EXPECT_TRUE(eeCheckpoint(k, 8));
}

TEST_F(CheckpointTest, ResetLeavesThreadOneReadyAndOneVBlankEvent) {
  harness.reset(kCodeBase);
  ASSERT_EQ(k.threads.size(), 1u);
  EXPECT_EQ(k.threads.at(1).status, EeThreadStatus::READY);
  EXPECT_EQ(k.readyQueues[0].size(), 1u);
  ASSERT_EQ(k.timedEvents.size(), 1u);
  EXPECT_EQ(k.timedEvents[0].payload.type, kEventVBlankStart);
  EXPECT_EQ(k.timedEvents[0].cycleDeadline, eeVBlankPeriodCycles());
}

TEST_F(CheckpointTest, ThreadAndObjectIdsFollowTheirCursors) {
  for (int32_t id = 2; id <= 255; ++id) harness.addThread(id, 10, kCodeBase);
  EXPECT_EQ(eeAllocateThreadId(k), 0);
  k.threads.erase(100);
  EXPECT_EQ(eeAllocateThreadId(k), 100);
  std::unordered_map<int32_t, EeSemaphore> map;
  int32_t cursor = 0x7FFF'FFFF;
  map[1] = EeSemaphore{};
  EXPECT_EQ(eeAllocateObjectId(cursor, map), 0x7FFF'FFFF);
  map[0x7FFF'FFFF] = EeSemaphore{};
  EXPECT_EQ(eeAllocateObjectId(cursor, map), 2);  // wraps to 1, skips it (in use)
}

// ---------------------------------------------------------------------------
// The full form's inline road against its general form
// ---------------------------------------------------------------------------

constexpr uint32_t kTimerBase[4] = {0x1000'0000, 0x1000'0800, 0x1000'1000, 0x1000'1800};
constexpr uint32_t kGifStat = 0x1000'3020;
constexpr uint32_t kPlainIoRegisters = 0x1000'0200;  // stored, no behaviour

struct IopDelivery {
  size_t ask;
  uint64_t cycles;
  bool threaded;
  bool operator==(const IopDelivery&) const = default;
};

// What one ask leaves behind, as far as anyone can observe it.
struct AskRecord {
  bool answer;
  uint64_t cycleClock, fastCheckLimit, fastCycles, sliceEnd;
  uint32_t timerCauses;
  bool checkRequested, preemptRequested, sliceExpired;
  uint64_t iopPending, iopDebt, iopDelivered, iopDiscarded;
  uint64_t cyclesToTimerEvent;
  uint32_t gifStat;
  std::vector<uint64_t> timers;  // count, mode, remainder of each timer
  bool operator==(const AskRecord&) const = default;
};

struct RoadRun {
  std::vector<AskRecord> asks;
  std::vector<IopDelivery> deliveries;
};

std::vector<IopDelivery>* deliveryLog = nullptr;
size_t currentAsk = 0;

// One scripted run from a fresh memory and kernel: random costs (some far
// below a batch, most around one, a few across many), timer registers
// rewritten with interrupts enabled, GIF_STAT filled, plain registers added
// to the map, timed events, queued interrupts, an equal-priority thread that
// takes the slice ends, and an IOP debt to pay. Every ask is a full form
// (fastCheckLimit cleared first), as translated code's batched asks are.
RoadRun runScript(Harness& harness, bool referenceForm, uint32_t seed) {
  EeKernel& k = harness.kernel;
  harness.runtime.memory.initialize(kRdramSize);  // no GIF_STAT in the map yet
  harness.ram = harness.runtime.memory.getRDRAM();
  harness.reset(kCodeBase);
  eeMakeCurrent(k, *eePickNextThread(k));
  harness.addThread(2, 0, kCodeBase);
  {
    std::lock_guard<std::mutex> guard(k.lock);  // the reset's vblank would wait for the host clock
    k.timedEvents.clear();
    eeUpdateNextDeadline(k);
  }
  eeIopDeliverAllPending(k);
  eeSetCheckpointReferenceForm(referenceForm);

  RoadRun run;
  deliveryLog = &run.deliveries;
  eeSetIopCycleSink([](uint64_t cycles, bool threaded) { deliveryLog->push_back({currentAsk, cycles, threaded}); });
  PS2Memory& memory = harness.runtime.memory;
  std::mt19937 random(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };

  // The caller's host clock stands still, so that no catch-up ever pulls the
  // clock forward and both runs see the same lag (none); the debt stands in
  // for an earlier one.
  currentAsk = 0;
  eeCheckpoint(k, 0xFFFF'FFFF);
  velk::kernel::checkpointState.iopDebtCycles = 0x120'0000;
  const EeIopPacingCounters base = eeIopPacingCounters();
  uint32_t plainRegisters = 0;
  for (currentAsk = 0; currentAsk < 6000; ++currentAsk) {
    const uint32_t action = below(100);
    if (action < 4) {
      const uint32_t timer = below(4);
      const uint32_t mode = 0xC00 | 0x80 | (below(2) ? 0x100 : 0) | (below(3) ? 0x200 : 0) | (below(2) ? 0x40 : 0) | below(4);
      memory.write32(kTimerBase[timer] + 0x20, below(0x10000));
      if (below(2)) memory.write32(kTimerBase[timer], below(0x10000));
      memory.write32(kTimerBase[timer] + 0x10, mode);
    } else if (action < 6) {
      const uint32_t timer = below(4);
      memory.write32(kTimerBase[timer] + 0x10, 0xC00 | memory.read32(kTimerBase[timer] + 0x10));  // flags cleared
    } else if (action < 7 && currentAsk > 2000) {
      memory.write32(kGifStat, below(32) << 24 | below(16));
    } else if (action < 8 && plainRegisters < 64) {
      memory.write32(kPlainIoRegisters + 4 * plainRegisters++, 1);
    } else if (action < 10) {
      eeScheduleEvent(k, k.cycleClock + below(5000), 0, EeEventPayload{kEventKeyedWake, 1, 0});
    } else if (action < 11) {
      memory.queueInterrupt(below(16));
    } else if (action < 12) {
      memory.read32(kTimerBase[below(4)]);  // a register read catches the timers up
    }
    const uint32_t shape = below(10);
    const uint32_t cost = shape == 0 ? below(33) : shape < 8 ? 1000 + below(100) : below(70'000);
    k.fastCheckLimit = 0;
    AskRecord record;
    record.answer = eeCheckpoint(k, cost);
    record.cycleClock = k.cycleClock;
    record.fastCheckLimit = k.fastCheckLimit;
    record.fastCycles = k.fastCycles;
    record.sliceEnd = k.sliceEnd;
    record.timerCauses = k.pendingTimerCauses;
    record.checkRequested = k.checkRequested.load();
    record.preemptRequested = k.preemptRequested;
    record.sliceExpired = k.sliceExpired;
    const EeIopPacingCounters pacing = eeIopPacingCounters();
    record.iopPending = pacing.pending;
    record.iopDebt = pacing.debt;
    record.iopDelivered = pacing.delivered - base.delivered;
    record.iopDiscarded = pacing.discarded - base.discarded;
    record.cyclesToTimerEvent = memory.cyclesToNextTimerEvent();
    record.gifStat = memory.ioRegisterValue(kGifStat);
    for (const EeTimer& timer : memory.eeTimers) record.timers.insert(record.timers.end(), {timer.count, timer.mode, timer.remainder});
    run.asks.push_back(record);

    // What the scheduler would take: causes, requests, due events,
    // interrupts, a preemption (the slice starts again instead).
    k.pendingTimerCauses = 0;
    k.checkRequested.store(false);
    if (k.preemptRequested) eeStartSlice(k);
    k.preemptRequested = k.sliceExpired = false;
    if (isInterruptPending()) {
      takeInterruptPendingFlag();
      memory.takePendingInterrupts();
    }
    const uint64_t d = k.nextEventCycle.load();
    if (d != 0 && k.cycleClock >= d) {
      std::lock_guard<std::mutex> guard(k.lock);
      k.timedEvents.clear();
      eeUpdateNextDeadline(k);
    }
  }
  eeSetIopCycleSink(nullptr);
  eeSetCheckpointReferenceForm(false);
  return run;
}

// On a host clock that stands still no catch-up pulls the clock forward in
// either run, however slowly the host runs them.
TEST(CheckpointRoad, InlineRoadMatchesTheGeneralFormAskForAsk) {
  const StillHostClock clock;
  Harness harness;
  for (uint32_t seed : {1u, 7u, 2024u}) {
    const RoadRun road = runScript(harness, false, seed);
    const RoadRun general = runScript(harness, true, seed);
    ASSERT_EQ(road.asks.size(), general.asks.size());
    for (size_t i = 0; i < road.asks.size(); ++i) ASSERT_EQ(road.asks[i], general.asks[i]) << "seed " << seed << " ask " << i;
    EXPECT_EQ(road.deliveries, general.deliveries) << "seed " << seed;
    // The script reached what it meant to: interrupts, slice ends, deliveries
    // and the debt paid off.
    size_t answers = 0, causes = 0, preemptions = 0;
    for (const AskRecord& ask : road.asks) {
      answers += ask.answer;
      causes += ask.timerCauses != 0;
      preemptions += ask.preemptRequested;
    }
    EXPECT_GT(causes, 10u) << "seed " << seed;
    EXPECT_GT(preemptions, 10u) << "seed " << seed;
    EXPECT_LT(answers, road.asks.size() / 2) << "seed " << seed;
    EXPECT_GT(road.deliveries.size(), 100u) << "seed " << seed;
    EXPECT_EQ(road.asks.back().iopDebt, 0u) << "seed " << seed;
  }
}

// ---------------------------------------------------------------------------
// Edges of the clock step, on the inline road and on the general form
// ---------------------------------------------------------------------------

struct ClockStepEdges : ::testing::TestWithParam<bool> {
  Harness harness;
  EeKernel& k = harness.kernel;
  std::vector<std::pair<uint64_t, bool>> deliveries;
  void SetUp() override {
    harness.reset(kCodeBase);
    eeMakeCurrent(k, *eePickNextThread(k));
    std::lock_guard<std::mutex> guard(k.lock);
    k.timedEvents.clear();
    eeUpdateNextDeadline(k);
  }
  void TearDown() override { eeSetIopCycleSink(nullptr); }
  void recordDeliveries() {
    eeSetIopCycleSink([this](uint64_t cycles, bool threaded) { deliveries.emplace_back(cycles, threaded); });
  }
  // A full form, whatever the fast window says.
  bool ask(uint32_t cost) {
    k.fastCheckLimit = 0;
    return eeCheckpoint(k, cost);
  }
};

// The first full form anchors the clock; the 64th after it compares it with
// real time and pulls it forward by what a stall behind it cost; the forms in
// between only add their cost. The lag becomes IOP debt: capped at 100 ms,
// the rest dropped, 2 ms paid at once and at every later full form.
TEST_P(ClockStepEdges, CatchUpOnEvery64thFullFormAndTheDebtItLeaves) {
  eeSetCheckpointReferenceForm(GetParam());
  ask(1024);
  const uint64_t anchorCycles = k.cycleClock;
  // A stall of one second, as if the game thread had been paused.
  velk::kernel::checkpointState.clockAnchorWall -= 1'000'000'000;
  const EeIopPacingCounters before = eeIopPacingCounters();
  for (int i = 1; i < 64; ++i) {
    const uint64_t clock = k.cycleClock;
    ask(1024);
    ASSERT_EQ(k.cycleClock, clock + 1024) << "full form " << i + 1 << " after the anchor";
  }
  const uint64_t clock = k.cycleClock;
  ask(1024);  // the 64th after the anchor
  ASSERT_GE(k.cycleClock, anchorCycles + 294'912'000) << "pulled forward to at least one second";
  const uint64_t lag = k.cycleClock - clock - 1024;
  const EeIopPacingCounters after = eeIopPacingCounters();
  EXPECT_EQ(after.debt, 0x1C2'0000u - 0x9'0000u);
  EXPECT_EQ(after.discarded - before.discarded, lag - 0x1C2'0000u);
  for (uint64_t paid = 2; paid <= 4; ++paid) {
    const uint64_t at = k.cycleClock;
    ask(1024);
    EXPECT_EQ(k.cycleClock, at + 1024);
    EXPECT_EQ(eeIopPacingCounters().debt, 0x1C2'0000u - paid * 0x9'0000u);
  }
  eeSetCheckpointReferenceForm(false);
}

// T0 on the bus clock (half the EE clock) with comp 1000 raises its
// interrupt exactly at EE cycle 2000: the full form that reaches 2000 reports
// it, the one before does not, however the cycles are split.
TEST_P(ClockStepEdges, TimerInterruptExactlyAtTheFullFormThatReachesIt) {
  eeSetCheckpointReferenceForm(GetParam());
  const std::vector<std::vector<uint32_t>> splits = {{2000}, {1999, 1}, {1024, 975, 1}, {1, 1998, 1}, {500, 500, 999, 1}};
  for (const auto& split : splits) {
    PS2Memory& memory = harness.runtime.memory;
    memory.write32(0x1000'0010, 0xC00);  // stop, flags cleared
    memory.write32(0x1000'0000, 0);
    memory.write32(0x1000'0020, 1000);
    memory.write32(0x1000'0010, 0x180);  // CUE, CMPE
    for (size_t i = 0; i < split.size(); ++i) {
      k.pendingTimerCauses = 0;
      k.checkRequested.store(false);
      const bool yielded = ask(split[i]);
      const bool last = i + 1 == split.size();
      EXPECT_EQ(k.pendingTimerCauses, last ? 1u : 0u) << "split of " << split.size() << ", part " << i;
      EXPECT_EQ(yielded, last) << "split of " << split.size() << ", part " << i;
    }
  }
  eeSetCheckpointReferenceForm(false);
}

// With the IOP on its own thread a slice goes over once 1 ms (294,912 EE
// cycles) has collected: one cycle short delivers nothing, the next cycle
// delivers all of it.
TEST_P(ClockStepEdges, ThreadedSliceDeliveredWhenOneMillisecondHasCollected) {
  eeSetCheckpointReferenceForm(GetParam());
  recordDeliveries();
  ask(100'000);  // the anchoring form (the first pacing step) included
  ask(100'000);
  ask(94'911);
  EXPECT_TRUE(deliveries.empty());
  EXPECT_EQ(eeIopPacingCounters().pending, 294'911u);
  ask(1);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0], std::make_pair(uint64_t{294'912}, true));
  EXPECT_EQ(eeIopPacingCounters().pending, 0u);
  eeSetCheckpointReferenceForm(false);
}

INSTANTIATE_TEST_SUITE_P(Forms, ClockStepEdges, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "GeneralForm" : "InlineRoad"; });

// VELK_IOP_HILO=0: the game thread steps the IOP whenever 32 us (9,438 EE
// cycles) have collected.
TEST(ClockStepEdgesUnthreaded, GameThreadStepDeliveredAtExactly9438Cycles) {
  ::setenv("VELK_IOP_HILO", "0", 1);  // read again by each harness's kernel reset
  for (bool general : {false, true}) {
    Harness harness;
    EeKernel& k = harness.kernel;
    harness.reset(kCodeBase);
    eeMakeCurrent(k, *eePickNextThread(k));
    eeIopDeliverAllPending(k);
    eeSetCheckpointReferenceForm(general);
    std::vector<std::pair<uint64_t, bool>> deliveries;
    eeSetIopCycleSink([&](uint64_t cycles, bool threaded) { deliveries.emplace_back(cycles, threaded); });
    for (uint32_t cost : {5000u, 4437u}) {
      k.fastCheckLimit = 0;
      eeCheckpoint(k, cost);
    }
    EXPECT_TRUE(deliveries.empty()) << (general ? "general" : "inline");
    k.fastCheckLimit = 0;
    eeCheckpoint(k, 1);
    ASSERT_EQ(deliveries.size(), 1u) << (general ? "general" : "inline");
    EXPECT_EQ(deliveries[0], std::make_pair(uint64_t{9'438}, false));
    eeSetIopCycleSink(nullptr);
    eeSetCheckpointReferenceForm(false);
  }
  ::unsetenv("VELK_IOP_HILO");
}

}  // namespace
