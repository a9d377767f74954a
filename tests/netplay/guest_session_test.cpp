// The guest session against a test host made of the wire's own pieces (the
// listener, the host's handshake steps, the frame builder and reader, the
// stream payloads and the Motion JPEG encoder) over loopback: the handshake,
// the picture and the sound reaching the window, the pad sixty times a
// second of the session's clock, the BYE of a stop, each way the host can
// end or break a session, a stop that does not wait for a hung name lookup,
// a connection attempt nobody answers and sends that fail, the five-second
// log on the session's clock, a real host whose hosting is restarted under a
// connected guest, one that refuses a guest it sees at a public address, and
// the scheduling of the threads that keep the streams' time.

#include "netplay/codecs.h"
#include "netplay/guest.h"
#include "netplay/host.h"
#include "netplay_test_host.h"
#include "test_guest.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace velk::netplay {
namespace {

using namespace test;

NetplayGuestConfig configFor(uint16_t port, const char* password = kPassword, const char* address = "127.0.0.1") {
  NetplayGuestConfig config;
  config.address = address;
  config.port = port;
  config.password = password;
  return config;
}

template <typename Condition>
bool waitFor(Condition condition) {
  const auto deadline = Clock::now() + kPatience;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A TCP socket on a port of 127.0.0.1 the system picks, not listening yet.
int boundLoopbackSocket(sockaddr_in& address) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
  return s;
}

bool waitForState(NetplayGuest& guest, uint32_t state) {
  return waitFor([&] { return guest.stats().state == state; });
}

// A guest started against the test host (on a clock of the test's when one
// is given), which has taken its connection.
std::unique_ptr<NetplayGuest> guestTakenBy(TestHost& host, GuestSessionClock clock = {}, LogLines* log = nullptr) {
  auto guest = NetplayGuest::create();
  if (clock) guest->setClock(std::move(clock));
  if (log) guest->setLogObserver(log->observer());
  std::string error;
  EXPECT_TRUE(guest->start(configFor(host.port()), error)) << error;
  EXPECT_TRUE(host.accept());
  return guest;
}

NetplayVideoPicture pictureOf(uint32_t number, bool key, const std::vector<uint8_t>& data) {
  NetplayVideoPicture picture;
  picture.number = number;
  picture.keyframe = key;
  picture.data = data;
  return picture;
}

// The test host sends one picture in the chunks of configuration
// `sequence`; their payload bytes are added to `bytes` when it is given.
void sendPicture(TestHost& host, const NetplayVideoPicture& picture, uint32_t sequence, size_t* bytes = nullptr) {
  for (const auto& chunk : splitVideoChunks(picture, sequence)) {
    ASSERT_TRUE(host.send(VIDEO_CHUNK, chunk));
    if (bytes) *bytes += chunk.size();
  }
}

// A guest the test host has taken and shaken hands with, connected.
std::unique_ptr<NetplayGuest> connectedGuest(TestHost& host, LogLines& log) {
  std::unique_ptr<NetplayGuest> guest = guestTakenBy(host, {}, &log);
  EXPECT_EQ(host.handshake(), kHandshakeDone);
  EXPECT_TRUE(waitForState(*guest, kGuestConnected));
  return guest;
}

// The test host sends the picture configuration and then one Motion JPEG key
// picture of the pattern (64 x 64), picture number 1; the chunks' payload
// bytes are added to `bytes` when it is given.
void sendPatternPicture(TestHost& host, uint32_t hostTime, uint16_t latencyMs, size_t* bytes = nullptr) {
  const std::vector<uint8_t> encoded = patternKeyPicture(64, 64);
  ASSERT_FALSE(encoded.empty());
  ASSERT_TRUE(host.send(VIDEO_CONFIG, videoConfig(1)));
  NetplayVideoPicture picture = pictureOf(1, true, encoded);
  picture.hostTime = hostTime;
  picture.latencyMs = latencyMs;
  sendPicture(host, picture, 1, bytes);
}

TEST(NetplayGuestTest, ShowsThePictureAndPlaysTheSoundAndSendsThePad) {
  TestHost host;
  auto guest = NetplayGuest::create();
  NetplayPadRecord pad;
  pad.buttons = 0x4000;  // cross
  pad.leftX = 0x10;
  guest->setPadState(pad);
  std::string error;
  ASSERT_TRUE(guest->start(configFor(host.port()), error)) << error;
  ASSERT_TRUE(host.accept());
  ASSERT_EQ(host.handshake(), kHandshakeDone);
  ASSERT_TRUE(waitForState(*guest, kGuestConnected));
  EXPECT_EQ(guest->stats().text, "Conectado: eres el jugador 2");

  // The picture: one Motion JPEG key picture of the pattern.
  ASSERT_NO_FATAL_FAILURE(sendPatternPicture(host, 1234, 0));

  std::vector<uint8_t> shown;
  uint16_t width = 0, height = 0;
  ASSERT_TRUE(waitFor([&] { return guest->takeImage(shown, width, height); }));
  ASSERT_EQ(width, 64);
  ASSERT_EQ(height, 64);
  ASSERT_EQ(shown.size(), 64u * 64 * 4);
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const uint32_t x = 16 + 32 * (quadrant & 1), y = 16 + 32 * (quadrant >> 1);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(shown[(y * 64 + x) * 4 + c], kQuadrantColours[quadrant][c], 12) << quadrant << " " << c;
    }
  }
  EXPECT_FALSE(guest->takeImage(shown, width, height));  // nothing new

  // The sound: the device callback runs all along (its first call takes the
  // new configuration's reset), then 100 ms of tone arrive.
  ASSERT_TRUE(host.send(AUDIO_CONFIG, pcmConfig(1)));
  ASSERT_TRUE(waitFor([&] { return guest->stats().soundCodec == "pcm"; }));
  std::vector<int16_t> silence(2 * 480);
  guest->readSound(silence.data(), 480);
  for (uint32_t n = 0; n < 10; ++n) ASSERT_TRUE(host.send(AUDIO_PACKET, tonePacket(n)));
  ASSERT_TRUE(waitFor([&] { return guest->stats().soundPackets == 10; }));
  std::vector<int16_t> heard(2 * 1440);
  guest->readSound(heard.data(), 1440);
  // After the 240-frame fade-in the tone plays unchanged: compare its level
  // and its zero crossings (a 1 kHz tone crosses twice every 48 frames).
  double energy = 0;
  int crossings = 0;
  for (size_t i = 480; i < 1440; ++i) {
    energy += double(heard[2 * i]) * heard[2 * i];
    if ((heard[2 * i] >= 0) != (heard[2 * i - 2] >= 0)) ++crossings;
    EXPECT_EQ(heard[2 * i], heard[2 * i + 1]);
  }
  EXPECT_NEAR(std::sqrt(energy / 960), kToneAmplitude / std::sqrt(2.0), kToneAmplitude * 0.02);
  EXPECT_NEAR(crossings, 40, 1);

  // The pad: consecutive sequences from 1, carrying the record (its
  // cadence on a clock of the test's: SendsThePadOnceASixtiethOfASecond).
  NetplayMessage message;
  for (uint32_t expected = 1; expected <= 31; ++expected) {
    ASSERT_TRUE(host.receiveUntil(PAD, message));
    uint32_t sequence = 0;
    NetplayPadRecord record;
    ASSERT_TRUE(decodePadMessage(message.payload.data(), message.length, sequence, record));
    EXPECT_EQ(sequence, expected);
    EXPECT_EQ(record.buttons, 0x4000);
    EXPECT_EQ(record.leftX, 0x10);
  }

  // Stop: BYE 1, state 5.
  guest->stop();
  ASSERT_TRUE(host.receiveUntil(BYE, message));
  EXPECT_EQ(message.payload[0], kByeLeft);
  EXPECT_EQ(guest->stats().state, kGuestDisconnected);
  EXPECT_EQ(guest->stats().text, "Desconectado: cerrado por el invitado");
}

