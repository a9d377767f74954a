// Vblank timing against the host clock: the PAL period, the order and
// arguments of INTC handlers, and missed vblanks after a stall.
#include "kernel_harness.h"

#include <gtest/gtest.h>

using namespace kernel_test;

namespace {

Harness* h = nullptr;

struct HandlerCall {
  uint32_t pc, a0, a1, sp, ra, gp;
  int32_t thread;
  std::chrono::steady_clock::time_point at;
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
                   std::chrono::steady_clock::now()});
  if (calls.size() >= stopAtCalls) eeWakeDispatcher(h->kernel);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

// A guest that stalls the game thread once for 100 ms after the 5th vblank.
bool stalled = false;
void spin(uint8_t*, R5900Context* ctx, PS2Runtime* rt) {
  for (;;) {
    if (!stalled && eeVblankCount(h->kernel) >= 5) {
      stalled = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    harness.addFunctions({{kBlockForever, blockForever},
                          {kHandlerA, logHandler},
                          {kHandlerB, logHandler},
                          {kHandlerC, logHandler},
                          {kHandlerEnd, logHandler},
                          {kSpin, spin}});
  }
  void TearDown() override {
    eeSetVideoTiming(false);  // the process-wide timing back to its start value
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
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(harness.run());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(calls.size(), 200u);
  // 50 vblanks of 20 ms: one second (generous failure bounds; jitter in bench/).
  EXPECT_GT(seconds, 0.95);
  EXPECT_LT(seconds, 2.0);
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
  // Each vblank end comes after its start (half a millisecond after the
  // start's deadline) and before the next start.
  for (size_t i = 0; i + 4 < calls.size(); i += 4) {
    EXPECT_GE(calls[i + 3].at, calls[i].at) << i;
    EXPECT_LE(calls[i + 3].at, calls[i + 4].at) << i;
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
    const double gapMs = std::chrono::duration<double, std::milli>(calls[i].at - calls[i - 2].at).count();
    burst = gapMs < 5.0 ? burst + 1 : 1;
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
