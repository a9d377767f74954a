// The host's sound tap between the SPU2 output ring and the capture ring the
// sound encoder reads: an engine on a thread of its own, making a frame of
// the game's sound at a time as the SPU2 engine does (its steps, its tap
// latched per step, the ring's resampler), an audio device on another that
// plays, stops calling back for longer than a quarter of a second and plays
// again, and the encoder's reader on a third. The capture ring has one
// writer at a time, and what it holds is in the order the engine made it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "media/spu2_output.h"
#include "netplay/host.h"
#include "support/test_time.h"

namespace velk::netplay {
namespace {

using media::Spu2EngineTap;
using media::Spu2OutputResampler;
using media::Spu2OutputRing;

// Each frame tells when it was made whatever gain the fades give it: the
// right channel is a constant, the left one a slow ramp, and their ratio is
// the frame's place in the engine's output, to within a few units (the
// rounding of a frame at a quarter of its level moves it by up to 20).
constexpr int32_t kCarrier = 8192;
constexpr int32_t kRampStart = -32000;
constexpr uint32_t kFramesPerStep = 4;  // frames of each value of the ramp
// About 5 s of sound.
constexpr uint64_t kRampFrames = uint64_t(2 * -kRampStart) * kFramesPerStep;

int16_t rampAt(uint64_t made) { return int16_t(kRampStart + int32_t(made / kFramesPerStep)); }

using Steady = std::chrono::steady_clock;

TEST(NetplaySoundTap, ADeviceThatStopsAndCallsBackAgainHandsTheTapOverInOrder) {
  setNetplayHostNeighbours({});  // the tap is installed on this test's own ring
  NetplayHost owner;
  setSoundTarget(&owner);
  const uint64_t lostBefore = soundCaptureRing().lostFrames();
  Spu2OutputRing ring;
  ring.tap.store(&soundTapCallback);

  std::atomic<bool> done{false};
  std::atomic<uint64_t> made{0};
  // The engine: 48 frames a millisecond of the wall clock, in steps of 64.
  std::thread engine([&] {
    Spu2OutputResampler resampler;
    Spu2EngineTap tap;
    const auto start = Steady::now();
    uint64_t position = 0, count = 0;
    while (!done.load() && count < kRampFrames) {
      const uint64_t due = uint64_t(std::chrono::duration<double, std::milli>(Steady::now() - start).count() * 48);
      if (count + 64 > due) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      tap.beginStep(ring, 64);
      for (int i = 0; i < 64; ++i, ++count) resampler.output(rampAt(count), kCarrier, tap, ring, position);
      tap.endStep(ring, position);
      made.store(count);
    }
  });
  // The encoder's side: every frame of the capture ring as it comes.
  std::vector<int16_t> captured;
  std::atomic<uint64_t> capturedFrames{0};
  std::thread reader([&] {
    std::vector<int16_t> block(2 * 4096);
    while (!done.load()) {
      uint64_t first = 0;
      const size_t n = soundCaptureRing().read(block.data(), 4096, first);
      captured.insert(captured.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * n));
      capturedFrames += n;
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The device: 1024 frames every 21.3 ms of the wall clock, from when the
  // engine has made its first 0.2 s (its own frames reach the tap first).
  const auto play = [&](double seconds) {
    std::vector<int16_t> frames(2 * 1024);
    const auto start = Steady::now();
    for (int block = 0; block < int(seconds * 48000 / 1024); ++block) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(block) * 1024 * 1000'000 / 48000));
      ring.pull(frames.data(), 1024);
    }
  };
  const auto waitFor = [&](const auto& condition) {
    const auto deadline = Steady::now() + vexra_test::scaled(std::chrono::seconds(10));
    while (!condition() && Steady::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return condition();
  };
  EXPECT_TRUE(waitFor([&] { return made.load() >= 9600; }));
  play(0.6);
  // Stopped: once the engine has gone on for half a second of its output,
  // the frames it gave the tap meanwhile are at least a quarter of a second.
  const uint64_t madeAtStop = made.load(), capturedAtStop = capturedFrames.load();
  EXPECT_TRUE(waitFor([&] { return made.load() >= madeAtStop + 24'000; }));
  EXPECT_TRUE(waitFor([&] { return capturedFrames.load() >= capturedAtStop + 12'000; }))
      << "the engine feeds the tap while the device is silent";
  // Calling back again, for longer than the whole ring's worth of old frames.
  const uint64_t capturedAtResume = capturedFrames.load();
  play(1.0);
  EXPECT_GT(capturedFrames.load(), capturedAtResume + 24'000) << "the device feeds the tap again";
  done.store(true);
  engine.join();
  reader.join();
  clearSoundTarget(&owner);

  // In order: no frame made before one the ring already holds.
  ASSERT_LT(made.load(), kRampFrames) << "the test outran its ramp";
  int32_t latest = kRampStart - 1;
  size_t placed = 0;
  for (size_t i = 0; i + 1 < captured.size(); i += 2) {
    const int32_t left = captured[i], right = captured[i + 1];
    if (right < kCarrier / 4) continue;  // deep in a fade, or silence: too coarse to place
    const int32_t place = int32_t(std::lround(double(left) * kCarrier / right));
    ASSERT_GE(place, latest - 32) << "frame " << i / 2 << " of " << captured.size() / 2
                                  << " was made before one that came ahead of it";
    latest = std::max(latest, place);
    ++placed;
  }
  EXPECT_GT(placed, captured.size() / 4);
  EXPECT_EQ(soundCaptureRing().lostFrames(), lostBefore);
}

}  // namespace
}  // namespace velk::netplay
