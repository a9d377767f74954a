// The guest's sound playback buffer: when playback starts and what it skips,
// the target's growth and decay, the resynchronising jump, the rate bend, the
// volume and mute ramps, the fades around gaps and a full ring, and a feed
// whose clock runs 0.1 % fast against the device's.

#include "netplay/guest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace velk::netplay {
namespace {

constexpr int16_t kLevel = 10000;

std::vector<int16_t> constantFrames(size_t count, int16_t value = kLevel) {
  return std::vector<int16_t>(2 * count, value);
}

// Frame i carries i + first on the left and its negation on the right.
std::vector<int16_t> rampFrames(size_t count, int first) {
  std::vector<int16_t> frames(2 * count);
  for (size_t i = 0; i < count; ++i) {
    frames[2 * i] = static_cast<int16_t>(first + static_cast<int>(i));
    frames[2 * i + 1] = static_cast<int16_t>(-(first + static_cast<int>(i)));
  }
  return frames;
}

void pushFrames(SoundPlaybackBuffer& buffer, const std::vector<int16_t>& frames, uint32_t timeMs = 0,
                bool gap = false) {
  buffer.push(frames.data(), frames.size() / 2, timeMs, gap);
}

std::vector<int16_t> renderFrames(SoundPlaybackBuffer& buffer, size_t count, uint32_t nowMs = 0) {
  std::vector<int16_t> out(2 * count, 12345);
  buffer.render(out.data(), count, nowMs);
  return out;
}

int16_t smallestLeft(const std::vector<int16_t>& frames) {
  int16_t smallest = 32767;
  for (size_t i = 0; i < frames.size(); i += 2) smallest = std::min<int16_t>(smallest, std::abs(frames[i]));
  return smallest;
}

TEST(SoundPlaybackBufferTest, StartsOnlyOnceTheTargetIsBufferedAndSkipsTheOldest) {
  SoundPlaybackBuffer waiting;
  pushFrames(waiting, constantFrames(1919));
  const auto silent = renderFrames(waiting, 480);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t v) { return v == 0; }));
  EXPECT_FALSE(waiting.stats().playing);
  pushFrames(waiting, constantFrames(1));
  renderFrames(waiting, 480);
  EXPECT_TRUE(waiting.stats().playing);

  // 2200 frames at the start: the 280 oldest are skipped, the rest fade in
  // over 240 frames and then play unchanged.
  SoundPlaybackBuffer skipping;
  pushFrames(skipping, rampFrames(2200, 0), 5000);
  const auto out = renderFrames(skipping, 480);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2 * 120], std::lround((280 + 120) * 120 / 240.0));
  EXPECT_EQ(out[2 * 300], 280 + 300);
  EXPECT_EQ(out[2 * 300 + 1], -(280 + 300));
  const SoundPlaybackStats stats = skipping.stats();
  EXPECT_TRUE(stats.timeKnown);
  EXPECT_EQ(stats.playTimeMs, 5005u);  // 280 frames after the first one's 5000 ms, truncated
  EXPECT_EQ(stats.fill, 2200u);
}

// 7200 frames (150 ms) at the start are more than the resync excess above
// the target, but the 5280 oldest are skipped first: what is left sits on
// the target, so the start fades in and plays on with no jump, and the
// smoothed fill begins at the target rather than at the 7200 frames found.
TEST(SoundPlaybackBufferTest, AStartFarAboveTheTargetSkipsToItWithoutAJump) {
  SoundPlaybackBuffer buffer;
  pushFrames(buffer, rampFrames(7200, 0));
  const auto first = renderFrames(buffer, 480);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[2 * 120], std::lround((5280 + 120) * 120 / 240.0));
  for (int i = 240; i < 480; ++i) {
    ASSERT_EQ(first[2 * i], 5280 + i) << i;
    ASSERT_EQ(first[2 * i + 1], -(5280 + i)) << i;
  }
  SoundPlaybackStats stats = buffer.stats();
  EXPECT_EQ(stats.resyncs, 0u);
  EXPECT_TRUE(stats.playing);
  EXPECT_EQ(stats.rateDeviationPpm, 0.0);  // smoothed fill = target

  // 1440 left plus 1440 pushed: the fill is 960 above the target, and one
  // render of 480 frames moves the smoothed fill 1 % of the way there,
  // from 1920 to 1929.6, which bends the rate by 0.005 / 960 x 9.6.
  pushFrames(buffer, rampFrames(1440, 7200));
  const auto second = renderFrames(buffer, 480);
  stats = buffer.stats();
  EXPECT_EQ(stats.resyncs, 0u);
  EXPECT_NEAR(stats.rateDeviationPpm, 50.0, 1e-6);
  EXPECT_EQ(second[0], 5760);
  EXPECT_EQ(second[2 * 479], 5760 + 479);
}