// A clock the test moves by hand. It counts its readings (one as the session
// sets up, then one a pass of its loop), so the test knows when a whole pass
// has run at a time it set.
class HandClock {
 public:
  explicit HandClock(uint64_t ns) : m_ns(ns) {}
  GuestSessionClock clock() {
    return [this] {
      m_readings.fetch_add(1);
      return m_ns.load();
    };
  }
  // A time the session may end at: no pass may follow to wait for.
  void jump(uint64_t ns) { m_ns.store(ns); }
  // The clock has been read `count` times since it was made.
  bool waitForReadings(uint64_t count) {
    return waitFor([&] { return m_readings.load() >= count; });
  }
  // The reading after the change sees the new time; the one after that
  // starts the next pass, so the pass that saw it has sent what it sends.
  bool set(uint64_t ns) {
    m_ns.store(ns);
    const uint64_t seen = m_readings.load();
    return waitFor([&] { return m_readings.load() >= seen + 2; });
  }

 private:
  std::atomic<uint64_t> m_ns;
  std::atomic<uint64_t> m_readings{0};
};

// The sequence of the next PAD, waiting for it (0 when none comes).
uint32_t nextPad(TestHost& host) {
  NetplayMessage message;
  uint32_t sequence = 0;
  NetplayPadRecord record;
  if (!host.receiveUntil(PAD, message) || !decodePadMessage(message.payload.data(), message.length, sequence, record))
    return 0;
  return sequence;
}

// The PADs among the messages already on the socket: a pass that sent one
// has run before the test looks, so whatever it sent is there; one the test
// does not expect shows up here or later as a sequence out of place.
std::vector<uint32_t> padsArrived(TestHost& host) {
  std::vector<uint32_t> sequences;
  NetplayMessage message;
  while (host.receiveArrived(message)) {
    uint32_t sequence = 0;
    NetplayPadRecord record;
    if (message.type == PAD && decodePadMessage(message.payload.data(), message.length, sequence, record))
      sequences.push_back(sequence);
  }
  return sequences;
}

// On the session's clock: one PAD at the connection and one at each 16.667 ms
// after it, none in between (sixty in a second); a pass that comes three
// periods late sends one, not a burst, and the next comes a period after it.
TEST(NetplayGuestTest, SendsThePadOnceASixtiethOfASecond) {
  constexpr uint64_t kStart = 1'000'000'000'000, kPeriod = 16'667'000;
  HandClock clock(kStart);
  TestHost host;
  const std::unique_ptr<NetplayGuest> guest = guestTakenBy(host, clock.clock());
  ASSERT_EQ(host.handshake(), kHandshakeDone);
  ASSERT_TRUE(waitForState(*guest, kGuestConnected));
  EXPECT_EQ(nextPad(host), 1u);
  const std::vector<uint32_t> none;

  for (uint32_t period = 1; period <= 60; ++period) {
    ASSERT_TRUE(clock.set(kStart + period * kPeriod - 1));
    EXPECT_EQ(padsArrived(host), none) << "just before period " << period;
    ASSERT_TRUE(clock.set(kStart + period * kPeriod));
    EXPECT_EQ(nextPad(host), period + 1) << "at period " << period;
  }

  const uint64_t late = kStart + 63 * kPeriod + 5;
  ASSERT_TRUE(clock.set(late));
  EXPECT_EQ(nextPad(host), 62u);
  EXPECT_EQ(padsArrived(host), none) << "a burst after the late pass";
  ASSERT_TRUE(clock.set(late + kPeriod - 1));
  EXPECT_EQ(padsArrived(host), none);
  ASSERT_TRUE(clock.set(late + kPeriod));
  EXPECT_EQ(nextPad(host), 63u);
  EXPECT_EQ(guest->stats().state, kGuestConnected);

  guest->stop();
  NetplayMessage message;
  ASSERT_TRUE(host.receiveUntil(BYE, message));
  EXPECT_EQ(message.payload[0], kByeLeft);
}

// After a configuration only a key picture can be decoded: a picture that
// depends on earlier ones is counted lost and asks the host for a key one.
TEST(NetplayGuestTest, APictureBeforeAnyKeyPictureIsLostAndAsksForOne) {
  TestHost host;
  auto guest = NetplayGuest::create();
  std::string error;
  ASSERT_TRUE(guest->start(configFor(host.port()), error));
  ASSERT_TRUE(host.accept());
  ASSERT_EQ(host.handshake(), kHandshakeDone);
  ASSERT_TRUE(host.send(VIDEO_CONFIG, videoConfig(7)));
  sendPicture(host, pictureOf(1, false, std::vector<uint8_t>(100, 0x55)), 7);
  NetplayMessage message;
  ASSERT_TRUE(host.receiveUntil(KEYFRAME_REQUEST, message));
  ASSERT_EQ(message.length, 4);
  EXPECT_EQ(message.payload[0], 7);                                        // the configuration in force
  ASSERT_TRUE(waitFor([&] { return guest->stats().picturesLost == 1; }));  // at the next statistics step
  std::vector<uint8_t> pixels;
  uint16_t width = 0, height = 0;
  EXPECT_FALSE(guest->takeImage(pixels, width, height));
  EXPECT_EQ(guest->stats().state, kGuestConnected);
}

// Key pictures that do not decode: each is counted lost and answered with a
// key picture request; the first 20 failures of the decoder thread are
// logged, the 21st and later are not. One at a time, so that none waits.
TEST(NetplayGuestTest, PicturesThatDoNotDecodeAreLoggedTwentyTimes) {
  TestHost host;
  LogLines log;
  const std::unique_ptr<NetplayGuest> guest = connectedGuest(host, log);
  ASSERT_EQ(guest->stats().state, kGuestConnected);
  ASSERT_TRUE(host.send(VIDEO_CONFIG, videoConfig(1)));
  for (uint32_t n = 1; n <= 25; ++n) {
    sendPicture(host, pictureOf(n, true, std::vector<uint8_t>(100, 0x55)), 1);  // no JPEG at all
    if (n <= 20) {
      ASSERT_TRUE(waitFor([&] { return log.count("imagen " + std::to_string(n) + " no decodificada: ") == 1; }))
          << n << "\n" << log.all();
    } else {
      ASSERT_TRUE(waitFor([&] { return guest->stats().picturesLost >= n; })) << n << "\n" << log.all();
    }
  }
  EXPECT_EQ(log.count(" no decodificada: "), 20u) << log.all();
  EXPECT_EQ(guest->stats().picturesLost, 25u);
  NetplayMessage message;
  EXPECT_TRUE(host.receiveUntil(KEYFRAME_REQUEST, message));
  EXPECT_EQ(guest->stats().state, kGuestConnected);
  guest->stop();
}

