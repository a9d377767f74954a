// The host sound player: which capture a sound-library call plays, at what
// pitch, how many at once, and the sounds mixed into the host stream.

#include <velkRuntime/media/sound_player.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kLibSd = 0x8000'0701;

// A VAG of `frames` frames of a constant 7 << 12 at `rate`.
std::vector<uint8_t> vag(uint32_t frames, uint32_t rate = 48'000) {
  std::vector<uint8_t> bytes(48, 0);
  std::memcpy(bytes.data(), "VAGp", 4);
  const uint32_t size = 16 * frames;
  for (int i = 0; i < 4; ++i) {
    bytes[12 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    bytes[16 + i] = static_cast<uint8_t>(rate >> (24 - 8 * i));
  }
  for (uint32_t f = 0; f < frames; ++f) {
    bytes.push_back(0x00);
    bytes.push_back(0x00);
    for (int i = 0; i < 14; ++i) bytes.push_back(0x77);
  }
  return bytes;
}

std::vector<uint8_t> call(std::vector<uint32_t> words, uint16_t pitch = 0) {
  std::vector<uint8_t> bytes(4 * words.size());
  std::memcpy(bytes.data(), words.data(), bytes.size());
  if (bytes.size() >= 10) {
    bytes[8] = static_cast<uint8_t>(pitch);
    bytes[9] = static_cast<uint8_t>(pitch >> 8);
  }
  return bytes;
}

struct PlayerFixture {
  HostSoundPlayer player;
  PlayerFixture() { player.setAudioReady(true); }
  void capture(uint32_t address, uint32_t frames = 2, uint32_t rate = 48'000) {
    auto bytes = vag(frames, rate);
    player.captureVagSample(bytes.data(), bytes.size(), address);
  }
  void send(uint32_t rpc, const std::vector<uint8_t>& data) {
    player.onSdRemoteCall(kLibSd, rpc, data.data(), static_cast<uint32_t>(data.size()));
  }
  // The mixer's frames: lets every short sound finish.
  void drain() {
    std::vector<int16_t> frames(2 * 48'000);
    player.mix(frames.data(), 48'000);
  }
};

}  // namespace

TEST(HostSoundPlayer, CallsThatNameNoSoundPlayNothing) {
  PlayerFixture f;
  f.capture(0x10'0000);
  f.send(0x8020, call({0, 0, 0, 0x10'0000, 0}));
  f.player.onSdRemoteCall(0x8000'0700, 0x8010, call({0, 0, 0, 0x10'0000, 0}).data(), 20);
  auto short19 = call({0, 0, 0, 0x10'0000, 0});
  f.player.onSdRemoteCall(kLibSd, 0x8010, short19.data(), 19);
  EXPECT_TRUE(f.player.activeKeys().empty());
  f.send(0x8123, call({0, 0, 0, 0x10'0000, 0}));
  EXPECT_EQ(f.player.activeKeys(), std::vector<int32_t>{0x10'0000}) << "0x81xx calls play";
}

TEST(HostSoundPlayer, ChoosesBySentAddressThenVoiceThenLatest) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    int32_t key;
  } cases[] = {
      // Size 20: only w3 and w4 are looked at; 0x800 is below 0x1000.
      {"address in w4", {0, 0, 0, 0x800, 0x1A'0000}, 0x1A'0000},
      {"captured through the uncached segment", {0, 0, 0, 0x1B'0000, 0}, 0x1B'0000},
      {"unknown address, voice 2 in w1", {30, 2, 0, 0x1F0'0000, 0}, 0x1C'0000},
      {"voice from w0 when w1 is 24 or more", {1, 30, 0, 0x1F0'0000, 0}, 0x1B'0000},
      {"no address, no voice: the latest", {30, 30, 0, 0, 0}, 0x1C'0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerFixture f;
    f.capture(0x1A'0000);
    f.capture(0x2000'0000 | 0x1B'0000);
    f.capture(0x1C'0000);
    f.send(0x8010, call(c.words));
    EXPECT_EQ(f.player.activeKeys(), std::vector<int32_t>{c.key});
  }
}

TEST(HostSoundPlayer, PitchFromBytes8And9) {
  struct Case {
    uint16_t value;
    float pitch;
  } cases[] = {{0x2000, 0.5f}, {0x0800, 2.0f}, {0, 1.0f}, {0x1000, 1.0f}};
  for (const Case& c : cases) {
    PlayerFixture f;
    f.capture(0x10'0000);
    f.send(0x8010, call({0, 0, 0, 0x10'0000, 0}, c.value));
    EXPECT_EQ(f.player.activePitches(), std::vector<float>{c.pitch}) << c.value;
  }
}

TEST(HostSoundPlayer, AtMostFourAndNeverTheSameTwice) {
  PlayerFixture f;
  for (uint32_t k = 0; k < 5; ++k) f.capture(0x10'0000 + 0x1000 * k, 2000);
  f.send(0x8010, call({0, 0, 0, 0x10'0000, 0}));
  f.send(0x8010, call({0, 0, 0, 0x10'0000, 0}));
  EXPECT_EQ(f.player.activeKeys().size(), 1u) << "the same key while it plays: no second sound";
  for (uint32_t k = 1; k < 5; ++k) f.send(0x8010, call({0, 0, 0, 0x10'0000 + 0x1000 * k, 0}));
  EXPECT_EQ(f.player.activeKeys(), (std::vector<int32_t>{0x10'1000, 0x10'2000, 0x10'3000, 0x10'4000}))
      << "the fifth stops the oldest";
  // A sample longer than five seconds stops every other one.
  f.capture(0x11'0000, 9000, 44'100);  // 9,000 x 28 samples, 5.7 s at 44,100 Hz
  f.send(0x8010, call({0, 0, 0, 0x11'0000, 0}));
  EXPECT_EQ(f.player.activeKeys(), std::vector<int32_t>{0x11'0000});
}

TEST(HostSoundPlayer, CapturesAreKeptWhileAudioIsAbsent) {
  HostSoundPlayer player;
  auto bytes = vag(2);
  player.captureVagSample(bytes.data(), bytes.size(), 0x10'0000);
  player.captureVagSample(bytes.data(), 47, 0x10'2000);
  auto data = call({0, 0, 0, 0x10'0000, 0});
  player.onSdRemoteCall(kLibSd, 0x8010, data.data(), 20);
  EXPECT_TRUE(player.activeKeys().empty());
  EXPECT_EQ(player.sampleCount(), 1u) << "the 47-byte one is dropped";
}

TEST(HostSoundPlayer, RecentListsHold32AndTheMapKeepsAll) {
  PlayerFixture f;
  for (uint32_t k = 0; k < 33; ++k) f.capture(0x10'0000 + 0x100 * k);
  EXPECT_EQ(f.player.sampleCount(), 33u);
  // Voice 0 is now the second capture; the first is still there by address.
  f.send(0x8010, call({0, 0, 0, 0x1F0'0000, 0}));
  EXPECT_EQ(f.player.activeKeys(), std::vector<int32_t>{0x10'0100});
  f.send(0x8010, call({0, 0, 0, 0x10'0000, 0}));
  EXPECT_EQ(f.player.activeKeys(), (std::vector<int32_t>{0x10'0100, 0x10'0000}));
}

// The player's sound in the stream: a 48 kHz constant sample adds its level
// to both channels for its length, then stops; at pitch 2 it lasts half as long.
TEST(HostSoundPlayer, MixedIntoBothChannelsForTheSoundsLength) {
  for (uint16_t pitchValue : {uint16_t{0x1000}, uint16_t{0x0800}}) {
    PlayerFixture f;
    f.capture(0x10'0000, 10);  // 280 samples
    f.send(0x8010, call({0, 0, 0, 0x10'0000, 0}, pitchValue));
    std::vector<int16_t> frames(2 * 400, 100);
    f.player.mix(frames.data(), 400);
    const size_t length = pitchValue == 0x1000 ? 280 : 140;
    EXPECT_EQ(frames[0], 100 + 28'672);
    EXPECT_EQ(frames[1], 100 + 28'672);
    EXPECT_EQ(frames[2 * (length - 2)], 100 + 28'672);
    EXPECT_EQ(frames[2 * length + 2], 100) << "over";
    f.send(0x8010, call({0, 0, 0, 0x10'0000, 0}, pitchValue));
    EXPECT_EQ(f.player.activeKeys().size(), 1u) << "finished, so it may play again";
  }
}
