// The host's two streams end to end over loopback, with the host's own
// network and encoder threads: a 1 kHz tone handed to the sound tap arrives
// as 480-frame packets (PCM bit for bit after the fade-in, Opus as the same
// tone); synthetic pictures handed to netplaySubmitFrame arrive whole and
// decode close to the source with Motion JPEG and libx264; while sound
// streams its thread writes every frame; a guest that stops reading makes
// the host skip pictures and keep at most 50 sound packets waiting; encoders
// made to fail, or to make a picture too big to send, end or skip what they
// must with their lines. The guest side is our own receiver and decoder code.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "netplay/codecs.h"
#include "test_bytes.h"
#include "test_guest.h"

namespace velk::netplay {
namespace {

using test::LogLines;
using test::psnr;
using test::pump;
using test::TestGuest;

const std::string kPassword = "caballo correcto";

NetplayHostConfig streamConfig(const std::string& image, const std::string& sound) {
  return test::loopbackHostConfig(kPassword, image.c_str(), sound.c_str());
}

struct StreamFixture : ::testing::Test {
  LogLines log;
  NetplayHost host;  // real clock, own network thread
  TestGuest guest;

  void startAndAdmit(const NetplayHostConfig& config) {
    host.setLogObserver(log.observer());
    std::string error;
    ASSERT_TRUE(host.start(config, error)) << error;
    ASSERT_TRUE(guest.connectTo(host.port()));
    ASSERT_EQ(guest.handshakeWith(nullptr, kPassword), kHandshakeDone) << guest.handshake.failure;
    ASSERT_TRUE(pump(nullptr, [&] { return host.guestConnected(); }));
  }
  // Pictures only, with the encoders' outcomes as the hooks make them, until
  // the presenter is asked for pictures.
  void startPictures(const char* codec, NetplayEncodeHooks hooks) {
    host.setEncodeHooks(std::move(hooks));
    netplaySetImageAspect(4.0f / 3.0f);
    startAndAdmit(streamConfig(codec, "no"));
    ASSERT_TRUE(pump(nullptr, [] { return netplayWantsFrames(); }));
  }
  void TearDown() override { host.stop(); }
};

int16_t toneSample(uint64_t frame, double amplitude) {
  return int16_t(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * double(frame) / 48000.0)));
}

// Feeds the tap the way the synthesis thread does: blocks of 256 frames.
void feedTone(uint64_t& frame, size_t frames) {
  std::vector<int16_t> block;
  while (frames > 0) {
    const size_t n = std::min<size_t>(256, frames);
    block.resize(n * 2);
    for (size_t i = 0; i < n; ++i, ++frame) {
      block[2 * i] = toneSample(frame, 20000);
      block[2 * i + 1] = toneSample(frame, -10000);
    }
    soundTapCallback(block.data(), n);
    frames -= n;
  }
}

struct SoundCase {
  const char* codec;
  uint8_t wireCodec;
};