// A decoder that has fallen behind: when a picture arrives with 8 or more
// items waiting, every waiting picture is dropped and counted lost, waiting
// configurations stay in their order, and the new picture follows a gap, so
// that it is decoded only when it is a key picture.
TEST(NetplayGuestTest, ADecoderEightItemsBehindDropsTheWaitingPictures) {
  TestHost host;
  LogLines log;
  const std::unique_ptr<NetplayGuest> guest = connectedGuest(host, log);
  ASSERT_EQ(guest->stats().state, kGuestConnected);
  const std::vector<uint8_t> large = patternKeyPicture(64, 64), wide = patternKeyPicture(96, 64);
  auto send = [&](uint32_t number, bool key, const std::vector<uint8_t>& data, uint32_t sequence) {
    sendPicture(host, pictureOf(number, key, data), sequence);
  };
  const std::vector<uint8_t> notAPicture(100, 0x55);
  std::vector<uint8_t> pixels;
  uint16_t width = 0, height = 0;
  auto shown = [&](uint16_t w, uint16_t h) {
    return waitFor([&] { return guest->takeImage(pixels, width, height) && width == w && height == h; });
  };
  ASSERT_TRUE(host.send(VIDEO_CONFIG, videoConfig(1)));
  send(1, true, large, 1);
  ASSERT_TRUE(shown(64, 64)) << log.all();

  // Seven pictures and a configuration of another size wait; a picture that
  // cannot be decoded alone comes, then a key picture of the new size.
  guest->holdDecoder(true);
  for (uint32_t n = 2; n <= 5; ++n) send(n, true, large, 1);
  ASSERT_TRUE(host.send(VIDEO_CONFIG, videoConfig(2, 96, 64)));
  for (uint32_t n = 6; n <= 8; ++n) send(n, true, wide, 2);
  ASSERT_TRUE(waitFor([&] { return guest->waitingDecodeItems() == 8; }));
  send(9, false, notAPicture, 2);
  ASSERT_TRUE(waitFor([&] { return guest->waitingDecodeItems() == 2; })) << "the configuration and picture 9";
  send(10, true, wide, 2);
  ASSERT_TRUE(waitFor([&] { return guest->waitingDecodeItems() == 3; }));
  guest->holdDecoder(false);
  // The configuration opened the 96 x 64 decoder, picture 9 was skipped,
  // picture 10 shown; nothing but picture 10 was decoded.
  ASSERT_TRUE(shown(96, 64)) << log.all();
  EXPECT_EQ(pixels.size(), size_t(96) * 64 * 4);
  ASSERT_TRUE(waitFor([&] { return guest->stats().picturesLost == 8 && guest->stats().picturesDecoded == 2; }))
      << guest->stats().picturesLost << " lost, " << guest->stats().picturesDecoded << " decoded";

  // Eight waiting pictures and a ninth that depends on earlier ones: the
  // eight go, and the ninth, after the gap, is skipped rather than decoded.
  guest->holdDecoder(true);
  for (uint32_t n = 11; n <= 18; ++n) send(n, true, wide, 2);
  ASSERT_TRUE(waitFor([&] { return guest->waitingDecodeItems() == 8; }));
  send(19, false, notAPicture, 2);
  ASSERT_TRUE(waitFor([&] { return guest->waitingDecodeItems() == 1; }));
  guest->holdDecoder(false);
  ASSERT_TRUE(waitFor([&] { return guest->stats().picturesLost == 8 + 8 + 1; })) << guest->stats().picturesLost;
  EXPECT_EQ(log.count("no decodificada"), 0u) << "picture 19 was decoded\n" << log.all();
  EXPECT_EQ(guest->stats().picturesDecoded, 2u) << "pictures 11 to 18 were decoded";
  EXPECT_FALSE(guest->takeImage(pixels, width, height));
  NetplayMessage message;
  EXPECT_TRUE(host.receiveUntil(KEYFRAME_REQUEST, message));
  EXPECT_EQ(guest->stats().state, kGuestConnected);
  guest->stop();
}

TEST(NetplayGuestTest, AWrongPasswordIsRejected) {
  TestHost host;
  auto guest = NetplayGuest::create();
  std::string error;
  ASSERT_TRUE(guest->start(configFor(host.port(), "otra clave"), error));
  ASSERT_TRUE(host.accept());
  EXPECT_EQ(host.handshake(), kHandshakeRejected);
  ASSERT_TRUE(waitForState(*guest, kGuestRejected));
  EXPECT_EQ(guest->stats().text, std::string("El anfitrion rechaza la conexion: ") + rejectReasonName(kRejectPassword));
}

