// The scheduler with hand-written guest functions in translated form: time
// slices, wakes and preemption, blocking through nested frames, the end of a
// thread, and the idle wait.
#include "kernel_harness.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using namespace kernel_test;

namespace {

Harness* h = nullptr;
std::vector<std::string> logLines;
std::vector<std::pair<int32_t, uint64_t>> switches;

constexpr uint32_t kSpin = 0x10'0000;
constexpr uint32_t kReturnToZero = 0x10'0100;
constexpr uint32_t kRecordAndStop = 0x10'0180;
constexpr uint32_t kBlockForever = 0x10'01C0;

EeKernel& kern() { return h->kernel; }

// for (;;) { note the running thread; loop back-edge checkpoint }
void spin(uint8_t*, R5900Context* ctx, PS2Runtime* rt) {
  for (;;) {
    const int32_t id = eeCurrentThreadId(kern());
    if (switches.empty() || switches.back().first != id) {
      switches.emplace_back(id, kern().cycleClock);
      if (switches.size() >= 21) {
        eeWakeDispatcher(kern());
        ctx->pc = kSpin;
        return;
      }
    }
    if (rt->loopCheckpoint(32)) {
      ctx->pc = kSpin;
      return;
    }
  }
}

// jr ra with ra = 0: the thread function returns.
void returnToZero(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = ctx->gpr[kRegRa].u32[0]; }

void recordAndStop(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  logLines.push_back("ran " + std::to_string(eeCurrentThreadId(kern())));
  eeWakeDispatcher(kern());
  ctx->pc = 0;
}

// A library-style blocking call that is never released.
void blockForever(uint8_t* ram, R5900Context* ctx, PS2Runtime*) {
  logLines.push_back("block " + std::to_string(eeCurrentThreadId(kern())) + " v0=" +
                     std::to_string(ctx->gpr[kRegV0].s32[0]));
  eeEnterKernel(kern(), ctx, ram);
  ctx->pc = kBlockForever + 4;
  eeBlockCurrentOn(kern(), EeWaitType::EXTERNAL, 99, 0, nullptr);
}

void blockedOn(EeThread& thread, int32_t key) {
  eeRemoveFromReadyQueue(h->kernel, thread);
  thread.status = EeThreadStatus::WAIT;
  thread.wait.type = EeWaitType::EXTERNAL;
  thread.wait.payload = EeKeyedWait{key, 0};
}

struct SchedulerTest : ::testing::Test {
  Harness harness;
  void SetUp() override {
    h = &harness;
    logLines.clear();
    switches.clear();
    harness.addFunctions({{kSpin, spin},
                          {kReturnToZero, returnToZero},
                          {kRecordAndStop, recordAndStop},
                          {kBlockForever, blockForever},
                          {kBlockForever + 4, blockForever}});
  }
  void TearDown() override {
    if (harness.error) std::rethrow_exception(harness.error);
  }
};

TEST_F(SchedulerTest, EqualPrioritiesRotateEverySlice) {
  // The run ends long before the first vblank is due; on a still host clock
  // no real-time catch-up shortens a slice when the host is slow.
  const StillHostClock clock;
  harness.reset(kReturnToZero);
  harness.addThread(2, 10, kSpin);
  harness.addThread(3, 10, kSpin);
  ASSERT_TRUE(harness.run());
  ASSERT_EQ(switches.size(), 21u);
  int exact = 0;
  for (size_t i = 0; i < switches.size(); ++i) {
    EXPECT_EQ(switches[i].first, i % 2 == 0 ? 2 : 3) << i;
    if (i == 0) continue;
    const uint64_t length = switches[i].second - switches[i - 1].second;
    // A slice is 65,536 cycles; the switch costs one dispatch checkpoint and
    // the slice's last loop checkpoint may overshoot by up to 32. A real-time
    // catch-up can only make a slice shorter.
    EXPECT_LE(length, kEeSliceCycles + 32 + 8) << i;
    if (length >= kEeSliceCycles && length <= kEeSliceCycles + 40) ++exact;
  }
  EXPECT_GE(exact, 15);
}

TEST_F(SchedulerTest, ThreadReturningToZeroBecomesDormantAndNextRuns) {
  harness.reset(kReturnToZero);
  harness.addThread(2, 5, kRecordAndStop);
  ASSERT_TRUE(harness.run());
  EXPECT_EQ(eeFindThread(harness.kernel, 1)->status, EeThreadStatus::DORMANT);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0], "ran 2");
}

