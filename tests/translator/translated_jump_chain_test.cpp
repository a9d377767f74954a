// Functions that J to each other's first address: the direct host calls are
// bounded, past the bound the J leaves through the scheduler, so a chain of
// millions of jumps runs on a bounded host stack.
#include "translated_run.h"

#include <gtest/gtest.h>

TEST(TranslatedJumpChain, MillionsOfMutualJumpsDoNotGrowTheHostStack) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  ASSERT_TRUE(run.exited) << run.error;
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.word(kResultBlock), 3'000'001u);
  EXPECT_GT(run.dispatches, 3'000'000u / 300u) << "the chain went back to the scheduler";
}