// What the host does after the handshake, and how the guest ends.
TEST(NetplayGuestTest, EachWayTheHostEndsOrBreaksTheSession) {
  struct Case {
    const char* name;
    std::function<void(TestHost&)> act;
    uint32_t state;
    std::string text;  // its beginning
    int bye;           // the guest's BYE reason, -1 none
  } cases[] = {
      {"bye", [](TestHost& h) { h.send(BYE, {kByeHostStopped}); }, kGuestDisconnected,
       std::string("El anfitrion cerro la sesion: ") + byeReasonName(kByeHostStopped), -1},
      {"close", [](TestHost& h) { h.close(); }, kGuestDisconnected, "El anfitrion cerro la conexion", -1},
      {"out of place", [](TestHost& h) { h.send(CHALLENGE, std::vector<uint8_t>(36, 0)); }, kGuestError,
       "Mensaje fuera de lugar del anfitrion", kByeBadMessage},
      {"sound before its configuration", [](TestHost& h) { h.send(AUDIO_PACKET, tonePacket(0)); }, kGuestError,
       "Sonido no valido del anfitrion: ", kByeBadMessage},
      {"configuration not newer",
       [](TestHost& h) {
         h.send(VIDEO_CONFIG, videoConfig(2));
         h.send(VIDEO_CONFIG, videoConfig(2));
       },
       kGuestError, "Imagen no valida del anfitrion: ", kByeBadMessage},
      {"altered tag",
       [](TestHost& h) {
         std::vector<uint8_t> frame = h.frame(PING, {1, 0, 0, 0, 0, 0, 0, 0});
         frame.back() ^= 0x01;
         h.sendRaw(frame);
       },
       kGuestError, "Mensaje no valido del anfitrion: firma no valida", kByeBadMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    const std::unique_ptr<NetplayGuest> guest = guestTakenBy(host);
    ASSERT_EQ(host.handshake(), kHandshakeDone);
    ASSERT_TRUE(waitForState(*guest, kGuestConnected));
    c.act(host);
    ASSERT_TRUE(waitForState(*guest, c.state)) << guest->stats().text;
    EXPECT_EQ(guest->stats().text.rfind(c.text, 0), 0u) << guest->stats().text;
    if (c.bye >= 0) {
      NetplayMessage message;
      ASSERT_TRUE(host.receiveUntil(BYE, message));
      EXPECT_EQ(message.payload[0], c.bye);
    }
    guest->stop();
    EXPECT_EQ(guest->stats().state, c.state);  // final: a stop changes nothing
  }
}

// An unsigned handshake frame from the test host.
std::vector<uint8_t> handshakeFrame(uint8_t type, const std::vector<uint8_t>& payload) {
  return buildNetplayFrame(type, payload.data(), payload.size(), nullptr);
}

std::vector<uint8_t> challengePayload(uint16_t version) {
  std::vector<uint8_t> payload(36, 0x5A);  // the nonce: any 32 bytes
  payload[0] = uint8_t(version);
  payload[1] = uint8_t(version >> 8);
  payload[2] = payload[3] = 0;
  return payload;
}

// Before the handshake is done: the host closes, sends a frame of a type this
// version reserves, speaks another version, is full, or answers the proof
// without knowing the password. The session ends in the host's words and
// says no goodbye (nothing is keyed yet).
TEST(NetplayGuestTest, EachWayTheHandshakeEnds) {
  struct Case {
    const char* name;
    std::function<void(TestHost&)> act;
    uint32_t state;
    const char* text;
    bool hostReads;  // the test host still reads, to see that no BYE comes
  } cases[] = {
      {"closed", [](TestHost& h) { h.close(); }, kGuestError, "El anfitrion cerro la conexion en el saludo", false},
      {"reserved type", [](TestHost& h) { h.sendRaw({36, 0, 0, 0}); }, kGuestError,
       "Mensaje no valido del anfitrion: tipo reservado (no existe en esta version)", true},
      {"another version", [](TestHost& h) { h.sendRaw(handshakeFrame(CHALLENGE, challengePayload(4))); },
       kGuestError, "Saludo fallido: el anfitrion usa la version 4 del protocolo", true},
      {"full", [](TestHost& h) { h.sendRaw(buildRejectFrame(kRejectBusy)); }, kGuestRejected,
       "El anfitrion rechaza la conexion: el anfitrion ya tiene un invitado", true},
      {"refused version", [](TestHost& h) { h.sendRaw(buildRejectFrame(1)); }, kGuestRejected,
       "El anfitrion rechaza la conexion: version del protocolo distinta", true},
      {"host without the password",
       [](TestHost& h) {
         h.sendRaw(handshakeFrame(CHALLENGE, challengePayload(3)));
         NetplayMessage proof;
         ASSERT_TRUE(h.receiveUntil(PROOF, proof));
         std::vector<uint8_t> accept(33, 0);  // a host proof made without the password
         accept[32] = 2;
         h.sendRaw(handshakeFrame(ACCEPT, accept));
       },
       kGuestError, "Saludo fallido: el anfitrion no conoce la contrasena", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    const std::unique_ptr<NetplayGuest> guest = guestTakenBy(host);
    NetplayMessage hello;
    ASSERT_TRUE(host.receive(hello));
    EXPECT_EQ(hello.type, HELLO);
    c.act(host);
    ASSERT_TRUE(waitForState(*guest, c.state)) << guest->stats().text;
    EXPECT_EQ(guest->stats().text, c.text);
    NetplayMessage message;
    if (c.hostReads) {
      EXPECT_FALSE(host.receiveUntil(BYE, message));  // the guest closes without one
    }
    guest->stop();
    EXPECT_EQ(guest->stats().state, c.state);
  }
}

// On the session's clock: a host that takes the connection but never
// finishes the handshake is given up once more than 5 s have passed since
// the start; one that goes quiet after it once more than 5 s have passed
// since its last bytes, with BYE 2.
TEST(NetplayGuestTest, AHostThatStopsAnsweringIsGivenUpAfterFiveSeconds) {
  constexpr uint64_t kStart = 1'000'000'000'000, kMs = 1'000'000;
  struct Case {
    const char* name;
    bool handshake;  // the test host finishes it
    uint32_t waiting, ended;
    const char* text;
    int bye;  // the guest's BYE reason, -1 none
  } cases[] = {
      {"in the handshake", false, kGuestCheckingPassword, kGuestError, "El anfitrion no termina el saludo en 5 s", -1},
      {"in the session", true, kGuestConnected, kGuestDisconnected, "Tiempo agotado: el anfitrion no responde",
       kByeTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandClock clock(kStart);
    TestHost host;
    const std::unique_ptr<NetplayGuest> guest = guestTakenBy(host, clock.clock());
    NetplayMessage message;
    if (c.handshake) {
      ASSERT_EQ(host.handshake(), kHandshakeDone);
    } else {
      ASSERT_TRUE(host.receive(message));  // the HELLO, never answered
    }
    ASSERT_TRUE(waitForState(*guest, c.waiting));
    ASSERT_TRUE(clock.set(kStart + 5000 * kMs));
    EXPECT_EQ(guest->stats().state, c.waiting);
    clock.jump(kStart + 5001 * kMs);
    ASSERT_TRUE(waitForState(*guest, c.ended));
    EXPECT_EQ(guest->stats().text, c.text);
    if (c.bye < 0) {
      EXPECT_FALSE(host.receiveUntil(BYE, message));
    } else {
      ASSERT_TRUE(host.receiveUntil(BYE, message));
      EXPECT_EQ(message.payload[0], c.bye);
    }
  }
}

// A real host on its own threads and clock, and real guests over loopback:
// each way in or out that a player meets gives both sides the words they
// show and log. A second guest finds the host full; the first leaves; a
// wrong password is refused and delays its address; the next guest with the
// right one is read once the delay is over, and hears the host stop.
TEST(NetplayGuestTest, HostAndGuestsMeetEachOtherOnEachWayInAndOut) {
  LogLines log;
  NetplayHost host;
  host.setLogObserver(log.observer());
  const NetplayHostConfig config = loopbackHostConfig(kPassword);
  std::string error;
  ASSERT_TRUE(host.start(config, error)) << error;
  const uint16_t port = host.port();
  const auto logged = [&](const std::string& text) { return waitFor([&] { return log.contains(text); }); };
  const std::string portTwoBack = "; el puerto 2 vuelve a [jugador2] de controles.ini o queda sin mando";

  auto first = NetplayGuest::create();
  ASSERT_TRUE(first->start(configFor(port), error)) << error;
  ASSERT_TRUE(waitForState(*first, kGuestConnected)) << first->stats().text << log.all();
  EXPECT_EQ(first->stats().text, "Conectado: eres el jugador 2");
  ASSERT_TRUE(waitFor([&] { return host.guestConnected(); }));
  const std::string firstAddress = host.guestAddress();
  EXPECT_EQ(firstAddress.rfind("127.0.0.1:", 0), 0u) << firstAddress;
  EXPECT_TRUE(logged("invitado conectado desde " + firstAddress + ": es el jugador 2")) << log.all();

  auto second = NetplayGuest::create();
  ASSERT_TRUE(second->start(configFor(port), error)) << error;
  ASSERT_TRUE(waitForState(*second, kGuestRejected)) << second->stats().text;
  EXPECT_EQ(second->stats().text, "El anfitrion rechaza la conexion: el anfitrion ya tiene un invitado");
  EXPECT_TRUE(logged(" rechazada: ya hay un invitado")) << log.all();
  EXPECT_EQ(first->stats().state, kGuestConnected);

  first->stop();
  EXPECT_EQ(first->stats().text, "Desconectado: cerrado por el invitado");
  EXPECT_TRUE(logged("invitado " + firstAddress + " desconectado (el invitado se fue: salio)" + portTwoBack))
      << log.all();
  ASSERT_TRUE(waitFor([&] { return !host.guestConnected(); }));

  auto wrong = NetplayGuest::create();
  ASSERT_TRUE(wrong->start(configFor(port, "otra clave"), error)) << error;
  ASSERT_TRUE(waitForState(*wrong, kGuestRejected)) << wrong->stats().text;
  EXPECT_EQ(wrong->stats().text, "El anfitrion rechaza la conexion: contrasena incorrecta");
  EXPECT_TRUE(logged(": su direccion espera 1000 ms al siguiente intento")) << log.all();
  EXPECT_TRUE(logged(" cerrada en el saludo (contrasena incorrecta)")) << log.all();

  auto next = NetplayGuest::create();
  ASSERT_TRUE(next->start(configFor(port), error)) << error;
  ASSERT_TRUE(waitForState(*next, kGuestConnected)) << next->stats().text << log.all();
  EXPECT_TRUE(logged("esperando la contrasena (se lee dentro de ")) << log.all();
  ASSERT_TRUE(waitFor([&] { return host.guestConnected(); }));
  const std::string nextAddress = host.guestAddress();

  host.stop();
  ASSERT_TRUE(waitForState(*next, kGuestDisconnected)) << next->stats().text;
  EXPECT_EQ(next->stats().text, "El anfitrion cerro la sesion: dejo de ser anfitrion o cerro el juego");
  EXPECT_TRUE(logged("invitado " + nextAddress + " desconectado (el anfitrion para)" + portTwoBack)) << log.all();
  for (const std::string& line : {std::string(kPassword), std::string("otra clave")})
    EXPECT_FALSE(log.contains(line)) << "a password in the log";
}

// The scheduling policy and nice value of each of this process's threads
// named `name` (at most 15 characters, as the system keeps them).
struct ThreadScheduling {
  int policy;
  int nice;
};
std::vector<ThreadScheduling> threadsNamed(const std::string& name) {
  std::vector<ThreadScheduling> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (!std::getline(comm, line) || line != name) continue;
    const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    found.push_back({::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, errno == 0 ? nice : 99});
  }
  return found;
}

// Whether a thread of this process may take the lowest real-time priority.
bool realTimeAllowed() {
  bool allowed = false;
  std::thread([&] {
    sched_param lowest{};
    lowest.sched_priority = sched_get_priority_min(SCHED_RR);
    allowed = ::sched_setscheduler(0, SCHED_RR, &lowest) == 0;
  }).join();
  return allowed;
}

TEST(NetplayGuestTest, TheThreadsThatKeepTheStreamsTimeGoAheadOfNormalOnes) {
  // The host's sound thread and the guest's session thread are woken every
  // few milliseconds and must run then, also on a loaded machine: a
  // real-time policy where the process may use one. The picture threads on
  // both sides are normal, also the guest's decoder, which its session
  // thread starts.
  NetplayHost host;
  std::string error;
  ASSERT_TRUE(host.start(loopbackHostConfig(kPassword, "mjpeg", "pcm"), error)) << error;
  auto guest = NetplayGuest::create();
  ASSERT_TRUE(guest->start(configFor(host.port()), error)) << error;
  ASSERT_TRUE(waitForState(*guest, kGuestConnected)) << guest->stats().text;
  for (const char* name : {"Red sonido", "Red imagen", "Red invitado", "Red decodifica"})
    ASSERT_TRUE(waitFor([&] { return !threadsNamed(name).empty(); })) << name;

  errno = 0;
  const int normalNice = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const int ahead = realTimeAllowed() ? SCHED_RR : SCHED_OTHER;
  struct Case {
    const char* thread;
    int policy;
  };
  for (const Case& c : {Case{"Red sonido", ahead}, Case{"Red invitado", ahead}, Case{"Red imagen", SCHED_OTHER},
                        Case{"Red decodifica", SCHED_OTHER}}) {
    for (const ThreadScheduling& found : threadsNamed(c.thread)) {
      EXPECT_EQ(found.policy, c.policy) << c.thread;
      if (c.policy == SCHED_OTHER && ahead == SCHED_RR) {
        EXPECT_EQ(found.nice, normalNice) << c.thread;
      }
    }
  }
  guest->stop();
  host.stop();
}

TEST(NetplayGuestTest, ConnectionFailuresNameTheHostAndTheReason) {
  // A port nobody listens on: the refusal's own text.
  sockaddr_in address;
  const int probe = boundLoopbackSocket(address);
  const uint16_t port = ntohs(address.sin_port);  // bound, never listening
  auto guest = NetplayGuest::create();
  std::string error;
  ASSERT_TRUE(guest->start(configFor(port), error));
  ASSERT_TRUE(waitForState(*guest, kGuestError));
  EXPECT_EQ(guest->stats().text,
            "No se puede conectar con 127.0.0.1:" + std::to_string(port) + ": " + socketErrorText(ECONNREFUSED));

  // An IPv6 literal shows in brackets.
  guest->setHostLookup([](const std::string&, uint16_t, std::vector<ResolvedAddress>&) { return false; });
  ASSERT_TRUE(guest->start(configFor(port, kPassword, "fe80::1"), error));
  ASSERT_TRUE(waitForState(*guest, kGuestError));
  EXPECT_EQ(guest->stats().text, "No se encuentra la direccion fe80::1");
  ::close(probe);
}

// A resolver that hangs (a dead name server) must not hold a stop: the
// lookup is left to finish on its own thread. The stop has to come back
// while the lookup still hangs; it is released only afterwards (or when the
// stop never comes back, so that a failing test still ends).
TEST(NetplayGuestTest, AStopDoesNotWaitForAHungNameLookup) {
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto guest = NetplayGuest::create();
  guest->setHostLookup([released, entered](const std::string&, uint16_t, std::vector<ResolvedAddress>&) {
    entered->store(true);
    while (!released->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  });
  std::string error;
  ASSERT_TRUE(guest->start(configFor(50650, kPassword, "anfitrion.lan"), error));
  ASSERT_TRUE(waitForState(*guest, kGuestConnecting));
  ASSERT_TRUE(waitFor([&] { return entered->load(); }));
  EXPECT_EQ(guest->stats().text, "Conectando con anfitrion.lan:50650...");
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    guest->stop();
    stopped.store(true);
  });
  const bool stoppedWhileHung = waitFor([&] { return stopped.load(); });
  released->store(true);
  stopper.join();
  EXPECT_TRUE(stoppedWhileHung) << "the stop waited for the name lookup";
  EXPECT_EQ(guest->stats().state, kGuestConnecting);
}

TEST(NetplayGuestTest, TheBoundedLookupGivesUpOrTimesOut) {
  auto released = std::make_shared<std::atomic<bool>>(false);
  const HostLookup hanging = [released](const std::string&, uint16_t, std::vector<ResolvedAddress>&) {
    while (!released->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  };
  std::vector<ResolvedAddress> out;
  EXPECT_EQ(resolveHostBounded(
                hanging, "x", 1, 60000, [] { return false; }, out),
            ResolveResult::kGaveUp);
  EXPECT_EQ(resolveHostBounded(
                hanging, "x", 1, 100, [] { return true; }, out),
            ResolveResult::kFailed);
  released->store(true);
  EXPECT_EQ(resolveHostBounded(
                lookUpHost, "127.0.0.1", 50650, 60000, [] { return true; }, out),
            ResolveResult::kResolved);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].family, AF_INET);
}

