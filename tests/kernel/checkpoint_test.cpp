// Checkpoints and time slices, called directly on a reset kernel.
#include "kernel_harness.h"

#include <gtest/gtest.h>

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

}  // namespace