TEST(SoundPlaybackBufferTest, UnderrunsRaiseTheTargetUpToItsMaximum) {
  SoundPlaybackBuffer buffer;
  const uint32_t expectedTargets[] = {2400, 2880, 3360, 3840, 3840};
  uint64_t underruns = 0;
  for (uint32_t expected : expectedTargets) {
    pushFrames(buffer, constantFrames(buffer.stats().target));
    while (buffer.stats().underruns == underruns) renderFrames(buffer, 480);
    ++underruns;
    EXPECT_EQ(buffer.stats().target, expected);
    EXPECT_FALSE(buffer.stats().playing);
    // The stop fades the last output to silence instead of cutting it.
    const auto after = renderFrames(buffer, 480);
    EXPECT_EQ(after[2 * 479], 0);
  }
}

TEST(SoundPlaybackBufferTest, TwentyQuietSecondsLowerTheTargetDownToItsMinimum) {
  SoundPlaybackSettings settings;
  settings.initialTarget = 2400;
  SoundPlaybackBuffer buffer(settings);
  pushFrames(buffer, constantFrames(2400));
  auto playFor = [&](size_t renders) {
    for (size_t i = 0; i < renders; ++i) {
      pushFrames(buffer, constantFrames(480));
      renderFrames(buffer, 480);
    }
  };
  playFor(1990);  // a little less than 960000 frames
  EXPECT_EQ(buffer.stats().target, 2400u);
  playFor(20);
  EXPECT_EQ(buffer.stats().target, 2160u);
  playFor(8000);
  EXPECT_EQ(buffer.stats().target, 1920u);
  EXPECT_EQ(buffer.stats().underruns, 0u);
}

TEST(SoundPlaybackBufferTest, FarAboveTheTargetItFadesOutJumpsToTheTargetAndFadesIn) {
  SoundPlaybackBuffer buffer;
  pushFrames(buffer, constantFrames(1920));
  renderFrames(buffer, 480);
  pushFrames(buffer, constantFrames(4000));  // 5440 buffered: more than 2880 above 1920
  const auto fadingOut = renderFrames(buffer, 240);
  EXPECT_EQ(buffer.stats().resyncs, 1u);
  EXPECT_EQ(fadingOut[0], kLevel);
  EXPECT_EQ(fadingOut[2 * 120], kLevel / 2);
  EXPECT_EQ(fadingOut[2 * 239], std::lround(kLevel / 240.0));
  const auto fadingIn = renderFrames(buffer, 241);
  EXPECT_EQ(buffer.stats().fill, 1920u);  // exactly the target after the jump
  EXPECT_EQ(fadingIn[0], 0);
  EXPECT_EQ(fadingIn[2 * 120], kLevel / 2);
  EXPECT_EQ(fadingIn[2 * 240], kLevel);
}

TEST(SoundPlaybackBufferTest, TheRateBendsWithTheFillAndStaysWithinHalfAPercent) {
  SoundPlaybackSettings settings;
  settings.fillSmoothingSeconds = 0.01;  // 480 frames: the smoothed fill is the fill
  struct Case {
    uint32_t pushedAfterStart;  // 1440 frames are left after the first render
    double ppm;
  } cases[] = {
      {1440, 5000.0},  // 960 above the target
      {0, -2500.0},    // 480 below
      {2400, 5000.0},  // clamped
      {480, 0.0},
  };
  for (const Case& c : cases) {
    SoundPlaybackBuffer buffer(settings);
    pushFrames(buffer, constantFrames(1920));
    renderFrames(buffer, 480);
    if (c.pushedAfterStart != 0) pushFrames(buffer, constantFrames(c.pushedAfterStart));
    renderFrames(buffer, 480);
    EXPECT_NEAR(buffer.stats().rateDeviationPpm, c.ppm, 1e-6) << c.pushedAfterStart;
  }
}