class NetplayHostSound : public StreamFixture, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(NetplayHostSound, AToneThroughTheTapArrivesInTenMillisecondPackets) {
  startAndAdmit(streamConfig("no", GetParam().codec));
  ASSERT_TRUE(pump(nullptr, [] { return netplaySoundOn(); })) << log.all();
  uint64_t frame = 0;
  NetplayAudioReceiver receiver;
  SoundDecoder decoder;
  std::vector<int16_t> decoded;
  uint32_t firstPacket = 0;
  size_t packets = 0;
  const auto deadline = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::seconds(30));
  while (packets < 40 && std::chrono::steady_clock::now() < deadline) {
    if (frame < 48000) feedTone(frame, 960);  // ahead of real time, well inside the ring
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    guest.poll();
    guest.answerPings();
    NetplayMessage message;
    while (guest.take(AUDIO_CONFIG, message)) {
      ASSERT_TRUE(applyAudioConfig(receiver, message.payload.data(), message.length)) << receiver.error;
      EXPECT_EQ(receiver.config.codec, GetParam().wireCodec);
      EXPECT_EQ(receiver.config.samplesPerChannel, 480);
      std::string error;
      ASSERT_TRUE(decoder.open(receiver.config, error)) << error;
    }
    while (guest.take(AUDIO_PACKET, message)) {
      NetplayAudioPacket packet;
      ASSERT_EQ(checkAudioPacket(receiver, message.payload.data(), message.length, packet), 0) << receiver.error;
      if (packets == 0) firstPacket = packet.number;
      EXPECT_EQ(packet.number, firstPacket + packets);  // no hole
      std::vector<int16_t> samples;
      std::string error;
      ASSERT_TRUE(decoder.decode(packet.data, packet.length, samples, error)) << error;
      EXPECT_EQ(samples.size(), 960u);
      decoded.insert(decoded.end(), samples.begin(), samples.end());
      ++packets;
    }
  }
  ASSERT_GE(packets, 40u) << log.all();
  EXPECT_EQ(receiver.lostPackets, 0u);
  EXPECT_TRUE(log.contains(std::string("sonido: codificador ") +
                           (GetParam().wireCodec == kAudioPcm ? "pcm (pcm), 1536" : "libopus (opus), 128") +
                           " kbit/s, tramas de 10 ms"));
  if (GetParam().wireCodec == kAudioPcm) {
    // The first 240 frames fade in from silence; from there on every sample
    // is the tap's own.
    for (size_t i = 0; i < decoded.size() / 2; ++i) {
      const int32_t fade = i < 240 ? int32_t(i) : 240;
      ASSERT_EQ(decoded[2 * i], int16_t(int32_t(toneSample(i, 20000)) * fade / 240)) << "frame " << i;
      ASSERT_EQ(decoded[2 * i + 1], int16_t(int32_t(toneSample(i, -10000)) * fade / 240)) << "frame " << i;
    }
  } else {
    // Past the codec's start-up the 1 kHz tone comes back at its level.
    size_t crossings = 0, first = 0, last = 0;
    double energy = 0;
    for (size_t i = 4800 + 1; i < decoded.size() / 2; ++i) {
      energy += double(decoded[2 * i]) * decoded[2 * i];
      if (decoded[2 * (i - 1)] < 0 && decoded[2 * i] >= 0) {
        if (crossings++ == 0) first = i;
        last = i;
      }
    }
    EXPECT_NEAR(double(crossings - 1) * 48000.0 / double(last - first), 1000.0, 5.0);
    EXPECT_NEAR(std::sqrt(energy / double(decoded.size() / 2 - 4801)), 20000 / std::sqrt(2.0), 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, NetplayHostSound,
                         ::testing::Values(SoundCase{"pcm", kAudioPcm}, SoundCase{"opus", kAudioOpus}),
                         [](const auto& info) { return std::string(info.param.codec); });

std::vector<uint8_t> testCard(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = uint8_t((x * 255) / width);
      p[1] = uint8_t((y * 255) / height);
      p[2] = ((x / 60 + y / 60) % 2) ? 200 : 40;
      p[3] = 255;
    }
  }
  return pixels;
}

struct PictureCase {
  const char* codec;
  uint8_t wireCodec;
};

