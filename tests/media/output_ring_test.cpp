// The output ring between the engine and the audio callback: the reader's
// start fill and fade-in, the underrun fade and the raised target, the
// presets, mono, the resampler's steering under a skewed consumer, the
// overflow fade and the tap (the engine's frames until a device reads, then
// the device's blocks on an injected clock).

#include <velkRuntime/media/spu2_output.h>
#include <velkRuntime/media/spu2_synth.h>

#include "ring_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace velk::media;
using spu2_test::fillRing;

namespace {

// Pushes `count` constant frames through a resampler into the ring.
void produce(Spu2OutputResampler& resampler, Spu2OutputRing& ring, Spu2TapState& tap, uint32_t count,
             int16_t left = 1000, int16_t right = -1000) {
  uint64_t position = ring.writeIndex.load();
  for (uint32_t i = 0; i < count; ++i) {
    resampler.target = ring.target.load();
    resampler.push(left, right, position - ring.readIndex.load(), tap, ring, position);
    ring.writeIndex.store(position);
  }
}

std::vector<int16_t> pull(Spu2OutputRing& ring, uint32_t count, uint32_t* served = nullptr) {
  std::vector<int16_t> frames(2 * count, 0x7777);
  const uint32_t n = ring.pull(frames.data(), count);
  if (served) *served = n;
  return frames;
}

}  // namespace

TEST(OutputRing, ServesNothingUntilTheTargetThenFadesIn) {
  Spu2OutputRing ring;
  fillRing(ring, 2047);
  uint32_t served = 99;
  pull(ring, 1024, &served);
  EXPECT_EQ(served, 0u) << "below the 2048-frame target";
  EXPECT_EQ(ring.underrunEvents.load(), 0u);
  fillRing(ring, 1);
  const auto frames = pull(ring, 1024, &served);
  ASSERT_EQ(served, 1024u);
  EXPECT_EQ(frames[0], 0) << "the fade-in starts from silence";
  EXPECT_EQ(frames[2 * 128], 1000 * 128 / 256);
  EXPECT_EQ(frames[2 * 128 + 1], -1000 * 128 / 256);
  EXPECT_EQ(frames[2 * 255], 1000 * 255 / 256);
  EXPECT_EQ(frames[2 * 256], 1000);
  EXPECT_EQ(frames[2 * 1023], 1000);
}

