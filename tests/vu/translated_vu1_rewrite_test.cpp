// A translated kit program rewrites one VU1 micro-program between starts by
// every route a game has into VU1 micro memory (MPG through a DMA chain, a
// normal transfer and the FIFO, 32- and 128-bit EE stores into the micro
// window; guest/vu1_rewrite.c) and reads back what each start stored. The
// block engine and generated code are on, as in a game, so a start that ran
// stale code would show the previous immediate.

#include "e2e_support.h"

#include <velkRuntime/core/ps2_runtime.h>

#include <gtest/gtest.h>

namespace {

TEST(TranslatedVu1Rewrite, EveryStartRunsTheCodeInPlace) {
  uint32_t starts = 0;
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [&](PS2Runtime& runtime) {
    ASSERT_TRUE(runtime.syncCoreSubsystems()) << "the VU1 callbacks installed";
    auto start = runtime.memory.vu1StartCallback;
    runtime.memory.vu1StartCallback = [&starts, start](uint32_t address, uint32_t top, uint32_t itop) {
      ++starts;
      if (start) start(address, top, itop);
    };
  });
  const auto& r = run.results;
  ASSERT_EQ(r[30], 0x600D'F00D) << "the program ran to its end";
  EXPECT_EQ(starts, 6u);
  const struct {
    int slot, value;
    const char* route;
  } rows[] = {
      {0, 5, "MPG and MSCAL in a DMA chain"},
      {1, 5, "the same MPG again"},
      {2, 6, "a 32-bit EE store into micro memory"},
      {3, 7, "MPG through the VIF1 FIFO"},
      {4, 8, "a 128-bit EE store into micro memory"},
      {5, 9, "MPG in a normal-mode transfer"},
  };
  for (const auto& row : rows) EXPECT_EQ(r[row.slot], row.value) << row.route;
}

}  // namespace