class NetplayHostPictures : public StreamFixture, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(NetplayHostPictures, SubmittedPicturesArriveDecoded) {
  netplaySetImageAspect(4.0f / 3.0f);
  startAndAdmit(streamConfig(GetParam().codec, "no"));
  ASSERT_TRUE(pump(nullptr, [] { return netplayWantsFrames(); }));
  // A 720x540 source at 4:3 is sent at its own size.
  const std::vector<uint8_t> card = testCard(720, 540);
  NetplayVideoReceiver receiver;
  ImageDecoder decoder;
  int pictures = 0;
  double worst = 1000;
  const auto deadline = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::seconds(30));
  while (pictures < 10 && std::chrono::steady_clock::now() < deadline) {
    netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    guest.poll();
    guest.answerPings();
    NetplayMessage message;
    while (guest.take(VIDEO_CONFIG, message)) {
      ASSERT_TRUE(applyVideoConfig(receiver, message.payload.data(), message.length)) << receiver.error;
      EXPECT_EQ(receiver.config.codec, GetParam().wireCodec);
      EXPECT_EQ(receiver.config.width, 720);
      EXPECT_EQ(receiver.config.height, 540);
      std::string error;
      ASSERT_TRUE(decoder.open(receiver.config, error)) << error;
    }
    while (guest.take(VIDEO_CHUNK, message)) {
      NetplayVideoPicture picture;
      const int result = checkVideoChunk(receiver, message.payload.data(), message.length, picture);
      ASSERT_NE(result, kChunkRefused) << receiver.error;
      if (result != kPictureComplete) continue;
      if (pictures == 0) {
        EXPECT_TRUE(picture.keyframe);
      }
      std::vector<uint8_t> pixels;
      bool got = false;
      std::string error;
      ASSERT_TRUE(decoder.decode(picture.data.data(), picture.data.size(), pixels, got, error)) << error;
      ASSERT_TRUE(got);
      worst = std::min(worst, psnr(card, pixels));
      ++pictures;
    }
  }
  ASSERT_GE(pictures, 10) << log.all();
  EXPECT_GT(worst, 30.0);
  EXPECT_TRUE(log.contains(std::string("imagen: codificador ") + GetParam().codec +
                           ", 720x540, 8000 kbit/s, 50 imagenes/s (origen 720x540, aspecto 1.333)"))
      << log.all();
  EXPECT_EQ(host.imageStats().encoder, GetParam().codec);
}

// Under "auto" the hardware encoders that this machine lacks are tried
// first, then libx264 opens.
INSTANTIATE_TEST_SUITE_P(Codecs, NetplayHostPictures,
                         ::testing::Values(PictureCase{"mjpeg", kVideoMjpeg}, PictureCase{"libx264", kVideoH264}),
                         [](const auto& info) { return std::string(info.param.codec); });

// While sound streams, the thread that encodes it writes every frame the
// guest gets: the pictures' chunks and the network thread's PINGs are only
// queued by their threads. So no other thread can hold the sound back by
// being taken off the CPU in the middle of a write, however loaded the
// machine is; the sound thread waits only for itself.
TEST_F(StreamFixture, WhileSoundStreamsItsThreadWritesEveryFrame) {
  // Shared with the observer: the host, and its last writes, outlive this body.
  struct Written {
    std::mutex mutex;
    std::vector<std::pair<uint8_t, std::thread::id>> frames;
  };
  const auto record = std::make_shared<Written>();
  host.setFrameObserver([record](uint8_t type) {
    std::lock_guard lock(record->mutex);
    record->frames.emplace_back(type, std::this_thread::get_id());
  });
  netplaySetImageAspect(4.0f / 3.0f);
  startAndAdmit(streamConfig("mjpeg", "pcm"));
  ASSERT_TRUE(pump(nullptr, [] { return netplaySoundOn() && netplayWantsFrames(); }));
  const std::vector<uint8_t> card = testCard(720, 540);
  uint64_t frame = 0;
  size_t packets = 0, pictures = 0, pings = 0;
  ASSERT_TRUE(pump(nullptr, [&] {
    netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    if (soundCaptureRing().available() < 4800) feedTone(frame, 960);
    guest.poll();
    NetplayMessage message;
    while (guest.take(PING, message)) {
      ++pings;
      guest.send(PONG, test::byteVector(message.payload.data(), 8));
    }
    while (guest.take(AUDIO_PACKET, message)) ++packets;
    while (guest.take(VIDEO_CHUNK, message)) {
      const uint8_t* chunk = message.payload.data();
      pictures += (chunk[2] | chunk[3] << 8) + 1 == (chunk[4] | chunk[5] << 8);  // a picture's last chunk
    }
    return packets >= 20 && pictures >= 3 && pings >= 1;
  }, 4000)) << log.all();
  std::lock_guard lock(record->mutex);
  const std::vector<std::pair<uint8_t, std::thread::id>>& written = record->frames;
  const auto firstPacket =
      std::find_if(written.begin(), written.end(), [](const auto& w) { return w.first == AUDIO_PACKET; });
  ASSERT_NE(firstPacket, written.end());
  const std::thread::id soundThread = firstPacket->second;
  size_t chunks = 0, pingsWritten = 0;
  for (auto w = firstPacket; w != written.end(); ++w) {
    EXPECT_EQ(w->second, soundThread) << "frame type " << int(w->first);
    chunks += w->first == VIDEO_CHUNK;
    pingsWritten += w->first == PING;
  }
  EXPECT_GE(chunks, 3u);
  EXPECT_GE(pingsWritten, 1u);
}