// Hosting started again while a guest plays (the options menu's start, the
// game's network page): the running host says goodbye with reason 4 before
// the new one listens, and the new one admits the guest again.
TEST(NetplayGuestTest, RestartingHostingSaysGoodbyeToTheGuest) {
  NetplayHostControl control;
  const NetplayHostConfig config = loopbackHostConfig(kPassword);
  std::string error;
  ASSERT_TRUE(control.start(config, error)) << error;
  auto guest = NetplayGuest::create();
  ASSERT_TRUE(guest->start(configFor(control.status().port), error));
  ASSERT_TRUE(waitForState(*guest, kGuestConnected)) << guest->stats().text;
  ASSERT_TRUE(waitFor([&] { return control.status().guestConnected; }));

  ASSERT_TRUE(control.start(config, error)) << error;
  ASSERT_TRUE(waitForState(*guest, kGuestDisconnected)) << guest->stats().text;
  EXPECT_EQ(guest->stats().text, std::string("El anfitrion cerro la sesion: ") + byeReasonName(kByeHostStopped));
  EXPECT_FALSE(control.status().guestConnected);

  ASSERT_TRUE(guest->start(configFor(control.status().port), error));
  ASSERT_TRUE(waitForState(*guest, kGuestConnected)) << guest->stats().text;
  EXPECT_TRUE(waitFor([&] { return control.status().guestConnected; }));
  guest->stop();
  control.stop();
}

