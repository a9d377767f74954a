// Two threads of equal priority share the EE by time slices: each counts to
// the same total in a loop whose back-edge is a checkpoint, and neither runs
// to its end before the other has run.
#include "e2e_support.h"

#include "kernel/ee_kernel.h"

namespace {

constexpr int32_t kTotal = 200000;
// A back-edge costs 32 cycles, so one slice holds at most this many passes.
constexpr int32_t kPassesPerSlice = static_cast<int32_t>(kEeSliceCycles / 32);

// On a host clock that stands still, with fast-forward: the real-time
// catch-up would otherwise pull the cycle clock forward whenever the guest
// ran slower than real time (a loaded host), moving the slice ends against
// the guest's work from one run to the next; a slice could then end between
// the first thread's last pass and its reading of the other's count.
TEST(KernelE2eRotation, EqualPrioritiesRotateAtSliceEnds) {
  eeSetHostClock([] { return int64_t{5'000'000'000}; });
  eeSetFastForward(true);
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  eeSetFastForward(false);
  eeSetHostClock(nullptr);
  const auto& r = run.results;
  EXPECT_EQ(r[0], kTotal);
  EXPECT_EQ(r[1], kTotal);
  // The finishing positions are 0 and 1 in some order.
  ASSERT_TRUE((r[6] == 0 && r[7] == 1) || (r[6] == 1 && r[7] == 0)) << r[6] << " " << r[7];
  const int first = r[6] == 0 ? 0 : 1;
  const int second = 1 - first;
  // The first to finish needed at least kTotal / kPassesPerSlice slices, and
  // the other, ready all along at the same priority, ran between each two.
  EXPECT_GT(r[4 + first], 0) << "the other thread ran before the first finished";
  EXPECT_LT(r[4 + first], kTotal) << "the other thread had not finished";
  EXPECT_GE(r[2 + first], kTotal / kPassesPerSlice / 2) << "the threads took turns";
  EXPECT_GE(r[2 + second], 1);
  EXPECT_EQ(r[4 + second], kTotal) << "the second saw the first's whole count";
  // The main thread woke twice from its semaphore with the semaphore's id.
  EXPECT_GE(r[10], 1);
  EXPECT_EQ(r[8], r[10]);
  EXPECT_EQ(r[9], r[10]);
  EXPECT_GE(r[11], 2);
  EXPECT_EQ(r[12], r[11] + 1);
}

}  // namespace