TEST_F(StreamFixture, ASlowGuestMakesTheHostSkipPicturesAndTrimSound) {
  // A guest that reads nothing, with a small receive window.
  guest.receiveBuffer = 4096;
  netplaySetImageAspect(4.0f / 3.0f);
  startAndAdmit(streamConfig("mjpeg", "pcm"));
  ASSERT_TRUE(pump(nullptr, [] { return netplaySoundOn() && netplayWantsFrames(); }));
  const std::vector<uint8_t> card = testCard(720, 540);
  // Pictures and sound keep coming (the sound far ahead of the sender) until
  // the full socket has made the host skip a picture and fill the sound
  // queue; then 50 more packets are dropped, the oldest first, while the
  // queue never holds more than 50 however fast this machine runs.
  uint64_t frame = 0;
  size_t mostQueued = 0;
  uint32_t pads = 0;
  const auto feed = [&] {
    guest.send(PAD, encodePadMessage(++pads, neutralPadRecord()));  // it reads nothing, but it is there
    netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    if (soundCaptureRing().available() < 16384) feedTone(frame, 4800);
    mostQueued = std::max(mostQueued, host.queuedSoundPackets());
  };
  ASSERT_TRUE(pump(nullptr, [&] {
    feed();
    return host.imageStats().picturesSkipped > 0 && host.soundStats().packetsDropped > 0 &&
           host.queuedSoundPackets() == 50;
  }, 4000)) << log.all();
  const uint64_t dropped = host.soundStats().packetsDropped;
  ASSERT_TRUE(pump(nullptr, [&] {
    feed();
    return host.soundStats().packetsDropped >= dropped + 50;
  }, 4000)) << log.all();
  // Nothing leaves a socket the guest does not read.
  EXPECT_EQ(host.queuedSoundPackets(), 50u);
  EXPECT_EQ(mostQueued, 50u);
  EXPECT_TRUE(host.guestConnected());
}

// Hosting stops while the guest reads nothing and the socket is full in the
// middle of a picture: the rest of that frame and the BYE share one 2 s
// deadline. The host's clock gains 100 ms at each reading once the stop
// begins, so the deadline's wait is counted in readings, not timed: one
// deadline ends after about 21 of them, two after about 42.
TEST(NetplayHostStop, TheGoodbyeToAGuestThatStoppedReadingHasOneDeadline) {
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> gained{0};
  NetplayHost host(
      [&] {
        if (stopping.load()) gained += 100;
        return netplayNowMs() + gained.load();
      },
      true);
  LogLines log;
  host.setLogObserver(log.observer());
  TestGuest guest;
  guest.receiveBuffer = 4096;
  netplaySetImageAspect(4.0f / 3.0f);
  std::string error;
  ASSERT_TRUE(host.start(streamConfig("mjpeg", "no"), error)) << error;
  ASSERT_TRUE(guest.connectTo(host.port()));
  ASSERT_EQ(guest.handshakeWith(nullptr, kPassword), kHandshakeDone) << guest.handshake.failure;
  ASSERT_TRUE(pump(nullptr, [&] { return host.guestConnected() && netplayWantsFrames(); }));
  const std::vector<uint8_t> card = testCard(720, 540);
  uint32_t pads = 0;
  ASSERT_TRUE(pump(nullptr, [&] {
    guest.send(PAD, encodePadMessage(++pads, neutralPadRecord()));  // keeps the session alive
    netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    return host.imageStats().picturesSkipped > 0;
  }, 4000)) << log.all();
  stopping = true;
  host.stop();
  EXPECT_TRUE(log.contains("desconectado (el anfitrion para)")) << log.all();
  EXPECT_LT(gained.load(), 3000u) << "the frame's rest and the BYE waited one deadline each";
}

