// A blocking call three calls deep resumes behind its SYSCALL with the
// waker's answer in v0 and every caller's locals intact; a thread that
// returns from its entry function becomes dormant and the next ready thread
// runs.
#include "e2e_support.h"

#include "kernel/ee_kernel.h"

#include <vector>

namespace {

constexpr int32_t kDormant = 0x10;
constexpr int32_t kReady = 0x02;

int32_t code(int thread, int n) { return (thread << 4) | n; }

// level1(5) of blocking.c written out, with WaitSema answering `v`.
int32_t nestedResult(int32_t v) {
  const int32_t a = 5 * 3;
  const int32_t b = (a + 1) ^ 0x55;
  const int32_t r3 = b + v * 1000;
  const int32_t r2 = b * 2 + r3;
  return a + r2 * 7;
}

TEST(KernelE2eBlocking, StepsFollowPriorityAndWakes) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  // M main (0), W waiter (10), S signaller (20), C and D (30).
  const std::vector<int32_t> expected = {
      code(1, 1),  // main blocks on done
      code(2, 1),  // W runs, blocks three calls deep on work
      code(3, 1),  // S runs, signals work
      code(2, 2),  // W, higher than S, resumes at once and signals done
      code(1, 2),  // main preempts W, starts C and D, blocks again
      code(2, 3),  // W finishes: returns from its entry
      code(3, 2),  // S finishes
      code(4, 1),  // C, started first at 30, returns
      code(5, 1),  // D runs next, signals done
      code(1, 3),  // main wakes and returns
  };
  ASSERT_EQ(r[16], static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "step " << i;
}

TEST(KernelE2eBlocking, NestedWaitResumesWithTheWakersAnswer) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  const int32_t work = r[17];
  EXPECT_GE(work, 1);
  EXPECT_EQ(r[19], work) << "WaitSema answers the semaphore id";
  EXPECT_EQ(r[20], nestedResult(work)) << "every caller's locals survived the block";
  EXPECT_EQ(r[21], work) << "SignalSema answers the semaphore id";
}

TEST(KernelE2eBlocking, ReturnedThreadsAreDormant) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  EXPECT_EQ(r[22], 0x1234);
  EXPECT_EQ(r[23], 0x5678);
  EXPECT_EQ(r[24], kDormant) << "W";
  EXPECT_EQ(r[25], kDormant) << "S";
  EXPECT_EQ(r[26], kDormant) << "C";
  EXPECT_EQ(r[27], kEeErrorNotDormant) << "starting a running thread";
  EXPECT_EQ(r[28], kReady) << "D, preempted by main";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r[29 + i], 2 + i) << "thread ids count from 2";
}

}  // namespace
