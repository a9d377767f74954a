// How much longer the tests wait in this build. The sanitizers' builds run
// the programs several times slower than ordinary ones, and a loaded
// machine slows them again, so every deadline of tests/support (and the
// patience of the tests that build on it) is multiplied by the factor the
// build defines: VEXRA_TEST_TIME_FACTOR, set by tests/CMakeLists.txt with
// the ctest time limits it scales alike. It is 1 in an ordinary build, where
// every deadline stays as written. Deadlines are only ever reached when a
// test fails; a wait that holds returns as soon as its condition does.
#pragma once

#include <chrono>
#include <thread>

#ifndef VEXRA_TEST_TIME_FACTOR
#define VEXRA_TEST_TIME_FACTOR 1
#endif

namespace vexra_test {

inline constexpr int kTestTimeFactor = VEXRA_TEST_TIME_FACTOR;
static_assert(kTestTimeFactor >= 1, "VEXRA_TEST_TIME_FACTOR must be a whole number from 1 up");

// A deadline of this build: `seconds` (or the duration, or a count of
// fixed-length passes) times the factor.
constexpr int scaledSeconds(int seconds) { return seconds * kTestTimeFactor; }
template <typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> patience) {
  return patience * kTestTimeFactor;
}
constexpr int scaledPasses(int passes) { return passes * kTestTimeFactor; }

// Polls `condition` every 20 ms for at most `seconds` (scaled) of real time
// (what it waits for, a program or a thread, runs at the wall clock's pace);
// true once it holds. The deadline only fails a wait that never ends.
template <typename Condition>
bool waitFor(Condition condition, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(scaledSeconds(seconds));
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace vexra_test