// Encoders that fail while a guest plays, made to fail by the test: the
// sound's third encode ends the sound stream with its line (the tap is
// given back, and the pictures go on: their thread writes them again); a
// picture encoder that fails is left for the next candidate, and with
// none left the presenter is asked for no more pictures.
TEST_F(StreamFixture, AFailedSoundEncodeEndsOnlyTheSound) {
  const auto encodes = std::make_shared<std::atomic<int>>(0);  // the host's threads outlive this body
  NetplayEncodeHooks hooks;
  hooks.sound = [encodes](std::vector<std::vector<uint8_t>>&, std::string& error) {
    if (++*encodes < 3) return true;
    error = "fallo de prueba";
    return false;
  };
  host.setEncodeHooks(hooks);
  netplaySetImageAspect(4.0f / 3.0f);
  startAndAdmit(streamConfig("mjpeg", "pcm"));
  ASSERT_TRUE(pump(nullptr, [] { return netplaySoundOn() && netplayWantsFrames(); }));
  uint64_t frame = 0;
  feedTone(frame, 4800);
  ASSERT_TRUE(pump(nullptr, [] { return !netplaySoundOn(); })) << log.all();
  EXPECT_TRUE(log.contains("sonido: fallo de prueba; el invitado deja de oir el juego")) << log.all();
  EXPECT_EQ(host.soundStats().packetsSent, 2u);
  const std::vector<uint8_t> card = testCard(720, 540);
  size_t chunks = 0;
  EXPECT_TRUE(pump(nullptr, [&] {
    netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    guest.poll();
    guest.answerPings();
    NetplayMessage message;
    while (guest.take(VIDEO_CHUNK, message)) ++chunks;
    return chunks >= 3;
  }, 4000)) << log.all();
  EXPECT_TRUE(host.guestConnected());
}

TEST_F(StreamFixture, AFailedPictureEncodeTriesTheNextEncoder) {
  NetplayEncodeHooks hooks;
  hooks.picture = [](std::vector<EncodedPicture>&, std::string& error) {
    error = "fallo de prueba";
    return false;
  };
  ASSERT_NO_FATAL_FAILURE(startPictures("mjpeg", hooks));
  const std::vector<uint8_t> card = testCard(720, 540);
  ASSERT_TRUE(pump(nullptr, [&] {
    netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    return !netplayWantsFrames();
  }, 4000)) << log.all();
  // mjpeg was the only candidate, and it failed: none is left to open.
  EXPECT_EQ(log.count("imagen: fallo de prueba; se prueba el siguiente codificador"), 1u) << log.all();
  EXPECT_EQ(log.count("imagen: ningun codificador abre (); el invitado no vera la imagen"), 1u) << log.all();
  EXPECT_TRUE(host.guestConnected());
}

// A coded picture over 1 MiB cannot be sent: it is dropped with its line and
// the next picture the guest gets is a key picture (its number one past the
// missing one), where the pictures before it, after the first, were not.
TEST_F(StreamFixture, APictureTooBigForTheProtocolIsDroppedAndAKeyPictureFollows) {
  struct Count {
    std::atomic<int> encodes{0};
    std::atomic<bool> grown{false};
  };
  const auto count = std::make_shared<Count>();  // the host's threads outlive this body
  NetplayEncodeHooks hooks;
  hooks.picture = [count](std::vector<EncodedPicture>& pictures, std::string&) {
    if (++count->encodes >= 3 && !count->grown && !pictures.empty()) {
      pictures[0].bytes.resize(1048577, 0);
      count->grown = true;
    }
    return true;
  };
  ASSERT_NO_FATAL_FAILURE(startPictures("libx264", hooks));
  const std::vector<uint8_t> card = testCard(720, 540);
  NetplayVideoReceiver receiver;
  std::vector<std::pair<uint32_t, bool>> arrived;  // number, key picture
  const auto pastTheGap = [&] {
    for (size_t i = 1; i < arrived.size(); ++i)
      if (arrived[i].first != arrived[i - 1].first + 1) return true;
    return false;
  };
  ASSERT_TRUE(pump(nullptr, [&] {
    netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    guest.poll();
    guest.answerPings();
    NetplayMessage message;
    while (guest.take(VIDEO_CONFIG, message)) applyVideoConfig(receiver, message.payload.data(), message.length);
    while (guest.take(VIDEO_CHUNK, message)) {
      NetplayVideoPicture picture;
      if (checkVideoChunk(receiver, message.payload.data(), message.length, picture) == kPictureComplete)
        arrived.emplace_back(picture.number, picture.keyframe);
    }
    return pastTheGap();
  }, 4000)) << log.all();
  EXPECT_EQ(log.count("imagen: una imagen de 1048577 bytes no cabe en el protocolo; se descarta"), 1u) << log.all();
  size_t next = 1;  // the first picture after the missing one
  while (arrived[next].first == arrived[next - 1].first + 1) ++next;
  EXPECT_EQ(arrived[next].first, arrived[next - 1].first + 2);
  EXPECT_TRUE(arrived.front().second);
  for (size_t i = 1; i < next; ++i) EXPECT_FALSE(arrived[i].second) << "picture " << arrived[i].first;
  EXPECT_TRUE(arrived[next].second) << "picture " << arrived[next].first;
}

