// The published kernel snapshot: what it holds, its order, and a consistent
// copy read from another host thread while the kernel changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "calls_harness.h"

using namespace calls_test;

namespace {

constexpr uint32_t kRecord = kData;

TEST(Snapshot, EmptyBeforeTheKernelsFirstUse) {
  Harness h;
  const EeKernelSnapshot snapshot = eeCopySnapshot(h.kernel);
  EXPECT_EQ(snapshot.sequence, 0u);
  EXPECT_TRUE(snapshot.threads.empty());
  EXPECT_TRUE(snapshot.semaphores.empty());
  EXPECT_TRUE(snapshot.eventFlags.empty());
}

TEST(Snapshot, RowsFollowTheRecords) {
  Harness h;
  h.reset(program({stop()}));
  const uint64_t afterReset = eeCopySnapshot(h.kernel).sequence;
  EXPECT_GE(afterReset, 1u);
  h.storeWords(kRecord, {0, 4, 1, 0, 0, 0});
  const int32_t sema = direct(kCreateSema, {kRecord});
  EXPECT_GT(eeCopySnapshot(h.kernel).sequence, afterReset);
  h.storeWords(kRecord + 0x40, {0x2, 0, 0x30});
  const int32_t flag = direct(kCreateEventFlag, {kRecord + 0x40});

  // Threads 5 then 3: listed 3 before 5; thread 5 waits on the semaphore.
  h.kernel.nextThreadId = 5;
  threadParam(h, kRecord + 0x80, kStepBase, 0x180'0000, 0x1000, 20, 0x44'0000);
  ASSERT_EQ(direct(kCreateThread, {kRecord + 0x80}), 5);
  h.kernel.nextThreadId = 3;
  ASSERT_EQ(direct(kCreateThread, {kRecord + 0x80}), 3);
  EeThread& five = h.kernel.threads.at(5);
  five.status = EeThreadStatus::WAIT;
  five.wait.type = EeWaitType::SEMA;
  five.wait.payload = EeSemaphoreWait{sema};
  h.kernel.semaphores.at(sema).waiters.push_back(5);
  five.suspendCount = 2;
  five.wakeupCount = 1;
  EeThread& three = h.kernel.threads.at(3);
  three.status = EeThreadStatus::WAIT;
  three.wait.type = EeWaitType::SLEEP;
  // Two frames on thread 3: the top one is shown.
  for (uint32_t pc : {0x20'0000u, 0x30'0000u}) {
    EeInvocation frame;
    frame.context = eeFreshContext();
    frame.context.pc = pc;
    frame.context.gpr[kRegRa].u64[0] = pc + 8;
    frame.context.gpr[kRegSp].u64[0] = pc + 0x100;
    frame.context.gpr[kRegGp].u64[0] = pc + 0x200;
    three.frames.push_back(frame);
  }
  eeInterruptThread(h.kernel);  // a pseudo-thread, never listed
  eePublishSnapshot(h.kernel);

  const EeKernelSnapshot s = eeCopySnapshot(h.kernel);
  std::vector<int32_t> ids;
  for (const EeThreadRow& row : s.threads) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 5}));
  const EeThreadRow& r3 = s.threads[1];
  EXPECT_EQ(r3.pc, 0x30'0000u);
  EXPECT_EQ(r3.ra, 0x30'0008u);
  EXPECT_EQ(r3.sp, 0x30'0100u);
  EXPECT_EQ(r3.contextGp, 0x30'0200u);
  EXPECT_EQ(r3.frameCount, 2u);
  EXPECT_EQ(r3.waitType, EeWaitType::SLEEP);
  EXPECT_EQ(r3.waitId, 0);
  const EeThreadRow& r5 = s.threads[2];
  EXPECT_EQ(r5.status, EeThreadStatus::WAIT);
  EXPECT_EQ(r5.waitType, EeWaitType::SEMA);
  EXPECT_EQ(r5.waitId, sema);
  EXPECT_EQ(r5.entry, kStepBase);
  EXPECT_EQ(r5.stack, 0x180'0000u);
  EXPECT_EQ(r5.stackSize, 0x1000);
  EXPECT_EQ(r5.gp, 0x44'0000u);
  EXPECT_EQ(r5.initialPriority, 20);
  EXPECT_EQ(r5.currentPriority, 20);
  EXPECT_EQ(r5.suspendCount, 2);
  EXPECT_EQ(r5.wakeupCount, 1);
  EXPECT_EQ(r5.frameCount, 0u);
  ASSERT_EQ(s.semaphores.size(), 1u);
  EXPECT_EQ(s.semaphores[0].id, sema);
  EXPECT_EQ(s.semaphores[0].count, 1);
  EXPECT_EQ(s.semaphores[0].maxCount, 4);
  EXPECT_EQ(s.semaphores[0].waiters, 1u);
  ASSERT_EQ(s.eventFlags.size(), 1u);
  EXPECT_EQ(s.eventFlags[0].id, flag);
  EXPECT_EQ(s.eventFlags[0].bits, 0x30u);
  EXPECT_EQ(s.eventFlags[0].initialBits, 0x30u);
  EXPECT_EQ(s.eventFlags[0].attr, 0x2u);
  EXPECT_EQ(s.eventFlags[0].waiters, 0u);
  EXPECT_EQ(s.currentThreadId, 1);
  EXPECT_EQ(s.cycleClock, h.kernel.cycleClock);
  EXPECT_EQ(s.sliceEnd, h.kernel.sliceEnd);
  EXPECT_EQ(s.nextEvent, h.kernel.nextEventCycle.load());
  EXPECT_NE(s.nextEvent, 0u);  // the first vblank

  // After both frames end the base context shows again.
  three.frames.clear();
  three.context.pc = 0x40'0000;
  eePublishSnapshot(h.kernel);
  EXPECT_EQ(eeCopySnapshot(h.kernel).threads[1].pc, 0x40'0000u);
}

TEST(Snapshot, AnotherThreadReadsConsistentCopies) {
  Harness h;
  // The game thread creates semaphores one by one, each with count = its
  // number of predecessors, and deletes them again; every published copy
  // must show a prefix of that sequence in ascending order. The game thread
  // starts only once the reader has taken its first copy, so the two run
  // side by side however the host schedules them.
  std::atomic<bool> done{false};
  std::atomic<uint64_t> copies{0};
  std::atomic<bool> consistent{true};
  const uint32_t driver = program({
      act([&h, &copies](R5900Context* ctx) {
        while (copies.load() == 0) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
          h.storeWords(kRecord, {0, 1000, static_cast<uint32_t>(i % 50), 0, 0, 0});
          ctx->gpr[kRegA0].s64[0] = static_cast<int32_t>(kRecord);
          h.runtime.executeSyscall(h.ram, ctx, kCreateSema);
          if (i % 50 == 49)
            for (int32_t id = i - 48; id <= i + 1; ++id) {
              ctx->gpr[kRegA0].s64[0] = id;
              h.runtime.executeSyscall(h.ram, ctx, kDeleteSema);
            }
        }
      }),
      stop(),
  });
  h.reset(driver);
  std::thread reader([&] {
    uint64_t last = 0;
    while (!done.load()) {
      const EeKernelSnapshot s = eeCopySnapshot(h.kernel);
      if (s.sequence < last) consistent.store(false);
      last = s.sequence;
      for (size_t i = 0; i < s.semaphores.size(); ++i) {
        const EeSemaphoreRow& row = s.semaphores[i];
        if (i > 0 && row.id != s.semaphores[i - 1].id + 1) consistent.store(false);
        if (row.count != (row.id - 1) % 50) consistent.store(false);
      }
      for (const EeThreadRow& row : s.threads)
        if (row.id < 0) consistent.store(false);
      copies.fetch_add(1);
    }
  });
  const bool stopped = h.run();
  done.store(true);
  reader.join();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(consistent.load());
  EXPECT_GT(copies.load(), 0u);
  EXPECT_TRUE(eeCopySnapshot(h.kernel).semaphores.empty());
}

}  // namespace
