// Semaphore ping-pong between two threads of equal priority, and the
// semaphore's count limits.
#include "e2e_support.h"

#include "kernel/ee_kernel.h"

namespace {

constexpr int kRounds = 5;

// Each turn leaves thread << 4 | round in the next slot, so B's turn in round 3 is 0x23 in r[7].
TEST(KernelE2ePingPong, TurnsAlternate) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  ASSERT_EQ(r[10], 2 * kRounds);
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(r[2 * i], (1 << 4) | i) << "A's turn " << i;
    EXPECT_EQ(r[2 * i + 1], (2 << 4) | i) << "B's turn " << i;
  }
  const int32_t ping = r[13], pong = r[14];
  EXPECT_GE(ping, 1);
  EXPECT_EQ(pong, ping + 1);
  // These slots hold sums over all rounds: with ids 1 and 2, A's is 10 and B's is 5.
  EXPECT_EQ(r[11], kRounds * pong) << "A's waits answer the pong id";
  EXPECT_EQ(r[12], kRounds * ping) << "B's waits answer the ping id";
}

// The rows trace a semaphore whose maximum is 1: a refused signal leaves the count at 1, one poll
// takes it, the next finds zero, and after another accepted and another refused signal the count
// is 1 again.
TEST(KernelE2ePingPong, CountStaysWithinItsLimits) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  const int32_t id = r[27];
  EXPECT_GE(id, 1);
  const struct {
    int index;
    int32_t expected;
    const char* what;
  } rows[] = {
      {20, kEeErrorSemaOverflow, "signal at the maximum"},
      {21, id, "poll takes the count"},
      {22, kEeErrorSemaZero, "poll at zero"},
      {23, id, "signal below the maximum"},
      {24, kEeErrorSemaOverflow, "signal at the maximum again"},
      {25, 0, "status"},
      {26, 1, "count"},
      {28, kEeErrorUnknownSemaphore, "wait on a deleted semaphore"},
  };
  for (const auto& row : rows) EXPECT_EQ(r[row.index], row.expected) << row.what;
}

}  // namespace