// The host's five-second lines of both streams on the host's clock, which
// stands still while ten sound packets and one picture go out: 2.0 packets
// and 0.2 pictures a second, the bit rates of the bytes the host counted as
// it wrote them, nothing skipped, lost or dropped. The encode times are the
// machine's own.
TEST(NetplayHostStatistics, BothStreamsEveryFiveSecondsOfTheHostsClock) {
  test::TestClock clock;
  LogLines log;
  NetplayHost host(clock.function(), false);
  host.setLogObserver(log.observer());
  TestGuest guest;
  netplaySetImageAspect(4.0f / 3.0f);
  std::string error;
  ASSERT_TRUE(host.start(streamConfig("mjpeg", "pcm"), error)) << error;
  ASSERT_TRUE(guest.connectTo(host.port()));
  ASSERT_EQ(guest.handshakeWith(&host, kPassword), kHandshakeDone) << guest.handshake.failure;
  ASSERT_TRUE(pump(&host, [&] { return netplaySoundOn() && netplayWantsFrames(); })) << log.all();
  uint64_t frame = 0;
  feedTone(frame, 4800);
  const std::vector<uint8_t> card = testCard(720, 540);
  netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
  ASSERT_TRUE(pump(&host, [&] {
    guest.poll();
    return host.soundStats().packetsSent == 10 && host.imageStats().picturesSent == 1;
  })) << log.all();
  EXPECT_FALSE(log.contains("paquetes/s"));
  clock.advance(5000);
  host.pass(0);
  const NetplayImageStats image = host.imageStats();
  const NetplaySoundStats sound = host.soundStats();
  const std::string mbits = netLogText("%.2f", double(image.bytesSent) * 8 / 1000 / 5000);
  const std::string kbits = netLogText("%.0f", double(sound.bytesSent) * 8 / 5000);
  const std::regex pictureLine("imagen: mjpeg 720x540, 0\\.2 imagenes/s, " + mbits +
                               " Mbit/s, 0 omitidas por la red, codificar [0-9]+\\.[0-9] ms, latencia ~0 ms, ida y "
                               "vuelta 0 ms");
  const std::regex soundLine("sonido: pcm, 2\\.0 paquetes/s, " + kbits +
                             " kbit/s, codificar [0-9]+\\.[0-9]{3} ms por trama de 10 ms \\([0-9]+\\.[0-9] % de un "
                             "nucleo\\), perdidos en la toma 0 marcos, descartados por la red 0 paquetes");
  size_t pictureLines = 0, soundLines = 0;
  {
    std::lock_guard lock(log.mutex);
    for (const std::string& line : log.lines) {
      pictureLines += std::regex_match(line, pictureLine);
      soundLines += std::regex_match(line, soundLine);
    }
  }
  EXPECT_EQ(pictureLines, 1u) << mbits << "\n" << log.all();
  EXPECT_EQ(soundLines, 1u) << kbits << "\n" << log.all();
  EXPECT_EQ(log.count("mando del invitado: 0.0 mensajes/s, ida y vuelta 0 ms"), 1u) << log.all();
  host.stop();
}