// Thread 2 (priority 20) makes thread 3 (priority 10) ready inside a kernel
// call; the switch happens at the end of the call and thread 2 goes to the
// front of its queue (it runs again before thread 4, also at 20).
void waker(uint8_t* ram, R5900Context* ctx, PS2Runtime*) {
  if (ctx->pc == 0x10'0200) {
    eeEnterKernel(kern(), ctx, ram);
    eeReleaseKeyedWaiters(kern(), 7, 0, 0x55);
    logLines.push_back("released");
    ctx->pc = 0x10'0204;  // behind the call
    eeYieldIfRequested(kern(), false);
    logLines.push_back("not preempted");
  }
  logLines.push_back("resumed " + std::to_string(eeCurrentThreadId(kern())));
  eeWakeDispatcher(kern());
  ctx->pc = 0;
}

TEST_F(SchedulerTest, BetterThreadWokenInASyscallRunsAtItsEnd) {
  harness.addFunctions({{0x10'0200, waker}, {0x10'0204, waker}});
  harness.reset(kReturnToZero);
  harness.addThread(2, 20, 0x10'0200);
  blockedOn(harness.addThread(3, 10, kBlockForever + 4), 7);
  harness.addThread(4, 20, kRecordAndStop);
  ASSERT_TRUE(harness.run());
  const std::vector<std::string> expected = {"released", "block 3 v0=85", "resumed 2"};
  EXPECT_EQ(logLines, expected);
}

// An INTC handler frame on thread 2 makes thread 3 ready from interrupt: the
// running handler code returns at its next checkpoint, thread 3 runs, and
// the handler finishes when thread 2 runs again.
constexpr uint32_t kInterrupted = 0x10'0300;
constexpr uint32_t kHandler = 0x10'0400;
uint32_t handlerSp = 0, handlerRa = 0xFFFF'FFFF, handlerA0 = 0, handlerA1 = 0;

void interrupted(uint8_t*, R5900Context* ctx, PS2Runtime* rt) {
  if (ctx->pc == kInterrupted) {
    eeRaiseInterrupt(kern(), 0, 5);
    for (;;)
      if (rt->loopCheckpoint(32)) {
        ctx->pc = kInterrupted + 4;
        return;
      }
  }
  logLines.push_back("thread 2 back");
  eeWakeDispatcher(kern());
  ctx->pc = 0;
}

void handler(uint8_t*, R5900Context* ctx, PS2Runtime* rt) {
  if (ctx->pc == kHandler) {
    handlerSp = ctx->gpr[kRegSp].u32[0];
    handlerRa = ctx->gpr[kRegRa].u32[0];
    handlerA0 = ctx->gpr[kRegA0].u32[0];
    handlerA1 = ctx->gpr[kRegA1].u32[0];
    logLines.push_back("handler start on " + std::to_string(eeCurrentThreadId(kern())));
    EeThread& woken = kern().threads.at(3);
    eeReleaseWait(kern(), woken, 1, true);
    for (;;)
      if (rt->loopCheckpoint(32)) {
        ctx->pc = kHandler + 4;
        return;
      }
  }
  logLines.push_back("handler end");
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

TEST_F(SchedulerTest, BetterThreadWokenFromAnInterruptFrameTakesOverAtTheNextCheckpoint) {
  harness.addFunctions({{kInterrupted, interrupted},
                        {kInterrupted + 4, interrupted},
                        {kHandler, handler},
                        {kHandler + 4, handler}});
  harness.reset(kReturnToZero);
  harness.addThread(2, 20, kInterrupted);
  blockedOn(harness.addThread(3, 10, kBlockForever + 4), 7);
  ASSERT_GT(eeAddHandler(harness.kernel, 0, 5, kHandler, false, 0xABC, 0, 0), 0);
  ASSERT_TRUE(harness.run());
  const std::vector<std::string> expected = {"handler start on 2", "block 3 v0=1", "handler end", "thread 2 back"};
  EXPECT_EQ(logLines, expected);
  EXPECT_EQ(handlerA0, 5u);
  EXPECT_EQ(handlerA1, 0xABCu);
  EXPECT_EQ(handlerRa, 0u);
  const uint64_t key = (uint64_t{2} << 32) | 0;
  ASSERT_EQ(harness.kernel.invocationStacks.count(key), 1u);
  EXPECT_EQ(handlerSp, harness.kernel.invocationStacks.at(key));
  EXPECT_EQ(handlerSp % 16, 0u);
}

// outer -> middle -> inner; inner makes a blocking call. The waker's result
// comes back in v0 behind the call, and every frame continues where it was.
constexpr uint32_t kOuter = 0x10'0500, kMiddle = 0x10'0600, kInner = 0x10'0700, kWakeIt = 0x10'0800;
constexpr uint32_t kResultWord = 0x8'0000;
int outerEntries = 0, middleEntries = 0, innerEntries = 0;

void pushRa(uint8_t* ram, R5900Context* ctx) {
  ctx->gpr[kRegSp].u64[0] -= 16;
  store32(ram, ctx->gpr[kRegSp].u32[0], ctx->gpr[kRegRa].u32[0]);
}
void popRaAndReturn(uint8_t* ram, R5900Context* ctx) {
  ctx->gpr[kRegRa].u64[0] = load32(ram, ctx->gpr[kRegSp].u32[0]);
  ctx->gpr[kRegSp].u64[0] += 16;
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

void callerForm(uint8_t* ram, R5900Context* ctx, PS2Runtime* rt, uint32_t self, uint32_t callee, int& entries,
                void (*after)(uint8_t*, R5900Context*)) {
  if (ctx->pc == self) {
    ++entries;
    pushRa(ram, ctx);
    ctx->gpr[kRegRa].u64[0] = self + 8;
    if (!rt->dispatchGuestBranch(ram, ctx, callee, self + 4, self + 8, DirectCall, "jal")) return;
  }
  after(ram, ctx);
  popRaAndReturn(ram, ctx);
}

void outer(uint8_t* ram, R5900Context* ctx, PS2Runtime* rt) {
  callerForm(ram, ctx, rt, kOuter, kMiddle, outerEntries, [](uint8_t* r, R5900Context* c) {
    store32(r, kResultWord, c->gpr[kRegV0].u32[0]);
    eeWakeDispatcher(kern());
  });
}
void middle(uint8_t* ram, R5900Context* ctx, PS2Runtime* rt) {
  callerForm(ram, ctx, rt, kMiddle, kInner, middleEntries,
             [](uint8_t*, R5900Context* c) { c->gpr[kRegV0].u64[0] += 1; });
}
void inner(uint8_t* ram, R5900Context* ctx, PS2Runtime*) {
  if (ctx->pc == kInner) {
    ++innerEntries;
    ctx->pc = kInner + 4;  // behind the SYSCALL
    eeEnterKernel(kern(), ctx, ram);
    eeBlockCurrentOn(kern(), EeWaitType::EXTERNAL, 9, 0, nullptr);
  }
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}
void wakeIt(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  eeReleaseKeyedWaiters(kern(), 9, 0, 0x40);
  ctx->pc = 0;
}

TEST_F(SchedulerTest, BlockingCallResumesBehindItsSyscallThroughNestedFrames) {
  harness.addFunctions({{kOuter, outer},
                        {kOuter + 8, outer},
                        {kMiddle, middle},
                        {kMiddle + 8, middle},
                        {kInner, inner},
                        {kInner + 4, inner},
                        {kWakeIt, wakeIt}});
  harness.reset(kOuter);
  harness.addThread(2, 30, kWakeIt);
  ASSERT_TRUE(harness.run());
  EXPECT_EQ(load32(harness.ram, kResultWord), 0x41u);
  EXPECT_EQ(outerEntries, 1);
  EXPECT_EQ(middleEntries, 1);
  EXPECT_EQ(innerEntries, 1);
  EXPECT_EQ(harness.runtime.mainContext.gpr[kRegSp].u32[0], 0x1F0'0000u);
}

double processCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Nothing ready and nothing armed: the game thread sleeps (no CPU) until the
// stop, which wakes it at once.
TEST_F(SchedulerTest, IdleSleepsWithoutCpuAndStopWakesItAtOnce) {
  harness.reset(kBlockForever);
  {
    std::lock_guard<std::mutex> guard(harness.kernel.lock);
    harness.kernel.timedEvents.clear();
    eeUpdateNextDeadline(harness.kernel);
  }
  bool byItself = false;
  std::thread runner([&] { byItself = harness.run(std::chrono::milliseconds(30000)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double cpuBefore = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpuUsed = processCpuSeconds() - cpuBefore;
  const auto stopAt = std::chrono::steady_clock::now();
  eeWakeDispatcher(harness.kernel);
  runner.join();
  const double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
  EXPECT_TRUE(byItself);
  EXPECT_LT(cpuUsed, 0.1);  // a busy wait would use about 0.3 s
  EXPECT_LT(stopSeconds, 2.0);  // without the wake it would sleep until the 30 s bound
  EXPECT_EQ(logLines.size(), 1u);
}

// With only vblank events armed, the idle game thread wakes once per vblank.
TEST_F(SchedulerTest, IdleWithVBlanksUsesLittleCpu) {
  harness.reset(kBlockForever);
  std::thread runner([&] { harness.run(std::chrono::milliseconds(30000)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double cpuBefore = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const double cpuUsed = processCpuSeconds() - cpuBefore;
  eeWakeDispatcher(harness.kernel);
  runner.join();
  EXPECT_LT(cpuUsed, 0.15);
  EXPECT_GE(eeCopySnapshot(harness.kernel).vblankCount, 10u);
}

}  // namespace
