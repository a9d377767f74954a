// The demo's sound end to end: the real program boots the demo disc, whose
// IOP module (guest/demo/irx/sound.c) sends its ADPCM blocks by DMA channel
// 4 and keys a tone on; circle, held by xdotool in the program's window on
// the test's private display, asks the module for a ping. What the host
// stream played is read back from the WAV capture (VELK_SALIDA_WAV) while
// the program runs; what the SPU2 mixed, from its dump (VELK_SPU2_WAV) at
// the end. The tones are checked against what the module's register values
// ask for: exactly in the dump, within what the stream's speed control and
// a loaded machine allow in the capture.
#include "demo_program.h"
#include "tone_analysis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A 28-sample period played at pitch p: p * 48000 / (4096 * 28) Hz.
constexpr double kTonePitch = 1051, kPingPitch = 2103;
constexpr double kToneHz = kTonePitch * 48'000 / (4096 * 28), kPingHz = kPingPitch * 48'000 / (4096 * 28);
// 7 << 12 at a voice volume of 0x1000 (a quarter), every other volume unity
// (0x3FFF and 0x7FFF are one step short of it).
constexpr int kLevel = (7 << 12) / 4;

// The capture's frames so far: as many as its header says (it is patched,
// and the file flushed, every second while the program runs).
std::vector<int16_t> capturedFrames(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() < 44) return {};
  const uint32_t dataBytes = bytes[40] | (bytes[41] << 8) | (bytes[42] << 16) | (uint32_t{bytes[43]} << 24);
  const size_t usable = std::min<size_t>(dataBytes, bytes.size() - 44) / 4 * 4;
  std::vector<int16_t> frames(usable / 2);
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<int16_t>(bytes[44 + 2 * i] | (bytes[45 + 2 * i] << 8));
  return frames;
}

bool near(double value, double expected, double tolerance) {
  return std::abs(value - expected) <= tolerance * expected;
}

// The stretches of the left channel at about `hz`, when the last of them has
// ended (a quarter second of quiet after it).
std::vector<tone_test::Tone> endedTones(const std::vector<int16_t>& frames, double hz) {
  const std::vector<int16_t> left = tone_test::channel(frames, 0);
  std::vector<tone_test::Tone> found;
  for (const tone_test::Tone& t : tone_test::findTones(left))
    if (near(t.frequency, hz, 0.02)) found.push_back(t);
  if (found.empty() || found.back().end + 12'000 > left.size()) return {};
  return found;
}

bool xdotool(const std::string& arguments) {
  return std::system(("timeout 30 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(DemoSound, TheToneAtStartAndThePingOfCircleAreHeardAtTheirPitchAndLevel) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  const test_support::TempFolder folder("vexra-demo-sonido-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  const fs::path capture = dir / "salida.wav";
  std::vector<tone_test::Tone> tones, pings;
  std::vector<int16_t> dump;
  {
    demo_test::DemoProgram demo(
        dir, {"VELK_SALIDA_WAV=" + capture.string(), "VELK_SPU2_WAV=" + (dir / "spu2.wav").string()});
    ASSERT_TRUE(demo.waitForLine("demo: sonido: tono de 440 Hz en la SPU2 (circulo: 880 Hz)")) << demo.log();
    ASSERT_TRUE(demo.waitForLine("demo: dibujando hasta que se cierre la ventana")) << demo.log();
    ASSERT_TRUE(demo_test::waitFor([&] { return !(tones = endedTones(capturedFrames(capture), kToneHz)).empty(); }))
        << "the tone is heard and keyed off\n"
        << demo.log();

    ASSERT_TRUE(xdotool("search --sync --name 'Vexra demo' windowfocus --sync keydown c"));
    EXPECT_TRUE(demo.waitForLine("demo: circulo: 880 Hz en la SPU2 (1)")) << demo.log();
    xdotool("keyup c");
    EXPECT_TRUE(demo_test::waitFor([&] { return !(pings = endedTones(capturedFrames(capture), kPingHz)).empty(); }))
        << "the ping is heard and fades away\n"
        << demo.log();
    EXPECT_EQ(demo.stop(), 0) << demo.log();
    dump = capturedFrames(dir / "spu2.wav");
  }
  ASSERT_FALSE(tones.empty());
  ASSERT_FALSE(pings.empty());

  // What the SPU2 mixed, in the IOP's time: the tones as the registers ask.
  const std::vector<int16_t> dumpLeft = tone_test::channel(dump, 0), dumpRight = tone_test::channel(dump, 1);
  const std::vector<tone_test::Tone> mixed = tone_test::findTones(dumpLeft);
  ASSERT_EQ(mixed.size(), 2u) << "the tone, then the ping";
  const tone_test::Tone& tone = mixed[0];
  const tone_test::Tone& ping = mixed[1];
  EXPECT_NEAR(tone.frequency, kToneHz, 0.002 * kToneHz);
  EXPECT_NEAR(ping.frequency, kPingHz, 0.002 * kPingHz);
  // Keyed off after 600 ms; the linear release (8 a sample) takes 73 ms
  // more to fall under the threshold (1000 of 7168).
  EXPECT_NEAR(tone.seconds(), 0.673, 0.015);
  EXPECT_GE(tone.peak, kLevel * 99 / 100);
  EXPECT_LE(tone.peak, kLevel);
  EXPECT_EQ(tone_test::peakOf(dumpRight, tone.first, tone.end), tone.peak) << "both sides alike";
  // The ping's sustain falls exponentially, by 8 * level / 32768 every 4
  // samples: 1/e in 16,384 samples, so 0.2 s later it is at 0.557.
  EXPECT_GE(ping.headPeak, kLevel * 97 / 100);
  EXPECT_LE(ping.headPeak, kLevel);
  const int later = tone_test::peakOf(dumpLeft, ping.first + 9'600, ping.first + 9'600 + 5 * tone_test::kWindow);
  EXPECT_NEAR(static_cast<double>(later) / ping.headPeak, 0.557, 0.04);

  // The host stream played them: it bends its speed by at most 0.5 % to
  // keep its fill, and an underrun or an overflow of its ring on a loaded
  // machine may cut a tone (the longest piece is measured).
  auto longest = [](const std::vector<tone_test::Tone>& list) {
    return *std::max_element(list.begin(), list.end(), [](const tone_test::Tone& a, const tone_test::Tone& b) {
      return a.seconds() < b.seconds();
    });
  };
  const tone_test::Tone streamTone = longest(tones), streamPing = longest(pings);
  EXPECT_NEAR(streamTone.frequency, kToneHz, 0.008 * kToneHz);
  EXPECT_NEAR(streamPing.frequency, kPingHz, 0.008 * kPingHz);
  EXPECT_GE(streamTone.seconds(), 0.1);
  EXPECT_GE(streamTone.peak, kLevel * 90 / 100);
  EXPECT_LE(streamTone.peak, kLevel);
}
