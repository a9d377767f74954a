// Vblank timing against the host clock: the PAL period, the order and
// arguments of INTC handlers, and missed vblanks after a stall. The kernel's
// host clock is the test's own (it moves only when the test says so) and
// fast-forward is on, so the game clock jumps to each vblank's host deadline
// instead of sleeping there: the times below are the kernel's deadlines
// exactly, however loaded the machine is.
#include "kernel_harness.h"

#include <gtest/gtest.h>

using namespace kernel_test;

namespace {

Harness* h = nullptr;

struct HandlerCall {
  uint32_t pc, a0, a1, sp, ra, gp;
  int32_t thread;
  int64_t at;  // game clock, ns
};
std::vector<HandlerCall> calls;
size_t stopAtCalls = 200;

constexpr uint32_t kBlockForever = 0x10'0000;
constexpr uint32_t kHandlerA = 0x10'0100, kHandlerB = 0x10'0110, kHandlerC = 0x10'0120, kHandlerEnd = 0x10'0130;
constexpr uint32_t kSpin = 0x10'0200;

void blockForever(uint8_t* ram, R5900Context* ctx, PS2Runtime*) {
  eeEnterKernel(h->kernel, ctx, ram);
  ctx->pc = kBlockForever;
  eeBlockCurrentOn(h->kernel, EeWaitType::EXTERNAL, 1, 0, nullptr);
}

void logHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  calls.push_back({ctx->pc, ctx->gpr[kRegA0].u32[0], ctx->gpr[kRegA1].u32[0], ctx->gpr[kRegSp].u32[0],
                   ctx->gpr[kRegRa].u32[0], ctx->gpr[kRegGp].u32[0], eeCurrentThreadId(h->kernel),
                   eeGameClockNow()});
  if (calls.size() >= stopAtCalls) eeWakeDispatcher(h->kernel);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

// The kernel's host clock: it stands still until a stall moves it on.
std::atomic<int64_t> hostNs{1'000'000'000};
int64_t testHostClock() { return hostNs.load(); }

// A guest that stalls the game thread once for 100 ms of host time after the
// 5th vblank.
bool stalled = false;
void spin(uint8_t*, R5900Context* ctx, PS2Runtime* rt) {
  for (;;) {
    if (!stalled && eeVblankCount(h->kernel) >= 5) {
      stalled = true;
      hostNs.fetch_add(100'000'000);
    }
    if (rt->loopCheckpoint(32)) {
      ctx->pc = kSpin;
      return;
    }
  }
}

struct TimingTest : ::testing::Test {
  Harness harness;
  void SetUp() override {
    h = &harness;
    calls.clear();
    stalled = false;
    hostNs.store(1'000'000'000);
    eeSetHostClock(&testHostClock);
    eeSetFastForward(true);
    harness.addFunctions({{kBlockForever, blockForever},
                          {kHandlerA, logHandler},
                          {kHandlerB, logHandler},
                          {kHandlerC, logHandler},
                          {kHandlerEnd, logHandler},
                          {kSpin, spin}});
  }
  void TearDown() override {
    // The process-wide timing and clock back to their start values.
    eeSetVideoTiming(false);
    eeSetFastForward(false);
    eeSetHostClock(nullptr);
    if (harness.error) std::rethrow_exception(harness.error);
  }
};

TEST_F(TimingTest, PalGivesFiftyVBlanksPerSecondWithHandlersInOrderKeyOrder) {
  eeSetVideoTiming(true);  // what sceGsResetGraph does for PAL
  ASSERT_EQ(eeVBlankPeriodUs(), 20000u);
  ASSERT_EQ(eeVBlankPeriodCycles(), 5'898'240u);
  harness.reset(kBlockForever);
  // Two at the front (each before the earlier ones), one at the end.
  ASSERT_GT(eeAddHandler(harness.kernel, 0, 2, kHandlerA, false, 0x11, 0x1000, 0), 0);
  ASSERT_GT(eeAddHandler(harness.kernel, 0, 2, kHandlerB, false, 0x22, 0x2000, 0), 0);
  ASSERT_GT(eeAddHandler(harness.kernel, 0, 2, kHandlerC, true, 0x33, 0x3000, 0), 0);
  ASSERT_GT(eeAddHandler(harness.kernel, 0, 3, kHandlerEnd, true, 0x44, 0x4000, 0), 0);
  stopAtCalls = 200;
  const int64_t start = eeGameClockNow();
  ASSERT_TRUE(harness.run());
  ASSERT_EQ(calls.size(), 200u);
  // 50 vblanks of 20 ms: one second to the 50th start, whose end is half a
  // millisecond later.
  EXPECT_EQ(calls[196].at - start, 1'000'000'000);
  EXPECT_EQ(calls[199].at - start, 1'000'500'000);
  const uint32_t order[4] = {kHandlerB, kHandlerA, kHandlerC, kHandlerEnd};
  const uint32_t args[4] = {0x22, 0x11, 0x33, 0x44};
  const uint32_t gps[4] = {0x2000, 0x1000, 0x3000, 0x4000};
  for (size_t i = 0; i < calls.size(); ++i) {
    const HandlerCall& call = calls[i];
    EXPECT_EQ(call.pc, order[i % 4]) << i;
    EXPECT_EQ(call.a0, i % 4 == 3 ? 3u : 2u) << i;
    EXPECT_EQ(call.a1, args[i % 4]) << i;
    EXPECT_EQ(call.gp, gps[i % 4]) << i;
    EXPECT_EQ(call.ra, 0u) << i;
    // No guest thread is ready: the handlers run on pseudo-thread -1, on its
    // 16 KB stack for depth 0.
    EXPECT_EQ(call.thread, -1) << i;
    const uint64_t key = (uint64_t{0xFFFF'FFFF} << 32) | 0;
    ASSERT_EQ(harness.kernel.invocationStacks.count(key), 1u);
    EXPECT_EQ(call.sp, harness.kernel.invocationStacks.at(key)) << i;
  }
  // Each vblank end comes half a millisecond after its start, and the next
  // start 20 ms after the one before.
  for (size_t i = 0; i + 4 < calls.size(); i += 4) {
    EXPECT_EQ(calls[i + 1].at, calls[i].at) << i;
    EXPECT_EQ(calls[i + 3].at - calls[i].at, 500'000) << i;
    EXPECT_EQ(calls[i + 4].at - calls[i].at, 20'000'000) << i;
  }
  // Every call ran on pseudo-thread -1: it became dormant after each handler
  // and was taken again for the next one.
  EXPECT_EQ(harness.kernel.nextPseudoThreadId, -2);
}

TEST_F(TimingTest, VBlanksMissedDuringAStallArriveBackToBack) {
  eeSetVideoTiming(true);
  harness.reset(kSpin);
  ASSERT_GT(eeAddHandler(harness.kernel, 0, 2, kHandlerA, true, 0, 0, 0), 0);
  ASSERT_GT(eeAddHandler(harness.kernel, 0, 3, kHandlerEnd, true, 0, 0, 0), 0);
  stopAtCalls = 28;
  ASSERT_TRUE(harness.run());
  ASSERT_TRUE(stalled);
  ASSERT_EQ(calls.size(), 28u);
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].pc, i % 2 == 0 ? kHandlerA : kHandlerEnd) << i;
  // After the 100 ms stall about five vblanks are overdue; they come within a
  // few milliseconds of each other instead of 20 ms apart.
  size_t longestBurst = 1, burst = 1;
  for (size_t i = 2; i < calls.size(); i += 2) {
    const int64_t gapNs = calls[i].at - calls[i - 2].at;
    burst = gapNs < 5'000'000 ? burst + 1 : 1;
    longestBurst = std::max(longestBurst, burst);
  }
  EXPECT_GE(longestBurst, 4u);
}

TEST_F(TimingTest, NtscPeriodAndVideoTimingLine) {
  EXPECT_EQ(eeVBlankPeriodUs(), 16667u);
  EXPECT_EQ(eeVBlankPeriodCycles(), 4'915'299u);
  ::testing::internal::CaptureStderr();
  eeSetVideoTiming(true);
  eeSetVideoTiming(true);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "[ee:vblank] PAL: 20000 us\n");
}

}  // namespace
