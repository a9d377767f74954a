// The scheduler with hand-written guest functions in translated form: time
// slices, wakes and preemption, blocking through nested frames, the end of a
// thread, and the idle wait.
#include "kernel_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/test_time.h"
#include "../support/thread_probe.h"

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

// An INTC handler frame on thread 2 makes the better thread 3 ready from
// interrupt. A handler runs to its end on the thread it interrupted (it runs
// with interrupts off on the console), so its checkpoints do not hand over:
// thread 3 runs once the handler has ended, in front of thread 2's own code.
// (The kernel once switched at the handler's next checkpoint, leaving the
// handler half run on thread 2 while thread 3 ran.)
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
    // Three time slices of work, a checkpoint at every back-edge.
    for (uint32_t i = 0; i < 3 * kEeSliceCycles / 32; ++i)
      if (rt->loopCheckpoint(32)) {
        ctx->pc = kHandler + 4;
        return;
      }
  }
  logLines.push_back("handler end");
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

TEST_F(SchedulerTest, BetterThreadWokenFromAnInterruptFrameRunsOnceTheHandlerHasEnded) {
  harness.addFunctions({{kInterrupted, interrupted},
                        {kInterrupted + 4, interrupted},
                        {kHandler, handler},
                        {kHandler + 4, handler}});
  harness.reset(kReturnToZero);
  harness.addThread(2, 20, kInterrupted);
  blockedOn(harness.addThread(3, 10, kBlockForever + 4), 7);
  ASSERT_GT(eeAddHandler(harness.kernel, 0, 5, kHandler, false, 0xABC, 0, 0), 0);
  ASSERT_TRUE(harness.run());
  const std::vector<std::string> expected = {"handler start on 2", "handler end", "block 3 v0=1", "thread 2 back"};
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
  outerEntries = middleEntries = innerEntries = 0;  // an earlier run of the case in this process counted too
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

// A caller's answer is pending (a resume for its own context, depth 0) under
// a library callback that then blocks. The callback's release brings a
// resume of its own, for depth 1; the caller's must outlive it and run once
// the callback has ended. (One resume slot per thread once lost the
// caller's answer here.)
constexpr uint32_t kCallbackBlocks = 0x10'0900, kCallerGoesOn = 0x10'0A00;

void callbackBlocks(uint8_t* ram, R5900Context* ctx, PS2Runtime*) {
  if (ctx->pc == kCallbackBlocks) {
    logLines.push_back("callback blocks");
    ctx->pc = kCallbackBlocks + 4;
    eeEnterKernel(kern(), ctx, ram);
    eeBlockCurrentOn(kern(), EeWaitType::EXTERNAL, 9, 0, [](R5900Context& c) {
      logLines.push_back("callback released v0=" + std::to_string(c.gpr[kRegV0].s32[0]));
    });
  }
  logLines.push_back("callback ends");
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

void callerGoesOn(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  logLines.push_back("caller v0=" + std::to_string(ctx->gpr[kRegV0].s32[0]));
  eeWakeDispatcher(kern());
  ctx->pc = 0;
}

TEST_F(SchedulerTest, APendingAnswerOutlivesTheReleaseOfAFrameAboveIt) {
  harness.addFunctions({{kCallbackBlocks, callbackBlocks},
                        {kCallbackBlocks + 4, callbackBlocks},
                        {kCallerGoesOn, callerGoesOn},
                        {kWakeIt, wakeIt}});
  harness.reset(kReturnToZero);
  EeThread& caller = harness.addThread(2, 20, kCallerGoesOn);
  EeInvocation callback;
  callback.kind = EeInvocationKind::LibraryCallback;
  callback.context = eeFreshContext();
  callback.context.pc = kCallbackBlocks;
  callback.context.gpr[kRegSp].u64[0] = 0x170'0000;
  caller.frames.push_back(std::move(callback));
  eeSetResume(caller, 0, [](R5900Context& c) {
    logLines.push_back("answer for the caller");
    eeSetRegister(c, kRegV0, 77);
  });
  harness.addThread(3, 30, kWakeIt);
  ASSERT_TRUE(harness.run());
  const std::vector<std::string> expected = {"callback blocks", "callback released v0=64", "callback ends",
                                             "answer for the caller", "caller v0=77"};
  EXPECT_EQ(logLines, expected);
}

// Nothing ready and nothing armed: the game thread sleeps in a wait with no
// deadline (no CPU, and no poll that could end it), so the stop's wake is
// what ends the run. The bound only fails a lost wake.
TEST_F(SchedulerTest, IdleSleepsWithoutCpuAndStopWakesItAtOnce) {
  harness.reset(kBlockForever);
  {
    std::lock_guard<std::mutex> guard(harness.kernel.lock);
    harness.kernel.timedEvents.clear();
    eeUpdateNextDeadline(harness.kernel);
  }
  bool byItself = false;
  std::thread runner([&] { byItself = harness.run(vexra_test::scaled(std::chrono::milliseconds(60000))); });
  pid_t game = 0;
  const bool asleep = vexra_test::waitFor([&] {
    game = game ? game : vexra_test::threadNamed("GameThread");
    return game != 0 && vexra_test::sleepsUntilWoken(game);
  });
  EXPECT_TRUE(asleep) << "the idle game thread never slept without a deadline";
  EXPECT_EQ(logLines.size(), 1u);
  eeWakeDispatcher(harness.kernel);
  runner.join();
  EXPECT_TRUE(byItself) << "the stop's wake did not end the idle wait";
  EXPECT_EQ(logLines.size(), 1u);
}

// With only vblank events armed (each vblank's start and end), the idle
// game thread sleeps until each event's deadline and wakes once for it:
// over a run of vblanks it goes to sleep two or three times per vblank (or
// fewer when it comes late and takes several due events in one wake), where
// a poll would sleep many times per vblank, and it uses little CPU per
// vblank, where a busy wait would use its whole share of the 16.7 ms
// (counted in CPU time, which a loaded machine does not stretch).
TEST_F(SchedulerTest, IdleWithVBlanksWakesOncePerVBlank) {
  harness.reset(kBlockForever);
  std::thread runner([&] { harness.run(vexra_test::scaled(std::chrono::milliseconds(60000))); });
  pid_t game = 0;
  auto vblanks = [&] { return eeCopySnapshot(harness.kernel).vblankCount; };
  ASSERT_TRUE(vexra_test::waitFor([&] {
    game = game ? game : vexra_test::threadNamed("GameThread");
    return game != 0 && vblanks() >= 2;
  })) << "no vblank came";
  const uint64_t firstVblank = vblanks();
  const long firstSleeps = vexra_test::voluntarySwitches(game);
  const long long firstCpu = vexra_test::cpuNanoseconds(game);
  const bool enough = vexra_test::waitFor([&] { return vblanks() >= firstVblank + 30; });
  const uint64_t lastVblank = vblanks();
  const long lastSleeps = vexra_test::voluntarySwitches(game);
  const long long lastCpu = vexra_test::cpuNanoseconds(game);
  eeWakeDispatcher(harness.kernel);
  runner.join();
  ASSERT_TRUE(enough) << "vblanks stopped at " << lastVblank;
  ASSERT_TRUE(firstSleeps >= 0 && lastSleeps >= 0 && firstCpu >= 0 && lastCpu >= 0) << "the game thread went";
  const double vblanksSeen = double(lastVblank - firstVblank);
  const double sleepsPerVblank = double(lastSleeps - firstSleeps) / vblanksSeen;
  const double cpuPerVblankUs = double(lastCpu - firstCpu) / 1000.0 / vblanksSeen;
  EXPECT_LE(sleepsPerVblank, 4.0) << "a poll, not a sleep until each event's deadline";
  // A wake costs some 50 to 150 us of CPU here; 500 (3 % of a vblank, times
  // the build's factor for the sanitizers' slower code) leaves room for a
  // cold cache, while a busy wait on a machine loaded ten times over still
  // takes well above it.
  EXPECT_LT(cpuPerVblankUs, 500.0 * vexra_test::kTestTimeFactor) << "a busy wait between vblanks (CPU us per vblank)";
}

}  // namespace
