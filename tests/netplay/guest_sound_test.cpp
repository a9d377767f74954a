// The guest's whole sound path at the level the host sent: a real host (its
// own Opus encoder thread, driven pass by pass on a clock of the test's) and
// a real guest session (on a clock that never moves) over loopback, with the
// test standing for both sound devices. It hands the host's tap the demo's
// ping as the SPU2 makes it and pulls the guest's sound in the blocks its
// device asks for, each only once the host's sound up to that point has
// reached the guest, so nothing here depends on how fast the machine runs:
// the guest never starves, and the ping it plays must have the pitch, the
// peak and the energy of the samples handed to the host.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "netplay/guest.h"
#include "netplay/host.h"
#include "test_guest.h"
#include "tone_analysis.h"

namespace velk::netplay {
namespace {

using test::TestClock;

constexpr const char* kSoundPassword = "caballo correcto";
constexpr uint32_t kFramesPerPacket = 480;  // the host's 10 ms packets
constexpr uint32_t kDeviceBlock = 1024;     // the guest window's sound device

// The demo's ping (guest/demo/irx/sound.c): one period of 28 samples played
// at pitch 2103, peaking at 7,168, a 1 ms attack and then an exponential
// fall of a third of a second per 1/e; a quarter of a second of silence
// before it.
constexpr double kPingHz = 2103.0 * 48'000 / (4096 * 28);
constexpr double kPingPeak = 7168;
constexpr size_t kSilentFrames = 12'000, kPingFrames = 72'000;
std::vector<int16_t> demoPing() {
  std::vector<int16_t> frames(2 * (kSilentFrames + kPingFrames), 0);
  for (size_t i = 0; i < kPingFrames; ++i) {
    const double t = double(i) / 48'000;
    const double envelope = t < 0.001 ? t / 0.001 : std::exp(-(t - 0.001) * 3);
    const int16_t s = int16_t(std::lround(kPingPeak * envelope * std::sin(2 * M_PI * kPingHz * t)));
    frames[2 * (kSilentFrames + i)] = s;
    frames[2 * (kSilentFrames + i) + 1] = s;
  }
  return frames;
}

double energyOf(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (const int16_t s : samples) sum += double(s) * s;
  return sum;
}

TEST(NetplayGuestSound, ThePingPlaysAtTheLevelTheHostSent) {
  TestClock hostClock;
  NetplayHost host(hostClock.function(), false);
  const NetplayHostConfig config = test::loopbackHostConfig(kSoundPassword, "no", "opus");
  std::string error;
  ASSERT_TRUE(host.start(config, error)) << error;

  auto guest = NetplayGuest::create();
  guest->setClock([] { return uint64_t(1'000'000'000'000); });
  NetplayGuestConfig guestConfig;
  guestConfig.address = "127.0.0.1";
  guestConfig.port = host.port();
  guestConfig.password = kSoundPassword;
  ASSERT_TRUE(guest->start(guestConfig, error)) << error;
  // Host passes of 5 ms waits until the condition holds; 20 s of them only
  // when something is broken.
  const auto pumpUntil = [&](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::seconds(20));
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      host.pass(5);
    }
    return true;
  };
  ASSERT_TRUE(pumpUntil([&] { return guest->stats().soundCodec == "opus" && netplaySoundOn(); }))
      << guest->stats().text;
  // The device runs from the start: its first block takes the configuration's
  // reset.
  std::vector<int16_t> block(2 * kDeviceBlock);
  guest->readSound(block.data(), kDeviceBlock);

  // Before each block the host has been handed the block and the guest's
  // 40 ms start delay and a packet more, and every whole packet of it has
  // reached the guest: each block finds between 30 and 50 ms buffered.
  const std::vector<int16_t> sent = demoPing();
  const size_t sentFrames = sent.size() / 2;
  const uint32_t lead = SoundPlaybackSettings().initialTarget + kFramesPerPacket;
  size_t fed = 0;
  std::vector<int16_t> played;
  for (size_t asked = kDeviceBlock; asked < sentFrames + 2 * lead; asked += kDeviceBlock) {
    const size_t wanted = asked + lead;
    while (fed < wanted) {
      const size_t n = std::min<size_t>(256, wanted - fed);
      if (fed + n <= sentFrames) {
        soundTapCallback(sent.data() + 2 * fed, uint32_t(n));
      } else {
        const std::vector<int16_t> silence(2 * n, 0);
        soundTapCallback(silence.data(), uint32_t(n));
      }
      fed += n;
    }
    ASSERT_TRUE(pumpUntil([&] { return guest->stats().soundPackets >= fed / kFramesPerPacket; }))
        << guest->stats().soundPackets << " packets for " << fed << " frames";
    guest->readSound(block.data(), kDeviceBlock);
    played.insert(played.end(), block.begin(), block.end());
  }
  const NetplayGuestStatus status = guest->stats();
  EXPECT_EQ(status.soundUnderruns, 0u);
  EXPECT_EQ(status.soundPacketsLost, 0u);
  guest->stop();
  host.stop();

  // One ping, whole, at its pitch, with its peak within 5 % and its energy
  // within 3 % of what the host was handed (Opus at 128 kbit/s keeps the
  // level within a few per cent), on both sides alike.
  const std::vector<int16_t> sentLeft = tone_test::channel(sent, 0), playedLeft = tone_test::channel(played, 0);
  const std::vector<tone_test::Tone> original = tone_test::findTones(sentLeft), heard = tone_test::findTones(playedLeft);
  ASSERT_EQ(original.size(), 1u);
  ASSERT_EQ(heard.size(), 1u) << "the guest played " << heard.size() << " stretches";
  EXPECT_NEAR(heard[0].frequency, kPingHz, 0.01 * kPingHz);
  EXPECT_NEAR(heard[0].peak, original[0].peak, 0.05 * original[0].peak);
  EXPECT_NEAR(energyOf(playedLeft), energyOf(sentLeft), 0.03 * energyOf(sentLeft));
  const std::vector<int16_t> playedRight = tone_test::channel(played, 1);
  EXPECT_NEAR(energyOf(playedRight), energyOf(sentLeft), 0.03 * energyOf(sentLeft));
}

}  // namespace
}  // namespace velk::netplay