TEST(SoundPlaybackBufferTest, VolumeIsClampedAndMuteRampsWithinTenMilliseconds) {
  SoundPlaybackBuffer buffer;
  const struct {
    float set;
    float expected;
  } volumes[] = {{std::nanf(""), 1.0f}, {1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {INFINITY, 1.0f}};
  for (const auto& v : volumes) {
    buffer.setVolume(v.set);
    EXPECT_EQ(buffer.volume(), v.expected) << v.set;
  }

  pushFrames(buffer, constantFrames(1920));
  renderFrames(buffer, 480);
  pushFrames(buffer, constantFrames(480));
  buffer.setMuted(true);
  const auto muting = renderFrames(buffer, 480);
  EXPECT_GT(muting[0], kLevel * 0.99);
  EXPECT_EQ(muting[2 * 479], 0);
  buffer.setMuted(false);
  pushFrames(buffer, constantFrames(480));
  const auto unmuting = renderFrames(buffer, 480);
  EXPECT_LT(unmuting[0], kLevel / 100);
  EXPECT_EQ(unmuting[2 * 479], kLevel);
}

TEST(SoundPlaybackBufferTest, DataAfterAGapIsFadedOutBeforeAndInAfterIt) {
  for (bool gap : {false, true}) {
    SoundPlaybackBuffer buffer;
    pushFrames(buffer, constantFrames(1920));
    renderFrames(buffer, 480);
    pushFrames(buffer, constantFrames(480));
    renderFrames(buffer, 480);
    pushFrames(buffer, constantFrames(480), 0, gap);
    std::vector<int16_t> heard;
    for (int i = 0; i < 6; ++i) {
      const auto out = renderFrames(buffer, 480);
      heard.insert(heard.end(), out.begin(), out.end());
      pushFrames(buffer, constantFrames(480));
    }
    if (gap) {
      EXPECT_LT(smallestLeft(heard), 60);
    } else {
      EXPECT_EQ(smallestLeft(heard), kLevel);
    }
    EXPECT_EQ(heard[heard.size() - 2], kLevel) << gap;
  }
}

TEST(SoundPlaybackBufferTest, AFullRingDropsWhatDoesNotFitAndMarksWhatComesNext) {
  SoundPlaybackBuffer buffer;
  pushFrames(buffer, constantFrames(SoundPlaybackBuffer::kRingFrames - 100));
  pushFrames(buffer, constantFrames(300));  // 100 fit
  EXPECT_EQ(buffer.stats().droppedFrames, 200u);
  pushFrames(buffer, constantFrames(50));  // nothing fits
  EXPECT_EQ(buffer.stats().droppedFrames, 250u);

  // Playback starts at the target behind the newest frame, so it reaches
  // the data after the drop at once: it fades out before it and back in.
  std::vector<int16_t> heard = renderFrames(buffer, 480);
  pushFrames(buffer, constantFrames(1920));
  for (int i = 0; i < 6; ++i) {
    const auto out = renderFrames(buffer, 480);
    heard.insert(heard.end(), out.begin(), out.end());
    pushFrames(buffer, constantFrames(480));
  }
  const std::vector<int16_t> afterStart(heard.begin() + 2 * 480, heard.end());
  EXPECT_LT(smallestLeft(afterStart), 60);
  EXPECT_EQ(heard[heard.size() - 2], kLevel);
}

// The host's clock runs 48048 frames a second against the device's 48000:
// playback settles on a rate 0.1 % fast, near the target, with no underrun
// and no jump once it has settled.
TEST(SoundPlaybackBufferTest, AFeedOnAFasterClockSettlesOnAMatchingRate) {
  SoundPlaybackBuffer buffer;
  double owed = 0.0;
  uint64_t underrunsAfterSettling = 0, resyncsAfterSettling = 0;
  double maximumPpmDistance = 0.0;
  for (uint32_t ms = 0; ms < 120000; ms += 10) {
    if (ms % 20 == 0) {  // the network delivers in 20 ms bursts
      owed += 48048 * 0.020;
      const size_t count = static_cast<size_t>(owed);
      owed -= count;
      pushFrames(buffer, constantFrames(count), ms);
    }
    renderFrames(buffer, 480, ms);
    if (ms == 30000) {
      underrunsAfterSettling = buffer.stats().underruns;
      resyncsAfterSettling = buffer.stats().resyncs;
    }
    const SoundPlaybackStats stats = buffer.stats();
    EXPECT_LE(std::abs(stats.rateDeviationPpm), 5000.0);
    if (ms > 30000) {
      maximumPpmDistance = std::max(maximumPpmDistance, std::abs(stats.rateDeviationPpm - 1000.0));
      EXPECT_NEAR(static_cast<double>(stats.fill), stats.target + 192.0, 960.0);
    }
  }
  EXPECT_LT(maximumPpmDistance, 150.0);
  EXPECT_EQ(buffer.stats().underruns, underrunsAfterSettling);
  EXPECT_EQ(buffer.stats().resyncs, resyncsAfterSettling);
}

TEST(SoundPlaybackBufferTest, CatmullRomPassesThroughItsMiddlePoints) {
  EXPECT_DOUBLE_EQ(catmullRom(1, 2, 3, 4, 0.0), 2.0);
  EXPECT_DOUBLE_EQ(catmullRom(1, 2, 3, 4, 1.0), 3.0);
  EXPECT_DOUBLE_EQ(catmullRom(1, 2, 3, 4, 0.5), 2.5);  // a straight line stays straight
  EXPECT_DOUBLE_EQ(catmullRom(0, 0, 8, 0, 0.5), 4.5);
}

}  // namespace
}  // namespace velk::netplay
