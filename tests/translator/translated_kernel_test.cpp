// SYSCALL entry and loop checkpoints through translated code on the EE
// kernel: a blocking WaitSema unwinds to the scheduler and resumes at the
// address after its SYSCALL without running it again; a loop that yields at
// its back-edge resumes at its head with every register as it was.
#include "translated_run.h"

#include <gtest/gtest.h>

namespace {

uint64_t slot(const TranslatedRun& run, unsigned index) {
  const uint32_t address = kResultBlock + 8 * index;
  return static_cast<uint64_t>(run.word(address)) | (static_cast<uint64_t>(run.word(address + 4)) << 32);
}

// The loop of kernel_calls.S written out: the delay slot runs every pass.
std::pair<uint64_t, uint64_t> loopOracle() {
  uint32_t t0 = 0, t1 = 1000, t3 = 0;
  for (;;) {
    t0 += t1;
    t3 ^= t0;
    t1 -= 1;
    const bool again = static_cast<int32_t>(t1) > 0;
    t3 += 7;
    if (!again) break;
  }
  return {t0, t3};
}

void expectResults(const TranslatedRun& run) {
  ASSERT_TRUE(run.exited) << run.error;
  EXPECT_EQ(run.exitCode, 21);
  // A WaitSema run again after its wakeup would take the next signal: the
  // counts would move on by one (and the spare signals read 99).
  EXPECT_EQ(slot(run, 0), 1u) << "first blocking call";
  EXPECT_EQ(slot(run, 1), 2u) << "second blocking call";
  const auto [sum, mixed] = loopOracle();
  EXPECT_EQ(slot(run, 2), sum);
  EXPECT_EQ(slot(run, 3), mixed);
  EXPECT_EQ(slot(run, 4), 0u) << "unknown syscall answers 0";
  EXPECT_EQ(slot(run, 5), 3u + 4u + 5u) << "blocking calls inside a loop";
  EXPECT_EQ(slot(run, 6), slot(run, 7)) << "WaitSema answers the semaphore's id";
  EXPECT_GT(slot(run, 7), 0u);
}

TEST(TranslatedKernelCalls, BlockingSyscallResumesBehindItself) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  expectResults(run);
  EXPECT_GE(run.checkpoints, 1000u) << "one checkpoint per back-edge";
  EXPECT_GE(run.cycles, 1000u * 32u) << "32 cycles per back-edge";
}

TEST(TranslatedKernelCalls, LoopYieldsAtItsCheckpointAndResumesAtItsHead) {
  TranslatedRunOptions options;
  options.yieldEvery = 5;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  expectResults(run);
  EXPECT_GE(run.dispatches, 1000u / 5u) << "each yield returns to the scheduler";
}

TEST(TranslatedKernelCalls, YieldingAtEveryCheckpointKeepsTheResults) {
  TranslatedRunOptions options;
  options.yieldEvery = 1;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  expectResults(run);
  EXPECT_GE(run.dispatches, 1000u);
}

TEST(TranslatedKernelCalls, BatchedCheckpointsAskTheKernelLessOften) {
  TranslatedRunOptions options;
  options.checkpointBatch = 1024;  // 32 back-edges per kernel checkpoint
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  expectResults(run);
  EXPECT_LT(run.checkpoints, 200u);
  const TranslatedRun single = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_GE(single.checkpoints, 1000u);
}

}  // namespace
