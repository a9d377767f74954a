// Thread syscalls and exit handlers: the error numbers in the kernel's check
// order, banked wakeups, suspend nesting, kernel-owned stacks, rotation and
// exit handlers run as frames before the thread ends.
#include <gtest/gtest.h>

#include "calls_harness.h"

using namespace calls_test;

namespace {

// Guest address that ReferThreadStatus fills in these tests. Word 0 is the state, and the tests
// also read the wait type at +36, the wait object at +40 and the banked wakeup count at +44. The
// record is 48 bytes long, and a later query overwrites it.
constexpr uint32_t kStatus = kData + 0x100;

// Tests drive the kernel in two ways. direct() makes one syscall as thread 1 and hands back its
// result, so threads it starts stay READY without running. The scheduling tests instead build a
// driver program, reset the harness onto it and compare the order of the event log after h.run().
struct ThreadCalls : ::testing::Test {
  Harness h;
  uint32_t idle = 0;
  void SetUp() override {
    idle = program({say("idle")});
    h.reset(program({stop()}));
  }
  // Writes a fresh creation record and passes it to CreateThread, returning the new id or a
  // negative error. The argument order differs from threadParam's, which takes stack and size
  // before priority. 0x11 and 0x22 are markers that ReferThreadStatus must give back in words 7
  // and 8.
  int32_t create(uint32_t entry, int32_t priority, uint32_t stack = 0, int32_t size = 0, uint32_t gp = 0) {
    threadParam(h, kThreadRecord, entry, stack, size, priority, gp, 0x11, 0x22);
    return direct(kCreateThread, {kThreadRecord});
  }
  // Returns word 0 of the status record: 2 is READY, 4 WAIT, 8 SUSPEND, 12 WAIT and SUSPEND
  // together, 16 DORMANT. The rest of the record stays at kStatus, so a caller can read further
  // words right after.
  uint32_t statusOf(int32_t id) {
    EXPECT_EQ(direct(kReferThreadStatus, {id, kStatus}), 0);
    return h.load32(kStatus);
  }
};

// Threads 1 (the caller), 2 (dormant) and 3 (ready) exist, so id 200 is missing. Arguments with
// two faults pin the order of the checks: ChangeThreadPriority(200, 0) answers -403 and not -407,
// so the priority range is checked before the id.
TEST_F(ThreadCalls, ErrorNumbersInTheKernelsCheckOrder) {
  const int32_t dormant = create(idle, 10);
  const int32_t started = create(idle, 10);
  // Once started, this thread is no longer dormant but neither runs, waits nor is suspended, which
  // is what the -414, -416 and -415 rows need.
  ASSERT_EQ(direct(kStartThread, {started, 0}), 0);
  expectDirectResults({
      {"DeleteThread(0)", kDeleteThread, {0}, -406},
      {"DeleteThread(main)", kDeleteThread, {1}, -406},
      {"DeleteThread(missing)", kDeleteThread, {200}, -407},
      {"DeleteThread(ready)", kDeleteThread, {started}, -414},
      {"StartThread(missing)", kStartThread, {200, 0}, -407},
      {"StartThread(ready)", kStartThread, {started, 0}, -414},
      {"TerminateThread(0)", kTerminateThread, {0}, -406},
      {"TerminateThread(self)", kTerminateThread, {1}, -406},
      {"TerminateThread(missing)", kTerminateThread, {200}, -407},
      {"TerminateThread(dormant)", kTerminateThread, {dormant}, -413},
      {"ChangeThreadPriority(missing, 0)", kChangeThreadPriority, {200, 0}, -403},
      {"ChangeThreadPriority(missing, 128)", kChangeThreadPriority, {200, 128}, -403},
      {"ChangeThreadPriority(missing, 5)", kChangeThreadPriority, {200, 5}, -407},
      {"RotateThreadReadyQueue(128)", kRotateThreadReadyQueue, {128}, -403},
      {"RotateThreadReadyQueue(-1)", kRotateThreadReadyQueue, {-1}, -403},
      {"ReleaseWaitThread(0)", kReleaseWaitThread, {0}, -406},
      {"ReleaseWaitThread(missing)", kReleaseWaitThread, {200}, -407},
      {"ReleaseWaitThread(ready)", kReleaseWaitThread, {started}, -416},
      {"WakeupThread(0)", kWakeupThread, {0}, -406},
      {"WakeupThread(self)", kWakeupThread, {1}, -406},
      {"WakeupThread(missing)", kWakeupThread, {200}, -407},
      {"WakeupThread(dormant)", kWakeupThread, {dormant}, -413},
      {"CancelWakeupThread(missing)", kCancelWakeupThread, {200}, -407},
      {"iCancelWakeupThread(0)", kiCancelWakeupThread, {0}, -406},
      {"SuspendThread(missing)", kSuspendThread, {200}, -407},
      {"SuspendThread(dormant)", kSuspendThread, {dormant}, -413},
      {"ResumeThread(0)", kResumeThread, {0}, -406},
      {"ResumeThread(missing)", kResumeThread, {200}, -407},
      {"ResumeThread(not suspended)", kResumeThread, {started}, -415},
      {"ReferThreadStatus(missing)", kReferThreadStatus, {200, kStatus}, -407},
      {"ReferThreadStatus(odd record)", kReferThreadStatus, {started, kStatus + 2}, -1},
  });
}

// The record is nine words, 36 bytes, and must lie wholly in guest memory. At 0x70003FDC it ends
// exactly at 0x70004000 and is accepted; four bytes further it is refused. At 0x3FFFFE0 it would
// end at 0x4000004, four bytes too far.
TEST_F(ThreadCalls, CreateThreadChecksItsRecordAndPriority) {
  struct Case {
    const char* what;
    uint32_t address;
    int32_t priority;
    int32_t stackSize;
    bool accepted;
    // The error expected when the case is not accepted; accepted cases leave it at 0, and it is
    // not compared.
    int32_t refusal;
  };
  const Case cases[] = {
      {"record at 0", 0, 10, 0, false, -1},
      {"misaligned record", kData + 2, 10, 0, false, -1},
      {"record past the end of RAM", 0x3FF'FFE0, 10, 0, false, -1},
      {"record ending at the scratchpad's end", 0x7000'3FDC, 10, 0, true, 0},
      {"record 4 bytes further", 0x7000'3FE0, 10, 0, false, -1},
      {"priority 0", kData, 0, 0, false, -403},
      {"priority 128", kData, 128, 0, false, -403},
      {"negative stack size", kData, 10, -16, false, -1},
      {"KSEG0 record", 0x8000'0000u + kData, 10, 0, true, 0},
  };
  for (const Case& c : cases) {
    // Null and misaligned addresses are left unwritten, and an empty span skips records that do
    // not fit, so the test itself does not write out of bounds. CreateThread is still called for
    // those addresses.
    if (c.address != 0 && c.address % 4 == 0) {
      GuestSpan span = h.runtime.memory.guestSpan(c.address, 36);
      if (span) {
        // Word 1 is the entry, word 3 the stack size and word 5 the priority. The entry is valid
        // in every record written, so a refusal comes from the field or address under test.
        const uint32_t words[9] = {0, idle, 0, static_cast<uint32_t>(c.stackSize), 0, static_cast<uint32_t>(c.priority),
                                   0, 0,    0};
        std::memcpy(span.data, words, sizeof words);
      }
    }
    const int32_t result = direct(kCreateThread, {c.address});
    // Accepted cases get whichever id is next, so the check is for 2 or more, id 1 being the
    // calling thread.
    if (c.accepted)
      EXPECT_GE(result, 2) << c.what;
    else
      EXPECT_EQ(result, c.refusal) << c.what;
  }
}

TEST_F(ThreadCalls, IdsRunFromTwoTo255ThenWrapAndFailWhenAllAreTaken) {
  EXPECT_EQ(create(idle, 10), 2);
  // An ASSERT, since one wrong id would shift all the later ones and fill the output with
  // failures.
  for (int32_t id = 3; id <= 255; ++id) ASSERT_EQ(create(idle, 10), id);
  // Ids 2 to 255 and the main thread's 1 are now all taken, so the next creation answers -1 and
  // does not reuse a live id.
  EXPECT_EQ(create(idle, 10), -1);
  EXPECT_EQ(direct(kDeleteThread, {7}), 0);
  // With 7 the one free id, the search has to wrap past 255 and step over 2 to 6 to find it.
  EXPECT_EQ(create(idle, 10), 7);
}

TEST_F(ThreadCalls, StartThreadSetsTheContextAndKeepsADormantPriorityChange) {
  const int32_t id = create(idle, 10, 0x180'0000, 0x1000, 0x55'0000);
  // The thread was created at 10 and has not started yet. StartThread must leave the 30 in place
  // and not go back to the creation priority.
  ASSERT_EQ(direct(kChangeThreadPriority, {id, 30}), 0);
  ASSERT_EQ(direct(kStartThread, {id, 0x8000'0000u}), 0);
  const EeThread& thread = h.kernel.threads.at(id);
  // The 32-bit argument is sign-extended into the 64-bit register: bit 31 of 0x80000000 is set, so
  // the upper word becomes all ones. The upper half of the 128-bit register is zero.
  EXPECT_EQ(thread.context.gpr[kRegA0].u64[0], 0xFFFF'FFFF'8000'0000ull);
  EXPECT_EQ(thread.context.gpr[kRegA0].u64[1], 0u);
  EXPECT_EQ(thread.context.pc, idle);
  // The stack grows down, so sp starts at the end of the area: 0x1800000 + 0x1000 = 0x1801000.
  EXPECT_EQ(thread.context.gpr[kRegSp].u32[0], 0x180'1000u);
  EXPECT_EQ(thread.context.gpr[kRegGp].u32[0], 0x55'0000u);
  EXPECT_EQ(thread.context.gpr[kRegRa].u64[0], 0u);
  EXPECT_EQ(thread.currentPriority, 30);
  EXPECT_EQ(statusOf(id), 2u);  // READY

  // No stack and no size: the caller's sp and gp.
  const int32_t bare = create(idle, 10);
  ASSERT_EQ(direct(kStartThread, {bare, 1}), 0);
  // These are the values thread 1 holds in the harness, so a thread created without a stack or gp
  // inherits them from whoever calls StartThread.
  EXPECT_EQ(h.kernel.threads.at(bare).context.gpr[kRegSp].u32[0], 0x1E0'0000u);
  EXPECT_EQ(h.kernel.threads.at(bare).context.gpr[kRegGp].u32[0], 0x12'3450u);

  // An entry without a translated function is refused.
  const int32_t nowhere = create(kNoFunction, 10);
  EXPECT_EQ(direct(kStartThread, {nowhere, 0}), -1);
  // The refused start leaves the thread DORMANT (16), not half started.
  EXPECT_EQ(statusOf(nowhere), 16u);
}

// A size with a null stack address makes StartThread allocate the stack, and ownsStack records
// that the kernel must free it. Each start takes a block and each termination gives it back, so
// the test goes through three rounds and deletes the thread after the last.
TEST_F(ThreadCalls, KernelOwnedStacksAreTakenFromTheHeapAndFreedAgain) {
  const int32_t id = create(idle, 10, 0, 0x1000);
  ASSERT_EQ(direct(kStartThread, {id, 0}), 0);
  const uint32_t first = h.kernel.threads.at(id).stack;
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first % 16, 0u);
  EXPECT_TRUE(h.kernel.threads.at(id).ownsStack);
  // The top of the block is rounded down to 16 bytes, the alignment sp needs for quadword stores.
  EXPECT_EQ(h.kernel.threads.at(id).context.gpr[kRegSp].u32[0], (first + 0x1000) & ~0xFu);
  // Looks for a heap block that begins at the address and is not free. If no block begins there
  // any more, the answer is false as well, so the check does not depend on how the heap lists
  // freed space.
  auto inUse = [&](uint32_t address) {
    for (const GuestHeapBlock& block : h.runtime.guestHeapBlocks())
      if (block.address == address) return !block.free;
    return false;
  };
  EXPECT_TRUE(inUse(first));
  ASSERT_EQ(direct(kTerminateThread, {id}), 0);
  // Clearing the address along with the ownership flag matters: a stale pointer would look like a
  // stack supplied by the game on the next start.
  EXPECT_EQ(h.kernel.threads.at(id).stack, 0u);
  EXPECT_FALSE(h.kernel.threads.at(id).ownsStack);
  EXPECT_FALSE(inUse(first));
  ASSERT_EQ(direct(kStartThread, {id, 0}), 0);
  const uint32_t second = h.kernel.threads.at(id).stack;
  // The second address is not compared with the first, because the heap may hand out the same
  // block again.
  EXPECT_NE(second, 0u);
  EXPECT_TRUE(inUse(second));
  ASSERT_EQ(direct(kTerminateThread, {id}), 0);
  ASSERT_EQ(direct(kStartThread, {id, 0}), 0);
  const uint32_t third = h.kernel.threads.at(id).stack;
  ASSERT_EQ(direct(kTerminateThread, {id}), 0);
  ASSERT_EQ(direct(kDeleteThread, {id}), 0);
  EXPECT_FALSE(inUse(third));

  // A stack the game supplied is never freed.
  const int32_t own = create(idle, 10, 0x180'0000, 0x1000);
  ASSERT_EQ(direct(kStartThread, {own, 0}), 0);
  ASSERT_EQ(direct(kTerminateThread, {own}), 0);
  // The supplied address also stays in the thread record, ready for another start.
  EXPECT_EQ(h.kernel.threads.at(own).stack, 0x180'0000u);
}

TEST_F(ThreadCalls, BankedWakeupsAreCountedAndCancelled) {
  const int32_t id = create(idle, 10);
  ASSERT_EQ(direct(kStartThread, {id, 0}), 0);
  EXPECT_EQ(direct(kWakeupThread, {id}), 0);
  EXPECT_EQ(direct(kWakeupThread, {id}), 0);
  EXPECT_EQ(statusOf(id), 2u);
  // Reads the record that statusOf filled on the line before. The thread is READY and not asleep,
  // so both wakeups were counted.
  EXPECT_EQ(h.load32(kStatus + 44), 2u);
  // The call answers the count it clears: 2 the first time, then 0.
  EXPECT_EQ(direct(kCancelWakeupThread, {id}), 2);
  EXPECT_EQ(direct(kCancelWakeupThread, {id}), 0);
}

// The sleeper at 10 does not run before the driver drops to 20, so both wakeups arrive before its
// first SleepThread. Two sleeps use them up and return 0 at once; the third finds none and blocks,
// which lets the driver go on.
TEST_F(ThreadCalls, SleepUsesBankedWakeupsThenBlocksUntilWoken) {
  const uint32_t sleeper =
      program({sc("s1", kSleepThread), sc("s2", kSleepThread), say("sleeping"), sc("s3", kSleepThread), say("woken")});
  const uint32_t driver = program({
      createThread("t", sleeper, 10),
      sc("start", kStartThread, {V("t"), 0}),
      sc("w1", kWakeupThread, {V("t")}),
      sc("w2", kWakeupThread, {V("t")}),
      sc("lower", kChangeThreadPriority, {0, 20}),  // the sleeper runs now
      act([this](R5900Context*) { h.store32(kStatus, 0xDEAD); }),
      sc("refer", kReferThreadStatus, {V("t"), kStatus}),
      act([this](R5900Context*) {
        // Expected is WAIT (4) with wait type 1 for sleep and object 0, as a sleeping thread waits
        // on no kernel object.
        note("status=" + std::to_string(h.load32(kStatus)) + " wait=" + std::to_string(h.load32(kStatus + 36)) +
             " object=" + std::to_string(h.load32(kStatus + 40)));
      }),
      sc("wake", kWakeupThread, {V("t")}),
      say("driver again"),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  ASSERT_FALSE(h.error);
  // A syscall is logged when it returns, so a call that hands over the processor appears after
  // what it let run. "lower=0" follows "sleeping", and "wake=0" follows "woken", because the woken
  // sleeper at 10 preempts the driver at 20.
  const std::vector<std::string> expected = {"t=2",  "start=0",  "w1=0",    "w2=0",        "s1=0",
                                             "s2=0", "sleeping", "lower=0", "refer=0",     "status=4 wait=1 object=0",
                                             "s3=0", "woken",    "wake=0",  "driver again"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(ThreadCalls, SuspendNestsAndResumeRestoresTheWait) {
  const uint32_t sleeper = program({sc("s", kSleepThread), say("woken")});
  // Makes a step that logs the state word left by the refer before it. The label is captured by
  // value because the step runs later, inside h.run().
  auto status = [this](const std::string& label) {
    return Steps{[this, label](R5900Context*) { note(label + ":" + std::to_string(h.load32(kStatus))); }};
  };
  const uint32_t driver = program({
      createThread("t", sleeper, 10),
      sc("start", kStartThread, {V("t"), 0}),
      sc("lower", kChangeThreadPriority, {0, 20}),
      sc("sus1", kSuspendThread, {V("t")}),
      sc("sus2", kSuspendThread, {V("t")}),
      sc("r", kReferThreadStatus, {V("t"), kStatus}),
      status("after two"),
      sc("res1", kResumeThread, {V("t")}),
      sc("r", kReferThreadStatus, {V("t"), kStatus}),
      status("after one resume"),
      sc("wake", kWakeupThread, {V("t")}),  // released into SUSPEND
      sc("r", kReferThreadStatus, {V("t"), kStatus}),
      status("woken while suspended"),
      sc("res2", kResumeThread, {V("t")}),  // READY at 10: runs now
      say("driver again"),
      sc("res3", kResumeThread, {V("t")}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // Two suspends on a sleeping thread give 4 + 8 = 12, and one resume leaves it at 12 because
  // suspends are counted. The wakeup ends the wait but not the suspension, giving 8. The second
  // resume lets the sleeper run to its end before "res2=0" is logged, and a third finds nothing
  // suspended: -415.
  const std::vector<std::string> expected = {"t=2",
                                             "start=0",
                                             "lower=0",
                                             "sus1=0",
                                             "sus2=0",
                                             "r=0",
                                             "after two:12",
                                             "res1=0",
                                             "r=0",
                                             "after one resume:12",
                                             "wake=0",
                                             "r=0",
                                             "woken while suspended:8",
                                             "s=0",
                                             "woken",
                                             "res2=0",
                                             "driver again",
                                             "res3=-415"};
  EXPECT_EQ(eventLog(), expected);
}

// The released call returns the error to the waiter, while the releasing thread gets 0. At 10 the
// sleeper preempts the driver, so "s=-418" is logged before "release=0".
TEST_F(ThreadCalls, ReleaseWaitThreadEndsAnyWaitWith418) {
  const uint32_t sleeper = program({sc("s", kSleepThread)});
  const uint32_t driver = program({
      createThread("t", sleeper, 10),
      sc("start", kStartThread, {V("t"), 0}),
      sc("lower", kChangeThreadPriority, {0, 20}),
      sc("release", kReleaseWaitThread, {V("t")}),
      sc("again", kReleaseWaitThread, {V("t")}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // The sleeper resumes with -418, ends (DORMANT), and is no longer waiting.
  const std::vector<std::string> expected = {"t=2", "start=0", "lower=0", "s=-418", "release=0", "again=-416"};
  EXPECT_EQ(eventLog(), expected);
}

// Priority 0 stands for the caller's own queue. With a and b both at 10, a rotates after A1 and b
// runs B1; b rotates and a comes back with "ra=0", finishes, and b follows. The driver at 20 waits
// until both have ended.
TEST_F(ThreadCalls, RotateMovesTheRunningThreadToTheBackOfItsQueue) {
  const uint32_t a = program({say("A1"), sc("ra", kRotateThreadReadyQueue, {0}), say("A2")});
  const uint32_t b = program({say("B1"), sc("rb", kRotateThreadReadyQueue, {0}), say("B2")});
  const uint32_t driver = program({
      createThread("a", a, 10),
      createThread("b", b, 10),
      sc("sa", kStartThread, {V("a"), 0}),
      sc("sb", kStartThread, {V("b"), 0}),
      sc("lower", kChangeThreadPriority, {0, 20}),
      say("driver again"),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  const std::vector<std::string> expected = {"a=2",  "b=3", "sa=0", "sb=0", "A1",      "B1",
                                             "ra=0", "A2",  "rb=0", "B2",   "lower=0", "driver again"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(ThreadCalls, ExitHandlersRunInRegistrationOrderSkippingFunctionZero) {
  // Builds a handler that logs its argument and the number of frames on the running thread. The
  // name is captured by value since the builder's parameter is gone by the time the handler runs.
  auto handler = [](const std::string& name) {
    return program({act([name](R5900Context* ctx) {
      // Goes through current() for the harness because this lambda does not capture the fixture.
      note(name + " a0=" + std::to_string(ctx->gpr[kRegA0].s32[0]) +
           " frames=" + std::to_string(current()->kernel.threads.at(current()->kernel.currentThreadId).frames.size()));
    })});
  };
  const uint32_t first = handler("first");
  const uint32_t third = handler("third");
  // Registering function 0 fails with -1. An address without a translated function is accepted
  // with 0, yet the exit passes over it, so 11 and 33 are the two arguments that appear.
  const uint32_t worker = program({
      byName("reg1", ps2_syscalls::RegisterExitHandler, {first, 11}),
      byName("reg0", ps2_syscalls::RegisterExitHandler, {0, 22}),
      byName("reg3", ps2_syscalls::RegisterExitHandler, {third, 33}),
      byName("regNoFunction", ps2_syscalls::RegisterExitHandler, {kNoFunction, 44}),
      sc("exit", kExitThread),
      say("never"),
  });
  // A second thread that registers nothing: its exit must not run the handlers of the first.
  const uint32_t plain = program({say("plain"), sc("exit2", kExitThread), say("never")});
  const uint32_t driver = program({
      createThread("w", worker, 10, 0x800),
      sc("start", kStartThread, {V("w"), 0}),
      sc("lower", kChangeThreadPriority, {0, 20}),
      act([this](R5900Context*) {
        // Id 2 is the worker, the first thread the driver creates.
        const EeThread& t = h.kernel.threads.at(2);
        // The 5 is the kernel's internal enumeration value, not the 16 that ReferThreadStatus
        // reports. Unlike TerminateThread, ExitThread leaves a kernel-owned stack with the dormant
        // thread.
        note("status=" + std::to_string(static_cast<int>(t.status)) +
             " stackKept=" + std::to_string(t.stack != 0 && t.ownsStack));
      }),
      createThread("p", plain, 10),
      sc("pstart", kStartThread, {V("p"), 0}),
      say("after plain"),
      sc("restart", kStartThread, {V("w"), 0}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // Both handler frames are pushed before the first one runs, so "first" sees 2 and "third", after
  // the other has been popped, sees 1. "lower=0" comes after them because the handlers still run
  // as the worker, at its priority.
  const std::vector<std::string> expected = {"w=2",
                                             "start=0",
                                             "reg1=0",
                                             "reg0=-1",
                                             "reg3=0",
                                             "regNoFunction=0",
                                             "first a0=11 frames=2",
                                             "third a0=33 frames=1",
                                             "lower=0",
                                             "status=5 stackKept=1",
                                             "p=3",
                                             "plain",
                                             "pstart=0",
                                             "after plain",
                                             "reg1=0"};
  // The restarted worker registers again (its program runs from the start)
  // before the driver stops; only the prefix up to the restart is checked.
  ASSERT_GE(eventLog().size(), expected.size() - 1);
  // Compares the first 14 entries, up to "after plain"; the size check above keeps the iterators
  // within the log.
  EXPECT_EQ(std::vector<std::string>(eventLog().begin(), eventLog().begin() + 14),
            std::vector<std::string>(expected.begin(), expected.begin() + 14));
}

TEST_F(ThreadCalls, ExitDeleteThreadRemovesTheRecordAndFreesItsStack) {
  const uint32_t worker = program({sc("exit", kExitDeleteThread)});
  // Filled from inside the run while the worker is started but has not run; after its exit the
  // record that held the address is gone.
  uint32_t stack = 0;
  const uint32_t driver = program({
      createThread("w", worker, 10, 0x800),
      sc("start", kStartThread, {V("w"), 0}),
      act([this, &stack](R5900Context*) { stack = h.kernel.threads.at(2).stack; }),
      sc("lower", kChangeThreadPriority, {0, 20}),
      sc("refer", kReferThreadStatus, {2, kStatus}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  EXPECT_EQ(eventLog().back(), "refer=-407");
  // Without a real address the loop below would match no block and prove nothing.
  ASSERT_NE(stack, 0u);
  for (const GuestHeapBlock& block : h.runtime.guestHeapBlocks()) {
    // A list with no block at this address passes too; one that is still in use fails.
    if (block.address == stack) {
      EXPECT_TRUE(block.free);
    }
  }
}

TEST_F(ThreadCalls, InterruptWakeOfTheInterruptedThreadIsBankedAndReported) {
  // The interrupt handler runs as a frame on the driver, which it interrupted.
  const uint32_t isr = program({sc("iwake", kiWakeupThread, {1})});
  const uint32_t driver = program({
      sc("add", kAddIntcHandler, {5, isr, 0, 0}),
      act([this](R5900Context*) { eeRaiseInterrupt(h.kernel, kEeIntcList, 5); }),
      say("after interrupt"),
      sc("cancel", kCancelWakeupThread, {0}),
      stop(),
  });
  h.reset(driver);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(h.run());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // "iwake=0" comes before "after interrupt" because the handler runs before the driver's next
  // step. The cancel then finds the one wakeup that was banked.
  const std::vector<std::string> expected = {"add=1", "iwake=0", "after interrupt", "cancel=1"};
  EXPECT_EQ(eventLog(), expected);
  // The message is matched whole, with thread id, count and line end.
  EXPECT_NE(err.find("[ee:iwakeup] despertar del hilo interrumpido 1 contado (wakeupCount=1)\n"), std::string::npos);
}

TEST_F(ThreadCalls, InterruptWakeOfTheInterruptedThreadCanBeRefused) {
  // Set before the run so that the handler's call meets it; the last argument replaces a value
  // already in the environment.
  setenv("VELK_EE_IWAKEUP_PROPIO", "0", 1);
  const uint32_t isr = program({sc("iwake", kiWakeupThread, {1})});
  const uint32_t driver = program({
      sc("add", kAddIntcHandler, {5, isr, 0, 0}),
      act([this](R5900Context*) { eeRaiseInterrupt(h.kernel, kEeIntcList, 5); }),
      sc("cancel", kCancelWakeupThread, {0}),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // The refusal banks nothing, so the cancel answers 0 where the test above gets 1.
  const std::vector<std::string> expected = {"add=1", "iwake=-406", "cancel=0"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(ThreadCalls, ReferThreadStatusFillsTheWholeRecord) {
  const int32_t id = create(idle, 12, 0x180'0000, 0x2000, 0x77'0000);
  // A filler that none of the expected words equals, so a word the call leaves unwritten shows up
  // as 0xABABABAB.
  std::memset(h.ram + kStatus, 0xAB, 48);
  ASSERT_EQ(direct(kReferThreadStatus, {id, kStatus}), 0);
  // State, entry, stack, size, gp, initial and current priority, the two markers from create(),
  // then wait type, wait object and wakeup count. The thread has not started, so both priorities
  // are 12 and the last three words are 0.
  const uint32_t expected[12] = {16, idle, 0x180'0000, 0x2000, 0x77'0000, 12, 12, 0x11, 0x22, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(h.load32(kStatus + 4 * i), expected[i]) << i;
  EXPECT_EQ(direct(kGetThreadId), 1);
  EXPECT_EQ(directByName(ps2_syscalls::InitThread), 1);
}

}  // namespace

// The program's Exit (syscall 4) ends the calling thread as ExitThread does,
// exit handlers first; the run ends with it only when nothing of the guest
// could run again: no thread that runs or is ready, none in a wait the kernel
// ends by itself, nothing armed that runs guest code when its time comes.
TEST(ProgramExitCall, EndsTheRunOnlyWhenNothingCanRunAgain) {
  constexpr int32_t kExit = 4;
  constexpr int32_t kVblankStart = 2;
  struct Case {
    const char* what;
    std::function<Steps()> before;  // what thread 1 does before its Exit (steps made once the harness is up)
    // Whether Exit itself must request the runtime's stop. In the false cases the guest code that
    // still runs calls stop(), which ends h.run() without that request, so run() returns true
    // either way and isStopRequested() tells them apart.
    bool ends;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"nothing left", [] { return say("main"); }, true, {"main"}},
      {"an exit handler runs first, then nothing is left",
       [] { return byName("reg", ps2_syscalls::RegisterExitHandler, {program({say("handler")}), 1}); },
       true,
       {"reg=0", "handler"}},
      {"a thread asleep for good",
       [] {
         // Dropping to 20 lets the worker run and fall asleep before thread 1 exits. No thread is
         // left to wake it, so its wait cannot end.
         return chain({createThread("w", program({say("asleep"), sc("sleep", kSleepThread)}), 10, 0x800),
                       sc("start", kStartThread, {V("w"), 0}), sc("lower", kChangeThreadPriority, {0, 20})});
       },
       true,
       {"w=2", "start=0", "asleep", "lower=0"}},
      {"a vblank handler disabled",
       [] {
         // Adding the handler is enough to have it run, as the last case shows, so it has to be
         // disabled explicitly for the run to end.
         return chain({sc("add", kAddIntcHandler, {kVblankStart, program({say("vblank"), stop()}), 0, 0}),
                       sc("off", kDisableIntc, {kVblankStart})});
       },
       true,
       {"add=1", "off=0"}},
      {"a ready thread",
       [] {
         // The worker at 10 does not preempt thread 1, so it is still READY when Exit is called
         // and logs after it.
         return chain({createThread("w", program({say("worker"), stop()}), 10, 0x800),
                       sc("start", kStartThread, {V("w"), 0})});
       },
       false,
       {"w=2", "start=0", "worker"}},
      {"an alarm armed",
       [] { return sc("alarm", kSetAlarm, {1, program({say("alarm"), stop()}), 0}); },
       false,
       {"alarm=1", "alarm"}},
      {"a vblank handler enabled",
       [] { return sc("add", kAddIntcHandler, {kVblankStart, program({say("vblank"), stop()}), 0, 0}); },
       false,
       {"add=1", "vblank"}},
  };
  for (const Case& c : cases) {
    // A new harness for each case, made before c.before() because building the guest programs
    // needs one.
    Harness h;
    // Exit does not return, so neither an "exit=" entry nor "never" may reach the log.
    h.reset(program({c.before(), sc("exit", kExit, {5}), say("never")}));
    ASSERT_TRUE(h.run()) << c.what;
    EXPECT_EQ(h.runtime.isStopRequested(), c.ends) << c.what;
    EXPECT_EQ(eventLog(), c.log) << c.what;
    // Thread 1 keeps its record and becomes DORMANT whether or not the run ends.
    EXPECT_EQ(h.kernel.threads.at(1).status, EeThreadStatus::DORMANT) << c.what;
  }
}

// ExitThread (35) of the last thread ends the thread only: the run stays up
// (the bound stops it here; two seconds, so that a loaded machine has run the
// thread to its exit long before).
TEST(ProgramExitCall, ExitThreadOfTheLastThreadLeavesTheRunUp) {
  Harness h;
  h.reset(program({sc("exit", kExitThread), say("never")}));
  // False means the time limit passed without the run ending. Waiting it out is needed, since a
  // stop that must not come cannot be observed sooner.
  EXPECT_FALSE(h.run(std::chrono::milliseconds(2000)));
  EXPECT_FALSE(h.runtime.isStopRequested());
  EXPECT_EQ(h.kernel.threads.at(1).status, EeThreadStatus::DORMANT);
}

// A DMA end interrupt that the hardware model queued in the very step that
// makes the Exit call, so that no housekeeping delivers it first: the run
// goes on while delivering it may run guest code, and ends once what it ran
// has ended, or at once when it runs nothing.
TEST(ProgramExitCall, AnInterruptWaitingAtTheExitKeepsTheRunOnlyForWhatItRuns) {
  constexpr int32_t kExit = 4;
  constexpr int32_t kDisableDmac = 23;
  constexpr uint32_t kVif1Channel = 1;
  struct Case {
    const char* what;
    std::function<Steps()> before;  // what thread 1 does before the transfer ends
    // Runs well before the Exit step, which is where the interrupt gets queued.
    bool ends;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"no handler", [] { return say("main"); }, true, {"main"}},
      {"a handler that disables its channel",
       [] {
         // The handler must run once, and by disabling its channel it leaves nothing that could
         // run guest code, so the run ends after it and not before.
         return sc("add", kAddDmacHandler,
                   {kVif1Channel, program({say("dmac"), sc("off", kDisableDmac, {kVif1Channel})}), 0, 0});
       },
       true,
       {"add=1", "dmac", "off=0"}},
      {"a handler that stays enabled",
       [] {
         // The handler's own stop() ends h.run(), so the runtime's stop request must still be
         // unset.
         return sc("add", kAddDmacHandler, {kVif1Channel, program({say("dmac"), stop()}), 0, 0});
       },
       false,
       {"add=1", "dmac"}},
  };
  for (const Case& c : cases) {
    Harness h;
    Steps exit = sc("exit", kExit, {5});
    // Replaces the first step with one that queues the interrupt and then makes the original call,
    // both within a single step. The old step is copied into the capture before the assignment; a
    // reference would make the new step call itself.
    exit.front() = [call = exit.front()](R5900Context* ctx) {
      current()->runtime.memory.queueInterrupt(kVif1Channel);
      call(ctx);
    };
    h.reset(program({c.before(), exit, say("never")}));
    ASSERT_TRUE(h.run()) << c.what;
    EXPECT_EQ(h.runtime.isStopRequested(), c.ends) << c.what;
    EXPECT_EQ(eventLog(), c.log) << c.what;
    EXPECT_EQ(h.kernel.threads.at(1).status, EeThreadStatus::DORMANT) << c.what;
  }
}
