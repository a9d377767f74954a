// SPU2 voices heard through the engine's mix: pitch and level measured on the
// mixed frames (zero crossings and peaks), envelope timings read back as ENVX,
// loop and end flags, pitch modulation and noise. The expected figures follow
// from the chip's rules: 48,000 samples per second, PITCH 0x1000 = one ADPCM
// sample per output sample, envelope ticks of step << (11 - shift).

#include "spu2_fixture.h"

#include <velkRuntime/media/spu2_synth.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace spu2_test;

namespace {

// A voice of core 1 on a looping square wave (one period per 28 samples).
void playSquare(Spu2Fixture& f, int v, uint16_t pitch, uint32_t ssa = 0x5000) {
  f.dmaWords(ssa, squareBlock(0x07));
  f.openCore1Output();
  f.setVoice(1, v, ssa, pitch);
  f.mixVoice(1, v);
  f.keyOn(1, v);
}

}  // namespace

// A voice sent by DMA channel 4 and keyed on is heard at its pitch.
TEST(Spu2Voice, SquareWaveIsHeardAtItsPitchAndLevel) {
  struct Case {
    uint16_t pitch;
  } cases[] = {{0x1000}, {0x0800}, {0x0400}, {0x1800}, {0x3FFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    Spu2Fixture f;
    playSquare(f, 0, c.pitch);
    f.advance(48'000);
    // One period per 28 ADPCM samples: 48,000 x pitch / 4096 / 28 Hz.
    const double expected = 48'000.0 * c.pitch / 4096.0 / 28.0 * 0.75;  // over the last 0.75 s
    const int crossings = risingCrossings(f.left, 12'000, 48'000);
    EXPECT_NEAR(crossings, expected, expected * 0.01 + 1);
    EXPECT_EQ(risingCrossings(f.right, 12'000, 48'000), crossings);
    // 7 << 12 at full envelope and volumes: the interpolation keeps 255/256.
    EXPECT_NEAR(peak(f.left, 12'000, 48'000), 28'672 * 0.996, 28'672 * 0.01);
  }
}

TEST(Spu2Voice, VolumeRegistersScaleAndInvert) {
  struct Case {
    uint16_t volL, volR;
    double gainL, gainR;
  } cases[] = {{0x3FFF, 0x2000, 1.0, 0.5}, {0x1000, 0x0000, 0.25, 0.0}, {0x4000, 0x3FFF, -1.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volL);
    Spu2Fixture f;
    f.dmaWords(0x5000, constantBlock(4, 0x07));  // 4 << 12 = 16,384 every sample
    f.openCore1Output();
    f.setVoice(1, 0, 0x5000, 0x1000, 0x00FF, 0x1FC0, c.volL, c.volR);
    f.mixVoice(1, 0);
    f.keyOn(1, 0);
    f.advance(2000);
    EXPECT_NEAR(f.left[1500], 16'384 * c.gainL, 16'384 * 0.01 + 1);
    EXPECT_NEAR(f.right[1500], 16'384 * c.gainR, 16'384 * 0.01 + 1);
  }
}

// Envelope timings: a linear attack at shift 11 adds 7 per sample, at shift
// 13 7 every 4 samples; a linear release at shift 11 takes 8 per sample.
TEST(Spu2Voice, AdsrTimings) {
  struct Case {
    const char* what;
    uint16_t adsr1, adsr2;
    uint64_t attackSamples;
  } cases[] = {
      {"attack shift 11", 0x2CFF, 0x1FCB, 4681},  // 32,767 / 7 ticks, one per sample
      {"attack shift 13", 0x34FF, 0x1FCB, 4 * 4680 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spu2Fixture f;
    f.dmaWords(0x5000, constantBlock(4, 0x07));
    f.openCore1Output();
    f.setVoice(1, 0, 0x5000, 0x1000, c.adsr1, c.adsr2);
    f.mixVoice(1, 0);
    f.keyOn(1, 0);
    f.advance(c.attackSamples - 2);
    EXPECT_LT(f.envx(1, 0), 0x7FFF);
    f.advance(2);
    EXPECT_GT(f.envx(1, 0), 0x7FF0) << "attack done, into a slow decay";
    f.advance(1000);
    const uint16_t sustained = f.envx(1, 0);
    EXPECT_GT(sustained, 0x7F00);
    // Release: ADSR2 & 0x1F = 11, linear, -8 per sample.
    f.keyOff(1, 0);
    f.advance(100);
    EXPECT_NEAR(f.envx(1, 0), sustained - 800, 16);
    f.advance(sustained / 8 - 100 + 2);
    EXPECT_EQ(f.envx(1, 0), 0) << "released to silence";
    const size_t end = f.left.size();
    EXPECT_EQ(peak(f.left, end - 2, end), 0);
  }
}

TEST(Spu2Voice, ExponentialAttackSlowsAbove0x6000) {
  Spu2Fixture f;
  f.dmaWords(0x5000, constantBlock(4, 0x07));
  f.setVoice(0, 0, 0x5000, 0x1000, 0xACFF, 0x1FCB);  // exponential, shift 11
  f.keyOn(0, 0);
  f.advance(0x6000 / 7 + 2);
  const uint16_t at = f.envx(0, 0);
  EXPECT_NEAR(at, 0x6000, 16);
  f.advance(400);
  EXPECT_NEAR(f.envx(0, 0), at + 7 * 100, 16) << "one tick every four samples";
}

namespace {

// Voice 7 of core 1 on a loop-start block and a loop-end block without
// repeat, keyed on.
void playOnceAndStop(Spu2Fixture& f) {
  std::vector<uint16_t> words = squareBlock(0x04);  // loop start
  const auto end = squareBlock(0x01);
  words.insert(words.end(), end.begin(), end.end());
  f.dmaWords(0x5000, words);
  f.openCore1Output();
  f.setVoice(1, 7, 0x5000, 0x1000);
  f.mixVoice(1, 7);
  f.keyOn(1, 7);
}

}  // namespace

TEST(Spu2Voice, LoopEndWithoutRepeatStopsTheVoiceAndSetsEndx) {
  Spu2Fixture f;
  playOnceAndStop(f);
  f.advance(40);
  EXPECT_EQ(f.endx(1), 0u);
  EXPECT_GT(peak(f.left, 0, 40), 20'000);
  f.advance(40);
  EXPECT_EQ(f.endx(1), 1u << 7);
  EXPECT_EQ(f.envx(1, 7), 0);
  EXPECT_EQ(f.nax(1, 7), 0x5000u) << "jumped to the loop start the first block named";
  EXPECT_EQ(peak(f.left, 60, 80), 0);
}

TEST(Spu2Voice, RepeatedLoopKeepsPlaying) {
  Spu2Fixture f;
  std::vector<uint16_t> words = squareBlock(0x04);
  const auto end = squareBlock(0x03);
  words.insert(words.end(), end.begin(), end.end());
  f.dmaWords(0x5000, words);
  f.openCore1Output();
  f.setVoice(1, 0, 0x5000, 0x1000);
  f.mixVoice(1, 0);
  f.keyOn(1, 0);
  f.advance(10'000);
  EXPECT_EQ(f.endx(1), 1u);
  EXPECT_GT(peak(f.left, 9'000, 10'000), 20'000);
  EXPECT_NEAR(risingCrossings(f.left, 1000, 10'000), 9000 / 28, 2);
}

// Voice 1 modulated by voice 0, which plays a constant 16,384: its step
// becomes (16,384 + 0x8000) x pitch >> 15, one and a half times its pitch.
// PMON bit 0 alone does nothing (voice 0 has no voice before it).
TEST(Spu2Voice, PitchModulationReadsThePreviousVoiceAfterItsEnvelope) {
  for (uint16_t pmon : {uint16_t{0x0002}, uint16_t{0x0001}}) {
    SCOPED_TRACE(pmon);
    Spu2Fixture f;
    f.dmaWords(0x6000, constantBlock(4, 0x07));
    f.dmaWords(0x5000, squareBlock(0x07));
    f.openCore1Output();
    // Voice 0 is not mixed and has no volume: it is heard only through voice 1.
    f.setVoice(1, 0, 0x6000, 0x1000, 0x00FF, 0x1FC0, 0, 0);
    f.setVoice(1, 1, 0x5000, 0x0800);
    f.mixVoice(1, 1);
    f.write(0x400 + kSpu2Pmon, pmon);
    f.write(0x400 + kSpu2Kon, 0x0003);
    f.advance(48'000);
    const double plain = 48'000.0 * 0x800 / 4096.0 / 28.0 * 0.75;
    const double factor = pmon == 0x0002 ? (16'384.0 * 32'640 / 32'768 + 0x8000) / 0x8000 : 1.0;
    EXPECT_NEAR(risingCrossings(f.left, 12'000, 48'000), plain * factor, plain * factor * 0.01 + 1);
  }
}

// The noise generator changes level every 0x20000 >> shift units, step
// 4..7 units per sample.
TEST(Spu2Voice, NoiseCadence) {
  struct Case {
    uint16_t attr;
    uint32_t samples;
    double expectedChanges;
  } cases[] = {
      {0x3C00 | 0x300, 2000, 2000},           // shift 15, step 7: every sample
      {0x2800 | 0x000, 4000, 4000.0 / 32},     // shift 10, step 4: every 32 samples
      {0x0000 | 0x000, 70'000, 70'000 / 32'768.0},  // shift 0, step 4: every 32,768 samples
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    Spu2Fixture f;
    f.dmaWords(0x5000, constantBlock(0, 0x07));
    f.openCore1Output();
    f.write(0x400 + kSpu2Attr, c.attr);
    f.write(0x400 + kSpu2Non, 0x0001);
    f.setVoice(1, 0, 0x5000, 0x1000, 0x00FF, 0x1FC0, 0x3FFF, 0x3FFF);
    f.mixVoice(1, 0);
    f.keyOn(1, 0);
    f.advance(10 + c.samples);
    int changes = 0;
    for (size_t i = 11; i < 10 + c.samples; ++i) changes += f.left[i] != f.left[i - 1];
    EXPECT_NEAR(changes, c.expectedChanges, c.expectedChanges * 0.02 + 1.5);
  }
}

// A write stamped at sample s takes effect between s - 1 and s, also inside
// what would be one 64-sample step: two voices keyed on 17 samples apart
// start 17 samples apart.
TEST(Spu2Voice, StampedWritesApplyAtTheirSample) {
  Spu2Fixture f;
  f.dmaWords(0x5000, constantBlock(4, 0x07));
  f.openCore1Output();
  f.setVoice(1, 0, 0x5000, 0x1000, 0x00FF, 0x1FC0, 0x3FFF, 0);
  f.setVoice(1, 1, 0x5000, 0x1000, 0x00FF, 0x1FC0, 0, 0x3FFF);
  f.mixVoice(1, 0);
  f.mixVoice(1, 1);
  f.advanceTo(1000);
  f.cycles = 1003 * kIopCyclesPerSample + 700;
  f.keyOn(1, 0);
  f.cycles = 1020 * kIopCyclesPerSample + 1;
  f.keyOn(1, 1);
  f.advanceTo(1100);
  auto firstSound = [](const std::vector<int16_t>& s) {
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] != 0) return static_cast<int64_t>(i);
    return int64_t{-1};
  };
  const int64_t left = firstSound(f.left), right = firstSound(f.right);
  ASSERT_GE(left, 1003);
  EXPECT_LE(left, 1003 + 3) << "within the interpolator's delay of the stamp";
  EXPECT_EQ(right - left, 17);
}

// Core 0's output reaches core 1 only through core 1's MMIX bits 0-3 and AVOL.
TEST(Spu2Voice, Core0IsHeardThroughCore1sMix) {
  struct Case {
    uint16_t core1Mmix, core0Mmix, avol;
    double gain;
  } cases[] = {
      {0x000C, 0x0C00, 0x7FFF, 1.0},  // core 0 voices dry, fed into core 1
      {0x000C, 0x0C00, 0x4000, 0.5},
      {0x0000, 0x0C0F, 0x7FFF, 0.0},  // core 0's own bits 0-3 do nothing
      {0x0004, 0x0C00, 0x7FFF, 0.0},  // right only: the left stays silent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.core1Mmix);
    Spu2Fixture f;
    f.dmaWords(0x5000, constantBlock(4, 0x07));
    f.write(kSpu2Mmix, c.core0Mmix);
    f.write(kSpu2MvolL, 0x3FFF);
    f.write(kSpu2MvolR, 0x3FFF);
    f.write(0x400 + kSpu2Mmix, c.core1Mmix);
    f.write(kSpu2MvolL + kSpu2CoreVolumeStride, 0x3FFF);
    f.write(kSpu2MvolR + kSpu2CoreVolumeStride, 0x3FFF);
    f.write(kSpu2AvolL + kSpu2CoreVolumeStride, c.avol);
    f.write(kSpu2AvolR + kSpu2CoreVolumeStride, c.avol);
    f.setVoice(0, 0, 0x5000, 0x1000);
    f.mixVoice(0, 0);
    f.keyOn(0, 0);
    f.advance(2000);
    EXPECT_NEAR(f.left[1500], 16'384 * c.gain, 16'384 * 0.01 + 1);
  }
}

// The core's input stream (0x2000 + 0x400 core, left then right halves of
// 512 words) read at sample time mod 512 and mixed at BVOL.
TEST(Spu2Voice, InputStreamIsMixedAtItsPosition) {
  Spu2Fixture f;
  std::vector<uint16_t> left(512), right(512);
  for (int i = 0; i < 512; ++i) {
    left[i] = static_cast<uint16_t>(i * 16);
    right[i] = static_cast<uint16_t>(-i * 16);
  }
  f.dmaWords(0x2400, left, 1);
  f.dmaWords(0x2600, right, 1);
  f.write(0x400 + kSpu2Mmix, 0x00C0);
  f.write(kSpu2MvolL + kSpu2CoreVolumeStride, 0x3FFF);
  f.write(kSpu2MvolR + kSpu2CoreVolumeStride, 0x3FFF);
  f.write(kSpu2BvolL + kSpu2CoreVolumeStride, 0x7FFF);
  f.write(kSpu2BvolR + kSpu2CoreVolumeStride, 0x7FFF);
  f.advanceTo(1100);
  for (int s : {600, 700, 1023}) {
    EXPECT_NEAR(f.left[s], (s % 512) * 16, 2) << s;
    EXPECT_NEAR(f.right[s], -(s % 512) * 16, 2) << s;
  }
}

// The DC-blocking filter takes a constant offset away (a one-pole high-pass
// near 5 Hz: after one second e^(-2 pi 5) of it is left); off, it stays.
TEST(Spu2Voice, DcFilterRemovesAConstantOffset) {
  for (bool filter : {true, false}) {
    SCOPED_TRACE(filter);
    Spu2Fixture f;
    setSpu2DcFilter(filter);
    f.dmaWords(0x5000, constantBlock(4, 0x07));
    f.openCore1Output();
    f.setVoice(1, 0, 0x5000, 0x1000);
    f.mixVoice(1, 0);
    f.keyOn(1, 0);
    f.advance(48'000);
    if (filter) {
      EXPECT_LT(std::abs(f.left[47'999]), 16'384 * 0.0001 + 1);
    } else {
      EXPECT_NEAR(f.left[47'999], 16'320, 80);
    }
  }
}

TEST(Spu2Voice, MasterVolumeScalesTheMix) {
  Spu2Fixture f;
  setSpu2MasterVolume(128);
  f.dmaWords(0x5000, constantBlock(4, 0x07));
  f.openCore1Output();
  f.setVoice(1, 0, 0x5000, 0x1000);
  f.mixVoice(1, 0);
  f.keyOn(1, 0);
  f.advance(2000);
  setSpu2MasterVolume(256);
  EXPECT_NEAR(f.left[1500], 8'192, 82);
}

// The table the voices interpolate with: every interpolation's four weights
// add up to 0x7F80 (a constant keeps its level to within 1/256) and the
// table has the documented shape (a tail of -1/0 rising to the centre).
TEST(Spu2Voice, GaussianTableSums) {
  const int16_t* g = spu2GaussianTable();
  for (int i = 0; i < 256; ++i) {
    const int sum = g[0xFF - i] + g[0x1FF - i] + g[0x100 + i] + g[i];
    EXPECT_GE(sum, 32'639) << i;
    EXPECT_LE(sum, 32'641) << i;
  }
  for (int i = 1; i < 512; ++i) EXPECT_GE(g[i], g[i - 1]) << "rising to the centre at " << i;
  // The documented entries, exactly.
  for (int i = 0; i <= 15; ++i) EXPECT_EQ(g[i], -1) << i;
  for (int i = 16; i <= 22; ++i) EXPECT_EQ(g[i], 0) << i;
  for (int i = 23; i <= 26; ++i) EXPECT_EQ(g[i], 1) << i;
  EXPECT_EQ(g[27], 2);
  EXPECT_EQ(g[255], 4807);
  EXPECT_EQ(g[256], 4871);
  EXPECT_EQ(g[511], 22963);
}

// The voice decoder on every filter and on the shifts the header may carry:
// a first block (filter 0) leaves its last two samples to the second, whose
// 28 samples are d + ((prev1 k0 + prev2 k1 + 32) >> 6), d being the nibble
// in bits 12-15 shifted right by the header's shift (13-15 reading as 9), and
// filters 5-7 weighing nothing.
TEST(Spu2Voice, TheDecoderAppliesEveryFilterAndShift) {
  constexpr int32_t kFilters[8][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}, {0, 0}, {0, 0}, {0, 0}};
  int8_t first[28], second[28];
  for (int i = 0; i < 28; ++i) {
    first[i] = static_cast<int8_t>((i * 5) % 16 - 8);
    second[i] = static_cast<int8_t>(7 - (i * 3) % 16);
  }
  for (uint8_t filter = 0; filter < 8; ++filter) {
    for (uint8_t shift : {uint8_t{0}, uint8_t{4}, uint8_t{12}, uint8_t{13}, uint8_t{14}, uint8_t{15}}) {
      SCOPED_TRACE(testing::Message() << "filter " << int{filter} << " shift " << int{shift});
      // The oracle, sample by sample.
      int32_t prev1 = 0, prev2 = 0;
      int16_t expected[28];
      for (int block = 0; block < 2; ++block) {
        const int8_t* nibbles = block == 0 ? first : second;
        const int32_t s = block == 0 ? 2 : (shift > 12 ? 9 : shift);
        const int32_t k0 = block == 0 ? 0 : kFilters[filter][0], k1 = block == 0 ? 0 : kFilters[filter][1];
        for (int i = 0; i < 28; ++i) {
          const int32_t d = static_cast<int16_t>(static_cast<uint16_t>((nibbles[i] & 0xF) << 12)) >> s;
          const int32_t sample = std::clamp(d + ((prev1 * k0 + prev2 * k1 + 32) >> 6), -32768, 32767);
          prev2 = prev1;
          prev1 = sample;
          if (block == 1) expected[i] = static_cast<int16_t>(sample);
        }
      }
      Spu2Fixture f;
      std::vector<uint16_t> words = adpcmBlock(first, 2, 0, 0x00);
      const auto next = adpcmBlock(second, shift, filter, 0x02);
      words.insert(words.end(), next.begin(), next.end());
      f.dmaWords(0x5000, words);
      f.openCore1Output();
      f.setVoice(1, 3, 0x5000, 0x1000);
      f.mixVoice(1, 3);
      f.keyOn(1, 3);
      f.advance(28 + 8);  // into the second block
      const Spu2Voice& voice = f.spu->synth->cores[1].voices[3];
      ASSERT_TRUE(voice.blockValid);
      for (int i = 0; i < 28; ++i) ASSERT_EQ(voice.decoded[i], expected[i]) << "sample " << i;
    }
  }
}

// KOFF releases a playing voice; of a voice that is off it does nothing.
TEST(Spu2Voice, KeyOffOfAVoiceThatIsOffDoesNothing) {
  Spu2Fixture f;
  f.keyOff(1, 5);  // never keyed on
  f.advance(8);
  EXPECT_EQ(f.spu->synth->cores[1].voices[5].adsrPhase, kPhaseOff);
  playOnceAndStop(f);
  f.advance(100);  // past the loop end without repeat: off
  ASSERT_EQ(f.spu->synth->cores[1].voices[7].adsrPhase, kPhaseOff);
  f.keyOff(1, 7);
  f.advance(8);
  EXPECT_EQ(f.spu->synth->cores[1].voices[7].adsrPhase, kPhaseOff) << "not put into release";
  EXPECT_EQ(f.envx(1, 7), 0);
  EXPECT_EQ(peak(f.left, 108, 116), 0);
  // A playing voice goes into release (the slowest one, rate 31).
  f.setVoice(1, 5, 0x5000, 0x1000, 0x00FF, 0x1FDF);
  f.keyOn(1, 5);
  f.advance(8);
  EXPECT_NE(f.spu->synth->cores[1].voices[5].adsrPhase, kPhaseOff) << "playing";
  f.keyOff(1, 5);
  f.advance(2);
  EXPECT_EQ(f.spu->synth->cores[1].voices[5].adsrPhase, kPhaseRelease);
}

namespace {
uint64_t g_tapFrames = 0;
void countTapFrames(const int16_t*, uint32_t count) { g_tapFrames += count; }
}  // namespace

// The network host's tap: the engine's frames with no device; what the
// device plays once one calls back; the engine's frames again while that
// device has stopped calling back for a quarter of a second of output.
TEST(Spu2Tap, TheEngineFeedsTheTapWhileTheDeviceStopsCallingBack) {
  Spu2Fixture f;
  f.ring.tap.store(&countTapFrames);
  f.openCore1Output();
  g_tapFrames = 0;
  f.advance(4'800);
  EXPECT_GE(g_tapFrames, 4'000u) << "no device: the engine's frames";
  std::vector<int16_t> frames(2 * 1024);
  f.ring.pull(frames.data(), 1024);
  g_tapFrames = 0;
  f.advance(4'800);
  EXPECT_EQ(g_tapFrames, 0u) << "a device that called back a moment ago taps what it plays";
  f.advance(48'000);
  EXPECT_GE(g_tapFrames, 52'800u - 12'000u - 1'024u) << "the device stopped: the engine's frames";
  EXPECT_LE(g_tapFrames, 52'800u - 12'000u + 1'024u);
  f.ring.pull(frames.data(), 1024);
  g_tapFrames = 0;
  f.advance(4'800);
  EXPECT_EQ(g_tapFrames, 0u) << "the device calls back again";
  f.ring.tap.store(nullptr);
}