// Sound packets that do not decode leave the session going: the first 20 of
// them are logged with the decoder's words, the rest are not, and a good
// packet after them plays. (Opus packets whose frame count byte asks for
// more frames than a packet may hold.)
TEST(NetplayGuestTest, SoundPacketsThatDoNotDecodeAreLoggedTwentyTimes) {
  TestHost host;
  LogLines log;
  const std::unique_ptr<NetplayGuest> guest = connectedGuest(host, log);
  ASSERT_EQ(guest->stats().state, kGuestConnected);
  std::string error;
  SoundEncoder encoder;
  ASSERT_TRUE(encoder.open("opus", 128, 480, error)) << error;
  NetplayAudioConfig config;
  config.codec = encoder.codec();
  config.channels = 2;
  config.samplesPerChannel = 480;
  config.sampleRate = 48000;
  config.kbps = encoder.kbps();
  config.sequence = 1;
  ASSERT_TRUE(host.send(AUDIO_CONFIG, encodeAudioConfig(config)));
  const std::vector<uint8_t> broken{0xFF, 0xFF, 0xFF, 0xFF};
  for (uint32_t n = 0; n < 25; ++n)
    ASSERT_TRUE(host.send(AUDIO_PACKET, encodeAudioPacket(n, n * 10, broken.data(), broken.size(), 1)));
  // Then good ones, until one comes out of the decoder.
  const std::vector<int16_t> silence(480 * 2, 0);
  for (uint32_t n = 25; n < 35; ++n) {
    std::vector<std::vector<uint8_t>> packets;
    ASSERT_TRUE(encoder.encode(silence.data(), packets, error)) << error;
    for (const auto& packet : packets)
      ASSERT_TRUE(host.send(AUDIO_PACKET, encodeAudioPacket(n, n * 10, packet.data(), packet.size(), 1)));
  }
  ASSERT_TRUE(waitFor([&] { return guest->stats().soundPackets >= 1; })) << log.all();
  for (uint32_t n = 0; n < 25; ++n) {
    const std::string line = "sonido: paquete " + std::to_string(n) + " no decodificado: ";
    EXPECT_EQ(log.count(line), n < 20 ? 1u : 0u) << line << "\n" << log.all();
  }
  EXPECT_EQ(log.count(" no decodificado: "), 20u);
  EXPECT_EQ(guest->stats().state, kGuestConnected);
  guest->stop();
}

TEST(NetplayGuestTest, ASoundConfigurationWithoutADecoderIsLoggedAndItsPacketsDropped) {
  TestHost host;
  LogLines log;
  auto guest = NetplayGuest::create();
  guest->setLogObserver(log.observer());
  guest->setSoundDecoderHook([](const NetplayAudioConfig& config, std::string& error) {
    error = "sin decodificador de prueba";
    return config.sequence != 1;
  });
  std::string error;
  ASSERT_TRUE(guest->start(configFor(host.port()), error)) << error;
  ASSERT_TRUE(host.accept());
  ASSERT_EQ(host.handshake(), kHandshakeDone);
  ASSERT_TRUE(waitForState(*guest, kGuestConnected));
  // The guest handles messages in order: its PONG says it has handled all
  // that came before the PING.
  const auto handled = [&] {
    const std::vector<uint8_t> ping{7, 0, 0, 0, 0, 0, 0, 0};
    NetplayMessage message;
    return host.send(PING, ping) && host.receiveUntil(PONG, message);
  };

  ASSERT_TRUE(host.send(AUDIO_CONFIG, pcmConfig(1)));
  for (uint32_t n = 0; n < 5; ++n) ASSERT_TRUE(host.send(AUDIO_PACKET, tonePacket(n, 1)));
  ASSERT_TRUE(handled());
  EXPECT_TRUE(
      log.hasLine("sonido: pcm, 1536 kbit/s, tramas de 480 muestras (secuencia 1); no se puede decodificar: "
                  "sin decodificador de prueba"))
      << log.all();
  NetplayGuestStatus status = guest->stats();
  EXPECT_EQ(status.state, kGuestConnected) << status.text;
  EXPECT_EQ(status.soundCodec, "pcm");
  EXPECT_EQ(status.soundPackets, 0u);  // checked, counted as bytes, not played
  EXPECT_EQ(status.soundPacketsLost, 0u);

  ASSERT_TRUE(host.send(AUDIO_CONFIG, pcmConfig(2)));
  for (uint32_t n = 0; n < 5; ++n) ASSERT_TRUE(host.send(AUDIO_PACKET, tonePacket(n, 2)));
  ASSERT_TRUE(handled());
  EXPECT_TRUE(log.hasLine("sonido: pcm, 1536 kbit/s, tramas de 480 muestras (secuencia 2)")) << log.all();
  status = guest->stats();
  EXPECT_EQ(status.state, kGuestConnected) << status.text;
  EXPECT_EQ(status.soundPackets, 5u);
  guest->stop();
}

