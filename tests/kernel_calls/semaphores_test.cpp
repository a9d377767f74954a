// Semaphores: hand-over to the oldest waiter, the -420 limit, polls, status
// records and deletion with waiters.
#include <gtest/gtest.h>

#include "calls_harness.h"

using namespace calls_test;

namespace {

constexpr uint32_t kSemaRecord = kData + 0x40;
// Kept apart from the six-word parameter record (0x18 bytes from kSemaRecord), so reading a status
// does not overwrite the parameters.
constexpr uint32_t kStatus = kData + 0x80;

struct SemaphoreCalls : ::testing::Test {
  Harness h;
  void SetUp() override { h.reset(program({stop()})); }
  // Fills the record in the order count, max, init, waiters, attr, option and issues the call
  // directly, outside a running guest program. The result is the new id or a negative error.
  int32_t createSema(int32_t init, int32_t max, uint32_t attr = 0, uint32_t option = 0) {
    h.storeWords(kSemaRecord, {0, static_cast<uint32_t>(max), static_cast<uint32_t>(init), 0, attr, option});
    return direct(kCreateSema, {kSemaRecord});
  }
  // The returned step writes the record when the guest program reaches it, not when the program is
  // built. That lets one program refill the same record before each CreateSema. init and max are
  // captured by value because the step runs after this function has returned.
  Steps semaRecord(int32_t init, int32_t max) {
    return act([this, init, max](R5900Context*) {
      h.storeWords(kSemaRecord, {0, static_cast<uint32_t>(max), static_cast<uint32_t>(init), 0, 0, 0});
    });
  }
};

TEST_F(SemaphoreCalls, ResultsOfTheDirectCalls) {
  ::testing::internal::CaptureStderr();
  // Ids count up from 1 in creation order, so these four become 1 to 4, the two with odd limits
  // included.
  const int32_t full = createSema(1, 1);
  const int32_t empty = createSema(0, 0);
  const int32_t over = createSema(2, 1);
  const int32_t three = createSema(3, 5, 0x7, 0x99);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(full, 1);
  EXPECT_EQ(empty, 2);
  EXPECT_EQ(over, 3);
  EXPECT_EQ(three, 4);
  EXPECT_EQ(err,
            "[ee:sema] id=2 init=0 max=0 aceptado (antes del 0106 se rechazaba)\n"
            "[ee:sema] id=3 init=2 max=1 aceptado (antes del 0106 se rechazaba)\n");
  // A missing id outranks a bad record address: -408 for id 99 with an odd record, -1 for an
  // existing id with the same record. The rows on `three` take its count through 3 - 1 + 1 - 1 =
  // 2, which the status check below expects.
  expectDirectResults({
      {"SignalSema at max", kSignalSema, {full}, -420},
      {"SignalSema with max 0", kSignalSema, {empty}, -420},
      {"SignalSema with the count above max", kSignalSema, {over}, -420},
      {"SignalSema missing", kSignalSema, {99}, -408},
      {"PollSema count 0", kPollSema, {empty}, -419},
      {"PollSema count 3", kPollSema, {three}, three},
      {"SignalSema below max", kSignalSema, {three}, three},
      {"PollSema missing", kPollSema, {99}, -408},
      {"WaitSema with a count", kWaitSema, {three}, three},
      {"WaitSema missing", kWaitSema, {99}, -408},
      {"ReferSemaStatus missing, odd record", kReferSemaStatus, {99, kStatus + 1}, -408},
      {"ReferSemaStatus odd record", kReferSemaStatus, {three, kStatus + 1}, -1},
      {"DeleteSema missing", kDeleteSema, {99}, -408},
  });
  ASSERT_EQ(direct(kReferSemaStatus, {three, kStatus}), 0);
  // Status words come back as count, max, init, waiters, attr, option. The initial count stays 3
  // although the current count has dropped to 2.
  const uint32_t expected[6] = {2, 5, 3, 0, 0x7, 0x99};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.load32(kStatus + 4 * i), expected[i]) << i;
  ASSERT_EQ(direct(kReferSemaStatus, {over, kStatus}), 0);
  EXPECT_EQ(h.load32(kStatus), 2u);  // never raised past its limit
  // A null record and a negative initial count are refused even in the default mode, which accepts
  // init above max.
  EXPECT_EQ(direct(kCreateSema, {0}), -1);
  EXPECT_EQ(createSema(-1, 1), -1);
  EXPECT_EQ(direct(kDeleteSema, {full}), full);
  EXPECT_EQ(direct(kPollSema, {full}), -408);
}