// Encoders that refuse to open, as the test makes them: the next candidate
// opens and the refusals are logged before it, or, with none left, the
// stream is given up with its line and the guest gets nothing of it.
TEST(NetplayHostEncoders, EncodersThatDoNotOpenGiveWayOrGiveUp) {
  struct Case {
    const char* name;
    const char* image;
    const char* sound;
    std::vector<std::string> refused;
    std::vector<std::string> lines;  // each logged once
    bool soundOn, wantsFrames;
    bool pictures = false;  // a picture configuration reaches the guest
  } cases[] = {
      {"opus refused", "no", "auto", {"opus"},
       {"sonido: probados antes: opus: fallo de prueba", "sonido: codificador pcm (pcm), 1536 kbit/s, tramas de 10 ms"},
       true, false},
      {"no sound encoder", "no", "auto", {"opus", "pcm"},
       {"sonido: ningun codificador abre (opus: fallo de prueba; pcm: fallo de prueba); el invitado no oira el juego"},
       false, false},
      {"no picture encoder", "mjpeg", "no", {"mjpeg"},
       {"imagen: ningun codificador abre (mjpeg: fallo de prueba); el invitado no vera la imagen"}, false, false},
      {"only Motion JPEG opens", "auto", "no",
       {"h264_nvenc", "h264_amf", "h264_qsv", "h264_mf", "h264_vaapi", "libx264"},
       {"imagen: probados antes: h264_nvenc: fallo de prueba; h264_amf: fallo de prueba; h264_qsv: fallo de prueba; "
        "h264_mf: fallo de prueba; h264_vaapi: fallo de prueba; libx264: fallo de prueba",
        "imagen: codificador mjpeg, 720x540, 8000 kbit/s, 50 imagenes/s (origen 720x540, aspecto 1.333)"},
       false, true, true},
  };
  netplaySetImageAspect(4.0f / 3.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines log;
    NetplayHost host;
    host.setLogObserver(log.observer());
    const auto refused = std::make_shared<std::vector<std::string>>(c.refused);  // the host's threads outlive this
    NetplayEncodeHooks hooks;
    hooks.soundOpen = hooks.pictureOpen = [refused](const std::string& name, std::string& error) {
      if (std::find(refused->begin(), refused->end(), name) == refused->end()) return true;
      error = "fallo de prueba";
      return false;
    };
    host.setEncodeHooks(hooks);
    TestGuest guest;
    std::string error;
    ASSERT_TRUE(host.start(streamConfig(c.image, c.sound), error)) << error;
    ASSERT_TRUE(guest.connectTo(host.port()));
    ASSERT_EQ(guest.handshakeWith(nullptr, kPassword), kHandshakeDone) << guest.handshake.failure;
    if (std::string(c.image) != "no") {
      const std::vector<uint8_t> card = testCard(720, 540);
      ASSERT_TRUE(pump(nullptr, [&] { return netplayWantsFrames(); }));
      netplaySubmitFrame(card.data(), 720, 540, 720 * 4);
    }
    ASSERT_TRUE(pump(nullptr, [&] { return log.contains(c.lines.back()); })) << log.all();
    for (const std::string& line : c.lines) EXPECT_EQ(log.count(line), 1u) << line << "\n" << log.all();
    // The line comes before the stream takes (or leaves) its place.
    EXPECT_TRUE(pump(nullptr, [&] { return netplaySoundOn() == c.soundOn && netplayWantsFrames() == c.wantsFrames; }));
    guest.poll();
    NetplayMessage message;
    EXPECT_EQ(guest.take(AUDIO_CONFIG, message), c.soundOn);
    if (c.pictures) {
      EXPECT_TRUE(pump(nullptr, [&] { return guest.poll(), guest.take(VIDEO_CONFIG, message); }));
      EXPECT_EQ(message.payload[0], kVideoMjpeg);
    } else {
      EXPECT_FALSE(guest.take(VIDEO_CONFIG, message));
    }
    host.stop();
  }
}

}  // namespace
}  // namespace velk::netplay
