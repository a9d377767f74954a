// The SPU2 engine on its own thread: it asks for real-time turns at the
// lowest real-time priority (the audio device's callback that it feeds runs
// a step above), and with or without them it renders exactly the samples
// the engine stepped by the IOP's thread renders for the same writes.

#include "spu2_fixture.h"
#include "../host/realtime_refusal.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace spu2_test {
namespace {

constexpr uint64_t kSamples = 4800;

// What the engine's thread mixed, and its scheduling as seen from there.
struct Heard {
  std::mutex mutex;
  std::condition_variable grown;
  std::vector<int16_t> left, right;
  int policy = -1;  // sched_getscheduler's answer, SCHED_RESET_ON_FORK included
  int priority = -1;
};

// A looping square wave on voice 0 of core 1, dry at full volume.
void playSquare(Spu2Fixture& f) {
  f.dmaWords(0x5000, squareBlock(0x07));  // loop start, repeat, loop end
  f.openCore1Output();
  f.setVoice(1, 0, 0x5000, 0x1000);
  f.mixVoice(1, 0);
  f.keyOn(1, 0);
}

// The same writes on an engine of its own thread, up to kSamples; false
// when the thread never got there.
bool renderOnTheThread(Heard& heard) {
  Spu2Fixture f;
  Spu2Options options;
  options.engine = Spu2Engine::Threaded;
  options.ring = &f.ring;
  options.mixProbe = [&heard](const int16_t* frames, uint32_t count) {
    const int policy = sched_getscheduler(0);
    sched_param parameters{};
    sched_getparam(0, &parameters);
    std::lock_guard lock(heard.mutex);
    heard.policy = policy;
    heard.priority = parameters.sched_priority;
    for (uint32_t i = 0; i < count; ++i) {
      heard.left.push_back(frames[2 * i]);
      heard.right.push_back(frames[2 * i + 1]);
    }
    heard.grown.notify_all();
  };
  options.clock = [] { return uint64_t{0}; };
  f.spu = std::make_unique<Spu2>(std::move(options));
  f.spu->iopCycles = &f.cycles;
  playSquare(f);
  f.cycles = kSamples * kIopCyclesPerSample;
  f.read(0x7C2);  // any access publishes the IOP time
  std::unique_lock lock(heard.mutex);
  const bool done = heard.grown.wait_for(lock, std::chrono::seconds(30), [&] { return heard.left.size() >= kSamples; });
  lock.unlock();
  f.spu.reset();  // joins the thread
  return done;
}

std::vector<int16_t> steppedLeft(std::vector<int16_t>* right) {
  Spu2Fixture f;
  playSquare(f);
  f.advanceTo(kSamples);
  *right = f.right;
  return f.left;
}

TEST(Spu2Thread, RunsWithRealtimeTurnsWhereTheProcessMayHaveThemAndRendersAsStepped) {
  const bool allowed = velk::test::processMayUseRealtimeTurns(0);
  std::vector<int16_t> right;
  const std::vector<int16_t> left = steppedLeft(&right);
  ASSERT_EQ(left.size(), kSamples);
  ASSERT_GT(peak(left, 0, kSamples), 1000) << "the square wave is heard";
  Heard heard;
  ASSERT_TRUE(renderOnTheThread(heard)) << "the engine's thread never reached the IOP time";
  if (allowed) {
    EXPECT_EQ(heard.policy, SCHED_RR | SCHED_RESET_ON_FORK);
    EXPECT_EQ(heard.priority, sched_get_priority_min(SCHED_RR));
  } else {
    EXPECT_EQ(heard.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << "the process may not, and nothing changed";
  }
  EXPECT_EQ(heard.left, left);
  EXPECT_EQ(heard.right, right);
}

// Without CAP_SYS_NICE and with RLIMIT_RTPRIO and RLIMIT_NICE at 0 (an
// ordinary user's process) the request is refused: the thread stays an
// ordinary one and renders the same samples.
int runRefused() {
  if (const int failed = velk::test::takeOrdinaryUsersRights()) return failed;
  if (velk::test::processMayUseRealtimeTurns(0)) return 13;
  std::vector<int16_t> right;
  const std::vector<int16_t> left = steppedLeft(&right);
  Heard heard;
  if (!renderOnTheThread(heard)) return 14;
  if ((heard.policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) return 15;
  if (left.size() != kSamples || heard.left != left || heard.right != right) return 16;
  std::fprintf(stderr, "refused and rendering right\n");
  return 0;
}

TEST(Spu2Thread, ARefusedRequestForRealtimeTurnsLeavesTheSamplesRight) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit codes 10-16 say which step failed (runRefused).
  EXPECT_EXIT(std::exit(runRefused()), testing::ExitedWithCode(0), "refused and rendering right");
}

}  // namespace
}  // namespace spu2_test
