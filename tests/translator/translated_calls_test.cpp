// Control flow through translated code: recursion, function pointers, a
// switch jump table, loops and string work, from a normal and a stripped ELF.
// The oracle is the same C compiled for the host.
#include "translated_run.h"

#include "core/guest_branch.h"

#include <gtest/gtest.h>

extern "C" void kernel_calls(uint32_t* out);

namespace {

std::vector<uint32_t> nativeResults() {
  std::vector<uint32_t> out(8, 0);
  kernel_calls(out.data());
  return out;
}

TEST(TranslatedCalls, MatchesNativeOracle) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.words(kResultBlock, 8), nativeResults());
}

TEST(TranslatedCalls, SameResultsWhenTheKernelYieldsOften) {
  TranslatedRunOptions options;
  options.yieldEvery = 3;  // every third checkpoint hands the thread back
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.words(kResultBlock, 8), nativeResults());
  EXPECT_GT(run.dispatches, 100u);  // the scheduler resumed functions through their resume points
}

TEST(TranslatedCalls, BatchedCheckpointsGiveTheSameResults) {
  TranslatedRunOptions options;
  options.checkpointBatch = kDefaultGuestCheckpointBatch;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  EXPECT_EQ(run.words(kResultBlock, 8), nativeResults());
}

}  // namespace
