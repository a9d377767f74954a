// Event flags: AND and OR waits with their clear modes, the release pass in
// queue order with clears seen by later waiters, the check order of the
// refusals, polls, status records and deletion with waiters.
#include <gtest/gtest.h>

#include "calls_harness.h"

using namespace calls_test;

namespace {

// All records share one page of guest data. The flag record takes 3 words and the status record 7,
// so the latter ends at kData + 0x9C, below the result words.
constexpr uint32_t kFlagRecord = kData + 0x40;
constexpr uint32_t kStatus = kData + 0x80;
constexpr uint32_t kResult1 = kData + 0x100;
constexpr uint32_t kResult2 = kData + 0x104;

// Tests use the harness in two ways. Direct calls check return values and records without any
// thread switch, while guest programs run as threads and log each call's result, which makes the
// order of wake-ups visible.
struct EventFlagCalls : ::testing::Test {
  Harness h;
  void SetUp() override { h.reset(program({stop()})); }
  // The record's words are attribute, option and initial bits, in that order. Returns the new
  // flag's id, or the error of the call.
  int32_t createFlag(uint32_t attr, uint32_t bits, uint32_t option = 0) {
    h.storeWords(kFlagRecord, {attr, option, bits});
    return direct(kCreateEventFlag, {kFlagRecord});
  }
  // The same record written as a program step, so it happens when the driver thread gets there,
  // after h.reset, and not while the program is being put together.
  Steps flagRecord(uint32_t attr, uint32_t bits) {
    return act([this, attr, bits](R5900Context*) { h.storeWords(kFlagRecord, {attr, 0, bits}); });
  }
  // Two steps, because the status record can be read only after the system call of the first has
  // filled it. The flag's id is looked up when the step runs, as it does not exist yet when the
  // program is built. Word 3 (offset 12) holds the current bits and word 4 the number of waiters.
  Steps bits(const std::string& label) {
    return Steps{[this](R5900Context* ctx) {
                   ctx->gpr[kRegA0].s64[0] = world().values.at("f");
                   ctx->gpr[kRegA1].s64[0] = static_cast<int32_t>(kStatus);
                   h.runtime.executeSyscall(h.ram, ctx, kReferEventFlagStatus);
                 },
                 [this, label](R5900Context*) {
                   note(label + " bits=" + std::to_string(h.load32(kStatus + 12)) +
                        " waiters=" + std::to_string(h.load32(kStatus + 16)));
                 }};
  }
};

TEST_F(EventFlagCalls, RefusalsInTheirCheckOrder) {
  // Attribute 0 allows a single waiter and 0x2 allows several, which decides between -422 and a
  // normal wait.
  const int32_t single = createFlag(0, 0x1);
  const int32_t multi = createFlag(0x2, 0x5);
  // A waiter on the single-waiter flag.
  h.kernel.eventFlags.at(single).waiters.push_back(1);
  // Rows with two faults fix the order of the checks. Flag 99 with pattern 0 and mode 0x02 gives
  // -405, so the mode comes first. With a valid mode it gives -423, so the pattern comes before
  // the lookup that yields -409. For the status call the lookup comes before the check of the
  // record's address.
  expectDirectResults({
      {"mode 0x02", kWaitEventFlag, {multi, 1, 0x02, 0}, -405},
      {"mode 0x02 before pattern 0", kPollEventFlag, {99, 0, 0x02, 0}, -405},
      {"pattern 0 on a missing flag", kWaitEventFlag, {99, 0, 0, 0}, -423},
      {"missing flag", kPollEventFlag, {99, 1, 0, 0}, -409},
      {"second waiter, wait", kWaitEventFlag, {single, 1, 0, 0}, -422},
      {"second waiter, poll", kPollEventFlag, {single, 1, 0, 0}, -422},
      {"odd result address", kPollEventFlag, {multi, 1, 1, kResult1 + 1}, -1},
      {"result address outside memory", kPollEventFlag, {multi, 1, 1, 0x0500'0000}, -1},
      {"poll not satisfied (OR)", kPollEventFlag, {multi, 0x2, 0x01, 0}, -421},
      {"poll not satisfied (AND)", kPollEventFlag, {multi, 0x7, 0x00, 0}, -421},
      {"set missing", kSetEventFlag, {99, 1}, -409},
      {"clear missing", kClearEventFlag, {99, 1}, -409},
      {"delete missing", kDeleteEventFlag, {99}, -409},
      {"refer missing, odd record", kReferEventFlagStatus, {99, kStatus + 1}, -409},
      {"refer odd record", kReferEventFlagStatus, {multi, kStatus + 1}, -1},
  });
  EXPECT_EQ(direct(kCreateEventFlag, {0}), -1);
}

TEST_F(EventFlagCalls, PollStoresTheBitsBeforeItsClear) {
  const int32_t flag = createFlag(0x2, 0x4);
  h.store32(kResult1, 0xDEAD);
  // Bits 0x4 and pattern 0x3 have nothing in common, so the OR poll fails, and a failed poll must
  // leave the result word alone.
  EXPECT_EQ(direct(kPollEventFlag, {flag, 0x3, 0x01, kResult1}), -421);
  EXPECT_EQ(h.load32(kResult1), 0xDEADu);
  EXPECT_EQ(direct(kSetEventFlag, {flag, 0x1}), 0);
  // The bits are now 0x4 | 0x1 = 0x5. Mode 0x11 is an OR test that clears the pattern's bits: 0x5
  // is stored first, then 0x5 & ~0x3 leaves 0x4. Clearing before storing would hand the caller
  // 0x4.
  EXPECT_EQ(direct(kPollEventFlag, {flag, 0x3, 0x11, kResult1}), 0);
  EXPECT_EQ(h.load32(kResult1), 0x5u);
  ASSERT_EQ(direct(kReferEventFlagStatus, {flag, kStatus}), 0);
  EXPECT_EQ(h.load32(kStatus + 12), 0x4u);
  // A scratchpad result word is written too.
  const uint32_t scratchWord = 0x7000'0100;
  // Mode bit 0x20 clears the whole flag, where 0x10 clears just the pattern.
  EXPECT_EQ(direct(kPollEventFlag, {flag, 0x4, 0x21, scratchWord}), 0);
  EXPECT_EQ(h.loadScratch32(0x100), 0x4u);
  ASSERT_EQ(direct(kReferEventFlagStatus, {flag, kStatus}), 0);
  EXPECT_EQ(h.load32(kStatus + 12), 0u);
  EXPECT_EQ(direct(kSetEventFlag, {flag, 0xF}), 0);
  // The argument is the set of bits to keep, not the bits to remove: 0xF & 0xFFFF'FFFE is 0xE.
  EXPECT_EQ(direct(kClearEventFlag, {flag, 0xFFFF'FFFEu}), 0);
  ASSERT_EQ(direct(kReferEventFlagStatus, {flag, kStatus}), 0);
  EXPECT_EQ(h.load32(kStatus + 12), 0xEu);
}

TEST_F(EventFlagCalls, StatusRecordHoldsEveryField) {
  const int32_t flag = createFlag(0x2, 0x30, 0x77);
  h.kernel.eventFlags.at(flag).waiters = {5, 6};
  // A non-zero fill over all 28 bytes, so the two zero words at the end must have been written by
  // the call.
  std::memset(h.ram + kStatus, 0xAB, 28);
  ASSERT_EQ(direct(kReferEventFlagStatus, {flag, kStatus}), 0);
  const uint32_t expected[7] = {0x2, 0x77, 0x30, 0x30, 2, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(h.load32(kStatus + 4 * i), expected[i]) << i;
}

TEST_F(EventFlagCalls, AndWaitReleasedBySetWithItsResultWordAndClear) {
  // Mode 0x10 is an AND wait with a pattern clear. Pattern 0x3 needs both bits, and the flag
  // starts with just 0x1, so the thread blocks.
  const uint32_t waiter =
      program({sc("wait", kWaitEventFlag, {V("f"), 0x3, 0x10, kResult1}),
               act([this](R5900Context*) { note("result=" + std::to_string(h.load32(kResult1))); })});
  // Once the driver drops to priority 30, the waiter at 10 outranks it and is blocked by the time
  // "waiting" is logged. Setting 0x2 makes the bits 0x3: the waiter receives 3 and its clear
  // leaves 0. It runs before the driver's call returns, so "wait" and "result" come before "set"
  // in the log.
  const uint32_t driver = program({
      flagRecord(0, 0x1),
      sc("f", kCreateEventFlag, {kFlagRecord}),
      createThread("t", waiter, 10),
      sc("start", kStartThread, {V("t"), 0}),
      sc("lower", kChangeThreadPriority, {0, 30}),
      bits("waiting"),
      sc("set", kSetEventFlag, {V("f"), 0x2}),
      bits("after"),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  const std::vector<std::string> expected = {"f=1",
                                             "t=2",
                                             "start=0",
                                             "lower=0",
                                             "waiting bits=1 waiters=1",
                                             "wait=0",
                                             "result=3",
                                             "set=0",
                                             "after bits=0 waiters=0"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(EventFlagCalls, AClearForOneWaiterIsSeenByTheNextInTheSamePass) {
  const uint32_t first = program({sc("first", kWaitEventFlag, {V("f"), 0x1, 0x21, kResult1})});
  const uint32_t second = program({sc("second", kWaitEventFlag, {V("f"), 0x1, 0x21, kResult2})});
  // Both threads wait for bit 0x1 with a full clear. The first set releases the older waiter,
  // whose clear turns the bits back to 0 before the second is examined, so one waiter remains.
  // Testing both against the bits as they were set would release them together and break guests
  // that use a flag as a token.
  const uint32_t driver = program({
      flagRecord(0x2, 0),
      sc("f", kCreateEventFlag, {kFlagRecord}),
      createThread("t1", first, 10),
      createThread("t2", second, 10),
      sc("s1", kStartThread, {V("t1"), 0}),
      sc("s2", kStartThread, {V("t2"), 0}),
      sc("lower", kChangeThreadPriority, {0, 30}),
      sc("set", kSetEventFlag, {V("f"), 0x1}),
      bits("after one set"),
      sc("set", kSetEventFlag, {V("f"), 0x1}),
      bits("after two sets"),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  const std::vector<std::string> expected = {"f=1",      "t1=2",  "t2=3",
                                             "s1=0",     "s2=0",  "lower=0",
                                             "first=0",  "set=0", "after one set bits=0 waiters=1",
                                             "second=0", "set=0", "after two sets bits=0 waiters=0"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(EventFlagCalls, OrWaitersWithoutClearAreAllReleasedOldestFirst) {
  const uint32_t first = program({sc("first", kWaitEventFlag, {V("f"), 0x1, 0x01, kResult1})});
  const uint32_t second = program({sc("second", kWaitEventFlag, {V("f"), 0x3, 0x01, kResult2})});
  // The driver lowers itself between the two starts, so t1 is already queued when t2 begins. The
  // flag goes from 0x8 to 0x9, which satisfies both patterns, and as neither wait clears anything
  // both result words hold 9.
  const uint32_t driver = program({
      flagRecord(0x2, 0x8),
      sc("f", kCreateEventFlag, {kFlagRecord}),
      createThread("t1", first, 10),
      createThread("t2", second, 5),
      sc("s1", kStartThread, {V("t1"), 0}),
      sc("lower", kChangeThreadPriority, {0, 30}),
      sc("s2", kStartThread, {V("t2"), 0}),
      sc("set", kSetEventFlag, {V("f"), 0x1}),
      act([this](R5900Context*) {
        note("results " + std::to_string(h.load32(kResult1)) + " " + std::to_string(h.load32(kResult2)));
      }),
      bits("after"),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // Both are released by the one pass; the better one (priority 5) runs first.
  const std::vector<std::string> expected = {"f=1",
                                             "t1=2",
                                             "t2=3",
                                             "s1=0",
                                             "lower=0",
                                             "s2=0",
                                             "second=0",
                                             "first=0",
                                             "set=0",
                                             "results 9 9",
                                             "after bits=9 waiters=0"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(EventFlagCalls, DeleteReleasesEveryWaiterWith425AndReturnsZero) {
  // Nothing sets the flag, so deletion is the one way out of this wait. Both threads run this same
  // program, and the log therefore has two equal "w" lines.
  const uint32_t waiter = program({sc("w", kWaitEventFlag, {V("f"), 0x1, 0, 0})});
  // The released threads outrank the driver, so both -425 results are logged before "delete=0".
  const uint32_t driver = program({
      flagRecord(0x2, 0),
      sc("f", kCreateEventFlag, {kFlagRecord}),
      createThread("t1", waiter, 10),
      createThread("t2", waiter, 10),
      sc("s1", kStartThread, {V("t1"), 0}),
      sc("s2", kStartThread, {V("t2"), 0}),
      sc("lower", kChangeThreadPriority, {0, 30}),
      sc("delete", kDeleteEventFlag, {V("f")}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  const std::vector<std::string> expected = {"f=1",     "t1=2",   "t2=3",   "s1=0",    "s2=0",
                                             "lower=0", "w=-425", "w=-425", "delete=0"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(EventFlagCalls, ASatisfiedWaitReturnsAtOnceAndWritesAScratchpadWord) {
  const int32_t flag = createFlag(0, 0x6);
  // Bits 0x6 already contain 0x2, so the call completes without blocking and can be made directly.
  // The word stored is 0x6, from before the clear, and 0x6 & ~0x2 leaves 0x4 in the flag.
  EXPECT_EQ(direct(kWaitEventFlag, {flag, 0x2, 0x11, 0x7000'0200}), 0);
  EXPECT_EQ(h.loadScratch32(0x200), 0x6u);
  ASSERT_EQ(direct(kReferEventFlagStatus, {flag, kStatus}), 0);
  EXPECT_EQ(h.load32(kStatus + 12), 0x4u);
}

}  // namespace
