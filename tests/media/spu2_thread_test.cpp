// The SPU2 engine on its own thread: it asks for real-time turns at the
// lowest real-time priority (the audio device's callback that it feeds runs
// a step above), and with or without them it renders exactly the samples
// the engine stepped by the IOP's thread renders for the same writes. A
// backlog is rendered in passes of at most kSpu2PassSamples samples, the
// thread resting after each pass that stopped there, with the samples of an
// engine that never had one.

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
  uint64_t rests = 0;  // the device's count once every sample was heard
};

// A looping square wave on voice 0 of core 1, dry at full volume.
void playSquare(Spu2Fixture& f) {
  f.dmaWords(0x5000, squareBlock(0x07));  // loop start, repeat, loop end
  f.openCore1Output();
  f.setVoice(1, 0, 0x5000, 0x1000);
  f.mixVoice(1, 0);
  f.keyOn(1, 0);
}

// The same writes on an engine of its own thread, up to `samples` (due at
// once); false when the thread never got there.
bool renderOnTheThread(Heard& heard, uint64_t samples = kSamples) {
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
  f.cycles = samples * kIopCyclesPerSample;
  f.read(0x7C2);  // any access publishes the IOP time
  std::unique_lock lock(heard.mutex);
  const bool done = heard.grown.wait_for(lock, std::chrono::seconds(30), [&] { return heard.left.size() >= samples; });
  lock.unlock();
  heard.rests = f.spu->synthRests.load();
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

// The engine stepped one 64-sample step at a time: no pass ever reaches the
// cap, and the samples are the reference for those of capped passes.
std::vector<int16_t> steppedAStepAtATime(uint64_t samples, std::vector<int16_t>* right) {
  Spu2Fixture f;
  playSquare(f);
  for (uint64_t s = 64; s <= samples; s += 64) f.advanceTo(s);
  f.advanceTo(samples);
  *right = f.right;
  return f.left;
}

// A second of sound due at once, as when the IOP ran ahead while the
// engine's thread was held up.
constexpr uint64_t kBacklog = 48'000;
// The passes that stop at the cap with samples still due: all but the last.
constexpr uint64_t kCappedPasses = (kBacklog - 1) / kSpu2PassSamples;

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
  EXPECT_EQ(heard.rests, (kSamples - 1) / kSpu2PassSamples) << "the samples came in capped passes";
}

TEST(Spu2Thread, ABacklogIsRenderedInPassesOfAtMostTheCapWithTheSamplesOfSmallSteps) {
  std::vector<int16_t> expectedRight;
  const std::vector<int16_t> expectedLeft = steppedAStepAtATime(kBacklog, &expectedRight);
  ASSERT_EQ(expectedLeft.size(), kBacklog);
  ASSERT_GT(peak(expectedLeft, 0, kBacklog), 1000) << "the square wave is heard";

  Spu2Fixture f;
  playSquare(f);
  f.cycles = kBacklog * kIopCyclesPerSample;
  f.read(0x7C2);  // the whole backlog published at once
  std::vector<uint64_t> passes;  // samples each pass rendered
  uint64_t before = f.spu->synthSampleTime.load();
  while (f.spu->runSynthesisPass()) {
    const uint64_t now = f.spu->synthSampleTime.load();
    passes.push_back(now - before);
    before = now;
    ASSERT_LE(passes.size(), kBacklog) << "the passes never end";
  }
  EXPECT_EQ(before, kBacklog);
  // Every write was due at sample 0, so each pass but the last fills the cap.
  ASSERT_EQ(passes.size(), kCappedPasses + 1);
  for (size_t i = 0; i + 1 < passes.size(); ++i) EXPECT_EQ(passes[i], kSpu2PassSamples) << i;
  EXPECT_EQ(passes.back(), kBacklog - kCappedPasses * kSpu2PassSamples);
  EXPECT_EQ(f.spu->synthRests.load(), 0u) << "a stepped engine has no thread to rest";
  EXPECT_EQ(f.left, expectedLeft);
  EXPECT_EQ(f.right, expectedRight);
}

TEST(Spu2Thread, TheThreadRestsAfterEachPassThatStoppedAtTheCap) {
  std::vector<int16_t> expectedRight;
  const std::vector<int16_t> expectedLeft = steppedAStepAtATime(kBacklog, &expectedRight);
  Heard heard;
  ASSERT_TRUE(renderOnTheThread(heard, kBacklog)) << "the engine's thread never reached the IOP time";
  // The last capped pass's rest comes before the pass that renders the last
  // samples, and nothing is due after them.
  EXPECT_EQ(heard.rests, kCappedPasses);
  EXPECT_EQ(heard.left, expectedLeft);
  EXPECT_EQ(heard.right, expectedRight);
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
