// The steady clock and the frame pacer: ordering properties only (no speed).
#include "host/host.h"

#include <gtest/gtest.h>

namespace velk::host {
namespace {

TEST(SteadyClock, NeverGoesBackAndSecondsMatchNanoseconds) {
  std::int64_t previous = steadyNanoseconds();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t now = steadyNanoseconds();
    ASSERT_GE(now, previous);
    previous = now;
  }
  const std::int64_t before = steadyNanoseconds();
  const double seconds = steadySeconds();
  const std::int64_t after = steadyNanoseconds();
  EXPECT_GE(seconds, static_cast<double>(before) * 1e-9 - 1e-6);
  EXPECT_LE(seconds, static_cast<double>(after) * 1e-9 + 1e-6);
}

TEST(SteadyClock, SleepUntilDoesNotReturnEarly) {
  const std::int64_t deadline = steadyNanoseconds() + 2'000'000;
  sleepUntilNanoseconds(deadline);
  EXPECT_GE(steadyNanoseconds(), deadline);
  // A deadline in the past returns at once (no hang).
  sleepUntilNanoseconds(0);
}

TEST(FramePacer, HoldsEachFrameToItsSlot) {
  FramePacer pacer;
  pacer.setTargetRate(500);  // 2 ms frames
  EXPECT_EQ(pacer.targetRate(), 500);
  pacer.endFrame();  // starts the count
  const std::int64_t start = steadyNanoseconds();
  for (int i = 0; i < 5; ++i) pacer.endFrame();
  // Five slots of 2 ms have passed at least (less one slot for the start).
  EXPECT_GE(steadyNanoseconds() - start, 4 * 2'000'000);
}

TEST(FramePacer, NoRateMeansNoWaiting) {
  FramePacer pacer;
  pacer.setTargetRate(-5);
  EXPECT_EQ(pacer.targetRate(), 0);
  for (int i = 0; i < 1000; ++i) pacer.endFrame();
}

}  // namespace
}  // namespace velk::host