// A host whose listening socket never answers: its queue is full (a backlog
// of 0 holds one connection nobody takes), so the system drops the guest's
// SYN, and every retry of it, and the connection attempt stays without any
// answer. The filler's connect returns once its SYN is answered, which can
// be before its last ACK has put it in the queue; the listener reads as
// readable once it is there, and from then on the queue is full. On
// the session's clock, the attempt still waits 4999 ms after it began and
// gives up at 5000 ms, with the failure's own words.
TEST(NetplayGuestTest, AConnectionNobodyAnswersIsGivenUpAfterFiveSeconds) {
  sockaddr_in address;
  const int listener = boundLoopbackSocket(address);
  ASSERT_EQ(::listen(listener, 0), 0);
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  pollfd queued{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&queued, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience).count())), 1);
  const uint16_t port = ntohs(address.sin_port);

  constexpr uint64_t kStart = 2'000'000'000'000, kMs = 1'000'000;
  HandClock clock(kStart);
  LogLines log;
  auto guest = NetplayGuest::create();
  guest->setClock(clock.clock());
  guest->setLogObserver(log.observer());
  std::string error;
  ASSERT_TRUE(guest->start(configFor(port), error)) << error;
  ASSERT_TRUE(clock.waitForReadings(1));  // the attempt has begun
  ASSERT_TRUE(clock.set(kStart + 4999 * kMs));
  EXPECT_EQ(guest->stats().state, kGuestConnecting);
  EXPECT_EQ(guest->stats().text, "Conectando con 127.0.0.1:" + std::to_string(port) + "...");
  clock.jump(kStart + 5000 * kMs);
  ASSERT_TRUE(waitForState(*guest, kGuestError)) << guest->stats().text;
  const std::string display = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(guest->stats().text, "No se puede conectar con " + display + ": sin respuesta en 5 s");
  guest->stop();
  EXPECT_TRUE(log.contains("conectando con el anfitrion " + display)) << log.all();
  EXPECT_TRUE(log.contains("no se puede conectar con " + display + ": sin respuesta en 5 s")) << log.all();
  ::close(filler);
  ::close(listener);
}

// A send that fails ends the session: HELLO, before the handshake, in the
// handshake's state; the first PAD after it as a disconnection. Either way
// no BYE follows (nothing more can be sent) and the text is logged.
TEST(NetplayGuestTest, AFailedSendEndsTheSessionInItsOwnWords) {
  struct Case {
    const char* name;
    NetplayGuest::SocketMoment moment;
    uint32_t state;
    const char* text;
  } cases[] = {
      {"HELLO", NetplayGuest::SocketMoment::kConnected, kGuestError, "No se puede enviar el saludo"},
      {"first PAD", NetplayGuest::SocketMoment::kHandshakeDone, kGuestDisconnected, "No se puede enviar al anfitrion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    LogLines log;
    auto guest = NetplayGuest::create();
    guest->setLogObserver(log.observer());
    guest->setSocketHook([&c](int socket, NetplayGuest::SocketMoment moment) {
      if (moment == c.moment) ::shutdown(socket, SHUT_WR);
    });
    std::string error;
    ASSERT_TRUE(guest->start(configFor(host.port()), error)) << error;
    ASSERT_TRUE(host.accept());
    if (c.moment == NetplayGuest::SocketMoment::kHandshakeDone) {
      ASSERT_EQ(host.handshake(), kHandshakeDone);
    }
    ASSERT_TRUE(waitForState(*guest, c.state)) << guest->stats().text;
    EXPECT_EQ(guest->stats().text, c.text);
    NetplayMessage message;
    while (host.receive(message)) EXPECT_NE(message.type, BYE);
    EXPECT_TRUE(host.closed());
    guest->stop();
    EXPECT_EQ(guest->stats().state, c.state);
    EXPECT_TRUE(log.contains(c.text)) << log.all();
  }
}

// Before any sound has played, the delay target is the 40 ms the guest
// starts with (it grows only after an underrun): playback waits until 1920
// frames, four of the host's 10 ms packets, are buffered, and then plays
// from the oldest of them, fading in over 240 frames (gain i / 240); a start
// with more than the target and the fade buffered (five packets) skips the
// oldest frames down to the target. The frames played follow the buffer's
// rules: the rate bends by 0.005 / 960 per frame of smoothed fill above the
// target (exactly 1 for a start at the target, and for the five packets'
// start too: the skip leaves exactly the target to play, and the smoothing
// judges what is left, not the 2400 frames found), and each
// output frame is the Catmull-Rom curve through the tone's samples around
// the position.
TEST(NetplayGuestTest, SoundStartsOnceFortyMillisecondsAreBuffered) {
  struct Case {
    const char* name;
    uint32_t first, second;  // packets sent before the first and the second read
  } cases[] = {
      {"three packets, then a fourth", 3, 1},
      {"five packets at once", 5, 0},
  };
  constexpr uint32_t kTarget = 1920, kFade = 240, kRead = 960;
  const auto toneFrame = [](uint64_t n) {  // as tonePacket makes it
    return double(static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(2 * M_PI * kToneHz * double(n) / 48000.0))));
  };
  const auto spline = [](double p0, double p1, double p2, double p3, double x) {
    return ((2 * p0 - 5 * p1 + 4 * p2 - p3 + (3 * (p1 - p2) + p3 - p0) * x) * x + (p2 - p0)) * x / 2 + p1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    const std::unique_ptr<NetplayGuest> guest = guestTakenBy(host);
    ASSERT_EQ(host.handshake(), kHandshakeDone);
    ASSERT_TRUE(waitForState(*guest, kGuestConnected));
    ASSERT_TRUE(host.send(AUDIO_CONFIG, pcmConfig(1)));
    ASSERT_TRUE(waitFor([&] { return guest->stats().soundCodec == "pcm"; }));
    std::vector<int16_t> block(2 * kRead, 1);
    guest->readSound(block.data(), 480);  // takes the configuration's reset
    ASSERT_TRUE(waitFor([&] { return guest->stats().soundTargetMs == 40; }));

    uint32_t sent = 0;
    for (; sent < c.first; ++sent) ASSERT_TRUE(host.send(AUDIO_PACKET, tonePacket(sent)));
    ASSERT_TRUE(waitFor([&] { return guest->stats().soundPackets == sent; }));
    if (c.second != 0) {
      // 30 ms buffered: still silence.
      std::fill(block.begin(), block.end(), 1);
      guest->readSound(block.data(), 480);
      EXPECT_TRUE(std::all_of(block.begin(), block.begin() + 960, [](int16_t s) { return s == 0; }));
      for (uint32_t n = 0; n < c.second; ++n, ++sent) ASSERT_TRUE(host.send(AUDIO_PACKET, tonePacket(sent)));
      ASSERT_TRUE(waitFor([&] { return guest->stats().soundPackets == sent; }));
    }
    guest->readSound(block.data(), kRead);

    const uint64_t buffered = uint64_t(sent) * 480;
    const uint64_t start = buffered > kTarget + kFade ? buffered - kTarget : 0;
    double smoothed = double(buffered - start);
    smoothed += std::min(kRead / 48000.0, 1.0) * (double(buffered - start) - smoothed);
    const double rate = 1 + std::clamp(0.005 / 960.0 * (smoothed - kTarget), -0.005, 0.005);
    uint64_t r = start;
    double fraction = 0;
    int wrong = 0;
    for (uint32_t i = 0; i < kRead; ++i) {
      const double gain = i < kFade ? double(i) / kFade : 1.0;
      const double curve = spline(toneFrame(r > start ? r - 1 : r), toneFrame(r), toneFrame(r + 1), toneFrame(r + 2),
                                  fraction);
      const auto expected = static_cast<int16_t>(std::round(curve * gain));
      if (block[2 * i] != expected || block[2 * i + 1] != expected) {
        if (++wrong <= 5) ADD_FAILURE() << "frame " << i << ": " << block[2 * i] << " for " << expected;
      }
      fraction += rate;
      while (fraction >= 1) {
        fraction -= 1;
        ++r;
      }
    }
    EXPECT_EQ(wrong, 0);
    guest->stop();
  }
}

