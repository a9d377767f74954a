// Loops whose checkpoints and calls write back only the registers the loop
// writes: registers set before a loop and only read in it, registers the loop
// never names (read and changed by a function it calls), a register the called
// function changes and the loop reads, FPU registers, a runtime memory access
// and a delay slot, run with checkpoints reaching the
// kernel at every back-edge and with the thread given back to the scheduler
// every n-th checkpoint (each yield resumes at the loop head).
#include "translated_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

struct RegionCase {
  int32_t checkpointBatch;
  uint64_t yieldEvery;
};

class TranslatedRegions : public ::testing::TestWithParam<RegionCase> {};

TEST_P(TranslatedRegions, RegistersKeepTheirValuesAcrossCheckpointsCallsAndYields) {
  TranslatedRunOptions options;
  options.checkpointBatch = GetParam().checkpointBatch;
  options.yieldEvery = GetParam().yieldEvery;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  ASSERT_TRUE(run.exited) << run.error;
  EXPECT_EQ(run.exitCode, 0);
  // The loop runs 101 times: the count-down in the delay slot also runs when
  // the branch on s0 == 0 falls through.
  constexpr uint32_t passes = 101;
  const std::vector<uint32_t> r = run.words(kResultBlock, 12);
  EXPECT_EQ(r[0], 0xFFFF'FFFFu) << "s0";
  EXPECT_EQ(r[1], passes * (0x1111u + 5u)) << "s1";
  EXPECT_EQ(r[2], 0x1111u) << "t0, read in the loop";
  EXPECT_EQ(r[3], 0x2222u) << "t1, not named in the loop";
  EXPECT_EQ(r[4], 0x3333u + passes) << "t2, changed only by the called function";
  EXPECT_EQ(r[5], passes * 0x2222u) << "a3, the called function's sum of t1";
  EXPECT_EQ(r[6], std::bit_cast<uint32_t>(0.5f * passes)) << "f1";
  EXPECT_EQ(r[7], std::bit_cast<uint32_t>(0.5f)) << "f2, read in the loop";
  EXPECT_EQ(r[8], std::bit_cast<uint32_t>(2.0f)) << "f3, not named in the loop";
  EXPECT_EQ(r[9], 5u) << "v0, loaded from the scratchpad";
  EXPECT_EQ(r[10], passes * 6u) << "s2, the inner loop's sum";
  EXPECT_EQ(r[11], passes * (passes + 1) / 2) << "s6, the sum of v1 as the called function leaves it";
}

INSTANTIATE_TEST_SUITE_P(Batches, TranslatedRegions,
                         ::testing::Values(RegionCase{0, 0}, RegionCase{0, 1}, RegionCase{0, 2}, RegionCase{0, 7},
                                           RegionCase{1024, 0}, RegionCase{64, 3}));

}  // namespace