TEST(OutputRing, UnderrunFadesTheLastFrameAndRaisesTheTargetBy512) {
  Spu2OutputRing ring;
  fillRing(ring, 2048);
  uint32_t served = 0;
  pull(ring, 1024, &served);
  pull(ring, 1024, &served);
  ASSERT_EQ(served, 1024u);
  EXPECT_EQ(ring.fill(), 0u);
  fillRing(ring, 100);
  const auto frames = pull(ring, 1024, &served);
  EXPECT_EQ(served, 100u + 128u) << "what there was, then 128 fading frames";
  EXPECT_EQ(frames[2 * 99], 1000);
  EXPECT_EQ(frames[2 * 100], 1000 * 127 / 128);
  EXPECT_EQ(frames[2 * 100 + 1], -1000 * 127 / 128);
  EXPECT_EQ(frames[2 * 227], 0);
  EXPECT_EQ(ring.underrunEvents.load(), 1u);
  EXPECT_EQ(ring.underrunFrames.load(), 1024u - 228u);
  EXPECT_EQ(ring.target.load(), 2048u + 512u);
  // Waiting again, for the raised target.
  fillRing(ring, 2559);
  pull(ring, 256, &served);
  EXPECT_EQ(served, 0u);
  // A second and third underrun: the target stops at the preset's 6144.
  for (int i = 0; i < 20; ++i) {
    fillRing(ring, static_cast<uint32_t>(ring.target.load()));
    pull(ring, 16'000, &served);
  }
  EXPECT_EQ(ring.target.load(), 6144u);
}

TEST(OutputRing, TwentySecondsWithoutUnderrunLowerTheTarget) {
  Spu2OutputRing ring;
  ring.target.store(3072);
  fillRing(ring, 3072);
  uint32_t served = 0;
  uint64_t pulled = 0;
  while (pulled < 960'000) {
    fillRing(ring, 1024);
    pull(ring, 1024, &served);
    ASSERT_EQ(served, 1024u);
    pulled += 1024;
  }
  EXPECT_EQ(ring.target.load(), 3072u - 256u);
}

TEST(OutputRing, LatencyPresets) {
  struct Case {
    const char* text;
    bool accepted;
    uint32_t min, max;
  } cases[] = {{"auto", true, 2048, 6144}, {"AUTO", true, 2048, 6144}, {"baja", true, 2048, 3072},
               {"Alta", true, 6144, 6144}, {"auto ", false, 0, 0},     {"", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto preset = parseAudioLatency(c.text);
    ASSERT_EQ(preset.has_value(), c.accepted);
    if (!preset) continue;
    Spu2OutputRing ring;
    ring.latencyRequest.store(static_cast<int32_t>(*preset));
    pull(ring, 16);
    EXPECT_EQ(ring.reader.minFrames, c.min);
    EXPECT_EQ(ring.reader.maxFrames, c.max);
    EXPECT_EQ(ring.target.load(), c.min);
    EXPECT_EQ(ring.latencyRequest.load(), -1);
  }
}

TEST(OutputRing, MonoAveragesTowardZero) {
  Spu2OutputRing ring;
  ring.mono.store(true);
  fillRing(ring, 2600, -3, 0);
  pull(ring, 256);
  const auto frames = pull(ring, 16);
  EXPECT_EQ(frames[0], -1);
  EXPECT_EQ(frames[1], -1);
}

// A producer up to 0.45 % faster or slower than the consumer (the
// emulation's clock against the sound card's): the resampler settles with
// its ratio at the skew and the fill back at the target, with no underrun
// and no overflow, so no resynchronisation loop. The fill is sampled right
// after each 1024-frame callback, so it settles 512 frames under the
// smoothed fill the resampler steers.
TEST(OutputRing, SettlesUnderClockSkewWithoutResync) {
  for (double skew : {-0.0045, -0.002, 0.002, 0.0045}) {
    SCOPED_TRACE(skew);
    Spu2OutputRing ring;
    Spu2OutputResampler resampler;
    Spu2TapState tap;
    produce(resampler, ring, tap, 2048);
    double owed = 0.0;
    uint32_t served = 0;
    std::vector<uint64_t> fills;
    for (int callback = 0; callback < 48'000 * 150 / 1024; ++callback) {
      owed += 1024.0 * (1.0 + skew);
      const uint32_t frames = static_cast<uint32_t>(owed);
      owed -= frames;
      produce(resampler, ring, tap, frames);
      pull(ring, 1024, &served);
      ASSERT_EQ(served, 1024u) << "callback " << callback;
      fills.push_back(ring.fill());
    }
    EXPECT_EQ(ring.underrunEvents.load(), 0u);
    EXPECT_EQ(resampler.overflows, 0u);
    EXPECT_EQ(ring.target.load(), 2048u);
    for (size_t i = fills.size() - 48'000 * 20 / 1024; i < fills.size(); ++i)
      ASSERT_NEAR(static_cast<double>(fills[i]), 2048.0 - 512.0, 150.0) << i;
    EXPECT_NEAR(resampler.ratio, 1.0 + skew, 0.0002) << "runs at the producer's speed";
  }
}

TEST(OutputRing, OverflowFadesOutDropsToTheTargetAndFadesIn) {
  Spu2OutputRing ring;
  Spu2OutputResampler resampler;
  Spu2TapState tap;
  produce(resampler, ring, tap, 2048 + 6144 + 400);
  EXPECT_EQ(resampler.overflows, 1u);
  // The fade-out ended; every further input is dropped until a reader makes room.
  const uint64_t fill = ring.fill();
  EXPECT_LT(fill, 2048u + 6144u + 300u);
  produce(resampler, ring, tap, 1000);
  EXPECT_EQ(ring.fill(), fill);
  EXPECT_GE(resampler.dropped, 1000u);
  // Read down to the target: input is taken again, fading in from silence.
  uint32_t served = 0;
  pull(ring, static_cast<uint32_t>(fill - 2048), &served);
  const uint64_t before = ring.writeIndex.load();
  produce(resampler, ring, tap, 300);
  EXPECT_EQ(resampler.state, 0);
  const uint32_t first = ring.slots[before % kOutputRingFrames].load();
  EXPECT_EQ(static_cast<int16_t>(first), 0);
  const uint32_t settled = ring.slots[(before + 290) % kOutputRingFrames].load();
  EXPECT_EQ(static_cast<int16_t>(settled), 1000);
}

namespace {
std::vector<int16_t> g_tapped;
std::vector<uint32_t> g_tapBlocks;
void recordTap(const int16_t* frames, uint32_t count) {
  g_tapped.insert(g_tapped.end(), frames, frames + 2 * count);
  g_tapBlocks.push_back(count);
}
}  // namespace

TEST(OutputRing, TapGetsTheProducedFramesInBlocksOfAtMost256) {
  g_tapped.clear();  // what an earlier run of the case in this process recorded
  g_tapBlocks.clear();
  Spu2OutputRing ring;
  Spu2OutputResampler resampler;
  Spu2TapState tap;
  tap.tap = &recordTap;
  produce(resampler, ring, tap, 600);
  tap.flush();
  ASSERT_EQ(g_tapBlocks, (std::vector<uint32_t>{256, 256, static_cast<uint32_t>(resampler.outputs - 512)}));
  ASSERT_EQ(g_tapped.size(), 2 * resampler.outputs);
  for (uint64_t i = 0; i < resampler.outputs; ++i) {
    const uint32_t slot = ring.slots[i % kOutputRingFrames].load();
    ASSERT_EQ(g_tapped[2 * i], static_cast<int16_t>(slot));
    ASSERT_EQ(g_tapped[2 * i + 1], static_cast<int16_t>(slot >> 16));
  }
}

namespace {
// What the tap got, stamped with the test's clock.
struct TapCall {
  double ms;
  uint32_t frames;
};
double g_clockMs = 0;
std::vector<TapCall> g_tapCalls;
std::vector<int16_t> g_tapSamples;
void stampedTap(const int16_t* frames, uint32_t count) {
  g_tapCalls.push_back({g_clockMs, count});
  g_tapSamples.insert(g_tapSamples.end(), frames, frames + 2 * count);
}
}  // namespace

TEST(OutputRing, OnceADeviceReadsTheTapFollowsItsBlocksNotTheEnginesBursts) {
  g_clockMs = 0;  // what an earlier run of the case in this process left
  g_tapCalls.clear();
  g_tapSamples.clear();
  Spu2OutputRing ring;
  ring.tap.store(&stampedTap);
  Spu2OutputResampler resampler;
  Spu2EngineTap engineTap;
  engineTap.beginStep(ring, 0);
  EXPECT_EQ(engineTap.ringFrames.tap, &stampedTap);  // no device yet: the engine feeds the tap
  engineTap.endStep(ring, ring.writeIndex.load());
  std::vector<int16_t> played;  // what the device played, the callback's silence included
  constexpr uint32_t kBlock = 1024;
  constexpr double kBlockMs = kBlock / 48.0, kBurstMs = 138.0;
  std::vector<double> deviceTimes;
  const auto deviceBlock = [&] {
    std::vector<int16_t> block(2 * kBlock, 0x5555);
    const uint32_t served = ring.pull(block.data(), kBlock);
    std::fill(block.begin() + 2 * served, block.end(), int16_t(0));
    played.insert(played.end(), block.begin(), block.end());
    deviceTimes.push_back(g_clockMs);
  };
  // An engine running late under load: 138 ms of a ramp at once every
  // 138 ms, while the sound card asks for 1024 frames every 21.3 ms.
  uint64_t made = 0;
  const auto engineBurst = [&] {
    engineTap.beginStep(ring, uint32_t(kBurstMs * 48));
    uint64_t position = ring.writeIndex.load();
    for (uint32_t i = 0; i < uint32_t(kBurstMs * 48); ++i, ++made) {
      resampler.target = ring.target.load();
      const int16_t left = int16_t(made % 20000), right = int16_t(-int64_t(made % 9000));
      resampler.push(left, right, position - ring.readIndex.load(), engineTap.ringFrames, ring, position);
      ring.writeIndex.store(position);
    }
    engineTap.endStep(ring, position);
  };
  double nextDevice = 0, nextBurst = 0;  // the device starts first, as the runtime opens it
  while (g_clockMs < 3000) {
    if (nextDevice <= nextBurst) {
      g_clockMs = nextDevice;
      deviceBlock();
      nextDevice += kBlockMs;
    } else {
      g_clockMs = nextBurst;
      engineBurst();
      nextBurst += kBurstMs;
    }
  }
  engineTap.beginStep(ring, 0);
  EXPECT_EQ(engineTap.ringFrames.tap, nullptr);  // a device calls back: the engine leaves the tap alone
  EXPECT_EQ(engineTap.mixedFrames.tap, nullptr);
  engineTap.endStep(ring, ring.writeIndex.load());
  // Exactly what the device played, in pieces of at most 256 frames...
  ASSERT_EQ(g_tapSamples.size(), played.size());
  EXPECT_TRUE(g_tapSamples == played);
  size_t sounding = 0;
  for (int16_t sample : played) sounding += sample != 0;
  EXPECT_GT(sounding, played.size() / 2);
  // ...handed over at the device's times only, every block: never more
  // than one block apart although the engine's output is 138 ms apart.
  double largestGap = 0;
  std::vector<uint32_t> framesPerDeviceBlock(deviceTimes.size(), 0);
  size_t block = 0;
  for (size_t i = 0; i < g_tapCalls.size(); ++i) {
    EXPECT_LE(g_tapCalls[i].frames, kTapBlockFrames);
    while (block < deviceTimes.size() && deviceTimes[block] < g_tapCalls[i].ms) ++block;
    ASSERT_LT(block, deviceTimes.size());
    ASSERT_EQ(deviceTimes[block], g_tapCalls[i].ms) << "a tap call between two device blocks";
    framesPerDeviceBlock[block] += g_tapCalls[i].frames;
    if (i > 0) largestGap = std::max(largestGap, g_tapCalls[i].ms - g_tapCalls[i - 1].ms);
  }
  for (uint32_t frames : framesPerDeviceBlock) EXPECT_EQ(frames, kBlock);
  EXPECT_LE(largestGap, kBlockMs + 1e-9);
}