// The five-second log on the session's clock. A session with sound but no
// picture: the pad line and the sound line, no picture line. Between the
// handshake (the first PAD) and 5000 ms later (the second, late one) the
// clock stands still, so two PADs went out in 5 s; ten PCM packets of
// 1932 payload bytes are 30.9 kbit/s over those 5 s; nothing was played
// yet, so the buffer reads 0 ms of its 40 ms target and no offset is known.
TEST(NetplayGuestTest, TheFiveSecondLogOnTheSessionsClock) {
  constexpr uint64_t kStart = 3'000'000'000'000, kMs = 1'000'000;
  HandClock clock(kStart);
  TestHost host;
  LogLines log;
  const std::unique_ptr<NetplayGuest> guest = guestTakenBy(host, clock.clock(), &log);
  ASSERT_EQ(host.handshake(), kHandshakeDone);
  ASSERT_TRUE(waitForState(*guest, kGuestConnected));
  EXPECT_EQ(nextPad(host), 1u);
  ASSERT_TRUE(host.send(AUDIO_CONFIG, pcmConfig(1)));
  for (uint32_t n = 0; n < 10; ++n) ASSERT_TRUE(host.send(AUDIO_PACKET, tonePacket(n)));
  ASSERT_TRUE(waitFor([&] { return guest->stats().soundPackets == 10; }));
  EXPECT_TRUE(log.contains("sonido: pcm, 1536 kbit/s, tramas de 480 muestras (secuencia 1)")) << log.all();
  EXPECT_FALSE(log.contains("mando enviado"));
  ASSERT_TRUE(clock.set(kStart + 5000 * kMs));
  EXPECT_EQ(log.count("mando enviado: 0.4 mensajes/s, ida y vuelta 0 ms"), 1u) << log.all();
  EXPECT_EQ(log.count("sonido recibido: pcm, 31 kbit/s, 10 paquetes, buffer 0 ms (objetivo 40), cortes 0, saltos 0, "
                      "perdidos 0, velocidad +0 ppm, captura->dispositivo 0 ms, sonido-imagen sin imagen para "
                      "comparar"),
            1u)
      << log.all();
  EXPECT_FALSE(log.contains("imagen recibida"));

  // The next five seconds bring one Motion JPEG picture, its latency as the
  // host stamped it: 0.2 pictures a second, the bit rate of its chunks'
  // payloads, none lost.
  size_t pictureBytes = 0;
  ASSERT_NO_FATAL_FAILURE(sendPatternPicture(host, 0, 37, &pictureBytes));
  ASSERT_TRUE(waitFor([&] { return guest->stats().picturesDecoded == 1; }));
  ASSERT_TRUE(clock.set(kStart + 10000 * kMs));
  const std::string expected = netLogText(
      "imagen recibida: mjpeg 64x64, 0.2 imagenes/s, %.2f Mbit/s, ida y vuelta 0 ms, latencia ~37 ms, perdidas 0",
      double(pictureBytes) * 8 / 1000 / 5000);
  EXPECT_EQ(log.count(expected), 1u) << expected << "\n" << log.all();
  guest->stop();
}

// A peer from a public address is refused before its handshake, with the
// reason on the wire and in the log, unless public addresses are allowed.
// The loopback guest is seen as 203.0.113.7, an address no private range
// holds.
TEST(NetplayHostAdmission, APublicAddressIsRefusedUnlessAllowed) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "refused");
    LogLines log;
    NetplayHost host;
    host.setLogObserver(log.observer());
    uint16_t peerPort = 0;
    host.setPeerAddressView([&peerPort](sockaddr_storage& address, socklen_t& length) {
      auto& peer = reinterpret_cast<sockaddr_in&>(address);
      ASSERT_EQ(peer.sin_family, AF_INET);
      ASSERT_EQ(length, sizeof(sockaddr_in));
      ::inet_pton(AF_INET, "203.0.113.7", &peer.sin_addr);
      peerPort = ntohs(peer.sin_port);
    });
    NetplayHostConfig config = loopbackHostConfig(kPassword);
    config.publicAddresses = allowed;
    std::string error;
    ASSERT_TRUE(host.start(config, error)) << error;
    auto guest = NetplayGuest::create();
    NetplayGuestConfig guestConfig;
    guestConfig.address = "127.0.0.1";
    guestConfig.port = host.port();
    guestConfig.password = kPassword;
    ASSERT_TRUE(guest->start(guestConfig, error)) << error;
    const uint32_t state = allowed ? kGuestConnected : kGuestRejected;
    ASSERT_TRUE(pump(nullptr, [&] { return guest->stats().state == state; }, 4000)) << guest->stats().text;
    const std::string peer = "203.0.113.7:" + std::to_string(peerPort);
    if (allowed) {
      EXPECT_EQ(guest->stats().text, "Conectado: eres el jugador 2");
      EXPECT_TRUE(pump(nullptr, [&] { return host.guestConnected(); }));
      EXPECT_EQ(host.guestAddress(), peer);
      EXPECT_TRUE(log.contains("conexion desde " + peer + ": esperando la contrasena")) << log.all();
      EXPECT_FALSE(log.contains("direccion publica")) << log.all();
    } else {
      EXPECT_EQ(guest->stats().text,
                "El anfitrion rechaza la conexion: el anfitrion solo acepta redes locales y VPN privadas "
                "(red_publicas)");
      // The host logs the refusal after it has sent it.
      EXPECT_TRUE(pump(nullptr, [&] {
        return log.contains("conexion de " + peer +
                            " rechazada: direccion publica (red_publicas = 1 o --red-publicas las permite)");
      })) << log.all();
      EXPECT_FALSE(log.contains("esperando la contrasena")) << log.all();
      EXPECT_FALSE(host.guestConnected());
    }
    guest->stop();
    host.stop();
  }
}

}  // namespace
}  // namespace velk::netplay