TEST_F(SemaphoreCalls, StrictModeRefusesTheOddLimits) {
  setenv("VELK_SEMA_ESTRICTA", "1", 1);
  EXPECT_EQ(createSema(2, 1), -1);
  EXPECT_EQ(createSema(0, 0), -1);
  // The id is 1, so the two refused creations above used up no id.
  EXPECT_EQ(createSema(1, 1), 1);
}

TEST_F(SemaphoreCalls, StrictModeZeroIsNotStrict) {
  // Setting the variable is not enough to turn strict mode on: with the value "0", init 2 above
  // max 1 is still accepted.
  setenv("VELK_SEMA_ESTRICTA", "0", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(createSema(2, 1), 1);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(SemaphoreCalls, WaitAndSignalPingPongBetweenTwoThreads) {
  // Both programs are built before any semaphore exists, so V("a") and V("b") stand for results
  // logged under those names and are looked up when the step runs.
  const uint32_t partner = program({
      sc("p wait a", kWaitSema, {V("a")}),
      sc("p signal b", kSignalSema, {V("b")}),
      sc("p wait a", kWaitSema, {V("a")}),
      sc("p signal b", kSignalSema, {V("b")}),
  });
  const uint32_t driver = program({
      semaRecord(0, 1),
      sc("a", kCreateSema, {kSemaRecord}),
      semaRecord(0, 1),
      sc("b", kCreateSema, {kSemaRecord}),
      createThread("t", partner, 10),
      sc("start", kStartThread, {V("t"), 0}),
      sc("m signal a", kSignalSema, {V("a")}),
      sc("m wait b", kWaitSema, {V("b")}),
      sc("m signal a", kSignalSema, {V("a")}),
      sc("m wait b", kWaitSema, {V("b")}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // The partner (priority 10) runs only while the driver (priority 0) waits;
  // each signal of b hands over to the waiting driver, which preempts.
  const std::vector<std::string> expected = {"a=1",          "b=2",        "t=2",        "start=0",
                                             "m signal a=1", "p wait a=1", "m wait b=2", "m signal a=1",
                                             "p signal b=2", "p wait a=1", "m wait b=2"};
  // The first signal of a finds no waiter and leaves a count of 1, which the partner takes once
  // the driver blocks on b. "p signal b" shows up late because the driver preempts inside that
  // call; its second occurrence is missing because the driver stops the run first.
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(SemaphoreCalls, HandOverGoesToTheOldestWaiterWhateverItsPriority) {
  const uint32_t worse = program({sc("worse", kWaitSema, {V("s")})});
  const uint32_t better = program({sc("better", kWaitSema, {V("s")})});
  // A smaller number is the better priority, and thread id 0 means the caller. Dropping the driver
  // to 30 lets `worse` (20) run and block first; starting `better` (10) then preempts the driver
  // until it blocks too. Arrival order and priority order are thus opposed when the signal comes.
  const uint32_t driver = program({
      semaRecord(0, 5),
      sc("s", kCreateSema, {kSemaRecord}),
      createThread("tw", worse, 20),
      createThread("tb", better, 10),
      sc("sw", kStartThread, {V("tw"), 0}),
      sc("lower", kChangeThreadPriority, {0, 30}),  // the worse thread waits first
      sc("sb", kStartThread, {V("tb"), 0}),         // then the better one
      sc("refer", kReferSemaStatus, {V("s"), kStatus}),
      act([this](R5900Context*) { note("waiters=" + std::to_string(h.load32(kStatus + 12))); }),
      sc("signal", kSignalSema, {V("s")}),
      sc("refer", kReferSemaStatus, {V("s"), kStatus}),
      act([this](R5900Context*) {
        // The unit goes straight to the released thread and never shows up in the count: after the
        // signal the count is 0 and the waiters have gone from 2 to 1.
        note("count=" + std::to_string(h.load32(kStatus)) + " waiters=" + std::to_string(h.load32(kStatus + 12)));
      }),
      sc("delete", kDeleteSema, {V("s")}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // Released threads outrank the driver at 30, so "worse=1" precedes "signal=1", and "better=-425"
  // from the deletion precedes "delete=1".
  const std::vector<std::string> expected = {
      "s=1",       "tw=2",    "tb=3",     "sw=0",    "lower=0",           "sb=0",        "refer=0",
      "waiters=2", "worse=1", "signal=1", "refer=0", "count=0 waiters=1", "better=-425", "delete=1"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(SemaphoreCalls, DeleteReleasesEveryWaiterInArrivalOrder) {
  // Three threads share this program, so the last step logs the current thread id to tell them
  // apart. v0 still holds the result of WaitSema at that point.
  const uint32_t waiter = program({act([](R5900Context*) {}), sc("w", kWaitSema, {V("s")}), act([](R5900Context* ctx) {
                                     note("thread " + std::to_string(current()->kernel.currentThreadId) + " got " +
                                          std::to_string(v0(ctx)));
                                   })});
  // t1, t2 and t3 get ids 2, 3 and 4 but start as t3, t1, t2 at equal priority. The arrival order
  // 4, 2, 3 therefore differs from both id and creation order, and a release sorted by id would
  // fail.
  const uint32_t driver = program({
      semaRecord(0, 1),
      sc("s", kCreateSema, {kSemaRecord}),
      createThread("t1", waiter, 10),
      createThread("t2", waiter, 10),
      createThread("t3", waiter, 10),
      sc("s3", kStartThread, {V("t3"), 0}),
      sc("s1", kStartThread, {V("t1"), 0}),
      sc("s2", kStartThread, {V("t2"), 0}),
      sc("lower", kChangeThreadPriority, {0, 30}),
      sc("delete", kDeleteSema, {V("s")}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  std::vector<std::string> got;
  // Setup lines and the "w=" results are dropped; what remains is the release order and the
  // deletion's own result.
  for (const std::string& line : eventLog())
    if (line.rfind("thread ", 0) == 0 || line.rfind("delete", 0) == 0) got.push_back(line);
  const std::vector<std::string> expected = {"thread 4 got -425", "thread 2 got -425", "thread 3 got -425", "delete=1"};
  EXPECT_EQ(got, expected);
}

TEST_F(SemaphoreCalls, InterruptSignalWakesAWaiterWithoutSwitchingInsideTheCall) {
  // One guest function: the call returns inside it, as translated code does.
  const uint32_t isr = program({act([](R5900Context* ctx) {
    // The call is issued by hand inside the step, so its argument has to be put in a0 first; the
    // id comes from the value logged as "s".
    ctx->gpr[kRegA0].s64[0] = world().values.at("s");
    current()->runtime.executeSyscall(current()->ram, ctx, kiSignalSema);
    note("isignal=" + std::to_string(v0(ctx)));
    note("isr end");
  })});
  const uint32_t waiter = program({sc("waiter", kWaitSema, {V("s")})});
  // The handler is registered for cause 4, the same cause raised below. The driver drops to 30
  // before raising it, so the waiter is already blocked and will outrank the driver once released.
  const uint32_t driver = program({
      semaRecord(0, 1),
      sc("s", kCreateSema, {kSemaRecord}),
      sc("add", kAddIntcHandler, {4, isr, 0, 0}),
      createThread("t", waiter, 10),
      sc("start", kStartThread, {V("t"), 0}),
      sc("lower", kChangeThreadPriority, {0, 30}),
      act([this](R5900Context*) { eeRaiseInterrupt(h.kernel, kEeIntcList, 4); }),
      say("driver after interrupt"),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // The released waiter (better than the driver) runs when the handler's
  // frame has ended, not inside iSignalSema.
  const std::vector<std::string> expected = {
      "s=1", "add=1", "t=2", "start=0", "lower=0", "isignal=1", "isr end", "waiter=1", "driver after interrupt"};
  EXPECT_EQ(eventLog(), expected);
}

}  // namespace
