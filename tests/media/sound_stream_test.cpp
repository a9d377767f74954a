// The host stream's fill in a process of its own (the capture is opened
// once per process): frames from the output ring, silence for a shortfall,
// the photo-mode mute, the background mute after the capture, and the
// capture file completed when the sound files close.

#include <velkRuntime/core/host_state.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/media/spu2_output.h>
#include <velkRuntime/media/wav_file.h>
#include <velkRuntime/present/overlays.h>

#include "ring_frames.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace velk::media;
using spu2_test::fillRing;

TEST(SoundStream, FillMutesAndCapture) {
  const test_support::TempFolder folder("vexra-media-capture-");
  ASSERT_FALSE(folder.path().empty());
  const auto path = folder.path() / "capture.wav";
  setenv("VELK_SALIDA_WAV", path.c_str(), 1);
  ASSERT_TRUE(openAudioCapture());
  EXPECT_TRUE(openAudioCapture()) << "once per process: the same file";

  std::vector<int16_t> frames(2 * 1024, 0x5555);
  // Below the start fill: all silence, all captured.
  audioStreamCallback(frames.data(), 1024);
  EXPECT_EQ(frames[0], 0);
  EXPECT_EQ(frames[2047], 0);

  // Past the fade-in, a callback served 100 of 1024 frames.
  fillRing(spu2OutputRing(), 2048 + 100, 2000, -2000);
  audioStreamCallback(frames.data(), 1024);
  audioStreamCallback(frames.data(), 1024);
  ASSERT_EQ(spu2OutputRing().fill(), 100u);
  audioStreamCallback(frames.data(), 1024);
  EXPECT_EQ(frames[0], 2000);
  EXPECT_EQ(frames[2 * 99 + 1], -2000);
  EXPECT_EQ(frames[2 * 100], 2000 * 127 / 128) << "the ring's fade tail";
  EXPECT_EQ(frames[2 * 300], 0) << "the shortfall is silence";

  // Photo mode: silence, and the capture records it.
  fillRing(spu2OutputRing(), 6000, 2000, -2000);
  velk::markRaceCameraDrawn();  // photo mode opens only while the race camera draws
  ASSERT_TRUE(velk::togglePhotoMode());
  audioStreamCallback(frames.data(), 1024);
  ASSERT_FALSE(velk::togglePhotoMode());
  EXPECT_EQ(frames[600], 0);
  // The background mute: silence out, the sound still captured.
  audioStreamCallback(frames.data(), 1024);  // fading in again after the underrun
  setAudioStreamMuted(true);
  audioStreamCallback(frames.data(), 1024);
  setAudioStreamMuted(false);
  EXPECT_EQ(frames[600], 0);

  closeSoundFiles();
  EXPECT_FALSE(isAudioCaptureOpen());
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  WavSound sound;
  ASSERT_TRUE(readWavFile(bytes.data(), bytes.size(), sound)) << "a complete WAV file";
  ASSERT_EQ(sound.frames(), 7u * 1024);
  EXPECT_EQ(sound.sampleRate, 48'000u);
  EXPECT_EQ(sound.samples[2 * (3 * 1024)], 2000) << "the fourth callback";
  EXPECT_EQ(sound.samples[2 * (4 * 1024) + 600], 0) << "photo mode";
  EXPECT_EQ(sound.samples[2 * (6 * 1024) + 600], 2000) << "the background mute comes after the capture";
}

// A replay mutes the stream while its flag is set; once it ends the sound is
// back at the next callback.
TEST(SoundStream, AReplayMutesOnlyWhileItsFlagIsSet) {
  std::vector<int16_t> frames(2 * 1024, 0x5555);
  fillRing(spu2OutputRing(), 16'000, 2000, -2000);
  for (int i = 0; i < 8 && frames[600] != 2000; ++i) audioStreamCallback(frames.data(), 1024);
  ASSERT_EQ(frames[600], 2000) << "playing";
  setReplayActive(true);
  audioStreamCallback(frames.data(), 1024);
  EXPECT_EQ(frames[600], 0) << "a replay plays silence";
  setReplayActive(false);
  audioStreamCallback(frames.data(), 1024);
  EXPECT_EQ(frames[600], 2000) << "the replay is over";
  setReplayStatus(0, true);  // paused, held
  audioStreamCallback(frames.data(), 1024);
  EXPECT_EQ(frames[600], 0) << "a held replay";
  setReplayStatus(1, false);
  audioStreamCallback(frames.data(), 1024);
  EXPECT_EQ(frames[600], 2000);
}
