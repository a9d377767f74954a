// The host over loopback, driven pass by pass on a test clock, against
// scripted guests made of our own framing and handshake code: keying from
// sequence 0 in both directions, wrong passwords with their per-address
// delays, the handshake slots and time limits, the session's messages and
// every way a session ends, the remote pad of port 2 and the five-second
// line of the guest's pads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "test_guest.h"

namespace velk::netplay {
namespace {

using test::LogLines;
using test::pump;
using test::TestClock;
using test::TestGuest;

const std::string kPassword = "caballo correcto";

NetplayHostConfig quietConfig(const std::string& password = kPassword) { return test::loopbackHostConfig(password); }

struct HostFixture : ::testing::Test {
  TestClock clock;
  LogLines log;
  NetplayHost host{clock.function(), false};

  void SetUp() override {
    host.setLogObserver(log.observer());
    std::string error;
    ASSERT_TRUE(host.start(quietConfig(), error)) << error;
  }
  void TearDown() override { host.stop(); }

  std::string peerText(const TestGuest& guest) {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(guest.socket, reinterpret_cast<sockaddr*>(&own), &length);
    char text[32];
    ::inet_ntop(AF_INET, &own.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(own.sin_port));
  }
  void admit(TestGuest& guest) {
    ASSERT_TRUE(guest.connectTo(host.port()));
    ASSERT_EQ(guest.handshakeWith(&host, kPassword), kHandshakeDone) << guest.handshake.failure << "\n" << log.all();
    ASSERT_TRUE(pump(&host, [&] { return host.guestConnected(); }));
  }
};

// The tag of a frame as the protocol defines it, computed here from the
// parts rather than by the channel code.
std::array<uint8_t, 16> expectedTag(const std::array<uint8_t, 32>& key, uint8_t direction, uint64_t sequence,
                                    const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> covered{direction};
  for (int i = 0; i < 8; ++i) covered.push_back(uint8_t(sequence >> (8 * i)));
  covered.insert(covered.end(), frame.begin(), frame.end() - 16);
  const Digest mac = hmacSha256(key.data(), key.size(), covered.data(), covered.size());
  std::array<uint8_t, 16> tag;
  std::memcpy(tag.data(), mac.data(), 16);
  return tag;
}

TEST_F(HostFixture, EqualPasswordsKeyBothSidesFromSequenceZero) {
  NetplayPadRecord record;
  EXPECT_FALSE(netplayRemotePad(record));  // no guest yet: port 2 is local
  EXPECT_FALSE(netplayIsActive());
  TestGuest guest;
  admit(guest);
  EXPECT_TRUE(log.contains("invitado conectado desde " + peerText(guest) +
                           ": es el jugador 2 (puerto 2 conectado al mando remoto)"));
  EXPECT_EQ(host.guestAddress(), peerText(guest));
  ASSERT_TRUE(netplayIsActive());
  ASSERT_TRUE(netplayRemotePad(record));  // neutral before the first PAD
  EXPECT_EQ(record.buttons, 0);
  EXPECT_EQ(record.leftX, 0x80);

  // The guest's first signed frame carries sequence 0 with the guest's
  // direction byte.
  NetplayPadRecord cross;
  cross.buttons = velk::input::kPadCross;
  cross.pressures[6] = 0xFF;
  const std::vector<uint8_t> pad = guest.frame(PAD, encodePadMessage(1, cross));
  std::array<uint8_t, 16> tag;
  std::memcpy(tag.data(), pad.data() + pad.size() - 16, 16);
  EXPECT_EQ(tag, expectedTag(guest.channel.key, kGuestDirectionByte, 0, pad));
  guest.sendRaw(pad);
  ASSERT_TRUE(pump(&host, [&] { return netplayRemotePad(record) && record.buttons == velk::input::kPadCross; }));
  EXPECT_EQ(record.pressures[6], 0xFF);

  // The host's first signed frame (a PING once a second has passed) verifies
  // at sequence 0 with the host's direction byte.
  clock.advance(1000);
  NetplayMessage ping;
  ASSERT_TRUE(guest.waitFor(&host, PING, ping));
  EXPECT_EQ(guest.channel.receiveSequence, 1u);
  std::vector<uint8_t> rebuilt(4 + 8 + 16, 0);  // header, payload, room for the tag
  rebuilt[0] = PING;
  rebuilt[2] = 8;
  std::memcpy(rebuilt.data() + 4, ping.payload.data(), 8);
  NetplayChannelKey hostSide;
  hostSide.setKey(guest.channel.key.data(), true);
  const std::vector<uint8_t> signedByHost = buildNetplayFrame(PING, ping.payload.data(), 8, &hostSide);
  std::memcpy(tag.data(), signedByHost.data() + 12, 16);
  EXPECT_EQ(tag, expectedTag(guest.channel.key, kHostDirectionByte, 0, rebuilt));

  // Its PONG gives the round trip.
  clock.advance(7);
  guest.send(PONG, test::byteVector(ping.payload.data(), 8));
  ASSERT_TRUE(pump(&host, [&] { return host.pingMs() == 7; }));
  // A PONG for an older PING changes nothing.
  std::vector<uint8_t> stale = encodePing(0, uint32_t(clock.now.load() - 500));
  guest.send(PONG, stale);
  for (int i = 0; i < 5; ++i) host.pass(5);
  EXPECT_EQ(host.pingMs(), 7u);
  // A PING from the guest comes back as a PONG with the same bytes.
  guest.send(PING, encodePing(41, 1234));
  NetplayMessage pong;
  ASSERT_TRUE(guest.waitFor(&host, PONG, pong));
  EXPECT_EQ(test::byteVector(pong.payload.data(), 8), encodePing(41, 1234));
}

TEST_F(HostFixture, WrongPasswordsDelayTheirAddressUntilAnAdmission) {
  const uint32_t delays[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  uint32_t previous = 0;
  for (uint32_t delay : delays) {
    TestGuest guest;
    ASSERT_TRUE(guest.connectTo(host.port()));
    const size_t before = log.count("conexion desde 127.0.0.1:");
    ASSERT_TRUE(pump(&host, [&] { return log.count("conexion desde 127.0.0.1:") > before; }));
    if (previous) {
      EXPECT_TRUE(log.contains(peerText(guest) + ": esperando la contrasena (se lee dentro de " +
                               std::to_string(previous) + " ms, tras una incorrecta)"));
      // Its HELLO stays unread until the delay is over.
      guest.sendRaw(buildHelloFrame());
      for (int i = 0; i < 10; ++i) host.pass(2);
      guest.poll();
      EXPECT_TRUE(guest.received.empty());
      clock.advance(previous);
    } else {
      guest.sendRaw(buildHelloFrame());
    }
    guest.handshake.password = "otra contrasena";
    NetplayMessage challenge;
    ASSERT_TRUE(guest.waitFor(&host, CHALLENGE, challenge));
    FrameList proof;
    ASSERT_EQ(guestHandshakeStep(guest.handshake, challenge, proof), kHandshakeContinue);
    guest.sendRaw(proof[0]);
    NetplayMessage reject;
    ASSERT_TRUE(guest.waitFor(&host, REJECT, reject));
    EXPECT_EQ(test::byteVector(reject.payload.data(), reject.length), (std::vector<uint8_t>{2, 3, 0}));
    EXPECT_TRUE(log.contains("contrasena incorrecta desde " + peerText(guest) + ": su direccion espera " +
                             std::to_string(delay) + " ms al siguiente intento"))
        << log.all();
    EXPECT_TRUE(guest.waitClosed(&host));
    previous = delay;
  }
  // The right password after the last delay: admitted, and the address is
  // forgiven.
  clock.advance(30000);
  {
    TestGuest guest;
    admit(guest);
  }
  ASSERT_TRUE(pump(&host, [&] { return !host.guestConnected(); }));
  EXPECT_TRUE(log.contains("desconectado (cerro la conexion)"));
  TestGuest again;
  ASSERT_TRUE(again.connectTo(host.port()));
  EXPECT_EQ(again.handshakeWith(&host, "otra contrasena"), kHandshakeRejected);
  EXPECT_EQ(again.handshake.failure, "contrasena incorrecta");
  ASSERT_TRUE(pump(&host, [&] { return log.count("su direccion espera 1000 ms") == 2; })) << log.all();
}

TEST_F(HostFixture, FourHandshakesFillTheSlotsUnlessOneIsDelayed) {
  std::vector<std::unique_ptr<TestGuest>> guests;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    guests.push_back(std::make_unique<TestGuest>());
    ASSERT_TRUE(guests.back()->connectTo(host.port(), source));
    const size_t expected = guests.size();
    ASSERT_TRUE(pump(&host, [&] { return host.pendingHandshakes() == expected; }));
  }
  TestGuest fifth;
  ASSERT_TRUE(fifth.connectTo(host.port(), "127.0.0.6"));
  NetplayMessage reject;
  ASSERT_TRUE(fifth.waitFor(&host, REJECT, reject));
  EXPECT_EQ(test::byteVector(reject.payload.data(), reject.length), (std::vector<uint8_t>{3, 3, 0}));
  EXPECT_TRUE(log.contains("conexion de " + peerText(fifth) + " rechazada: ya hay 4 saludos en curso"));
  EXPECT_TRUE(fifth.waitClosed(&host));
  EXPECT_EQ(host.pendingHandshakes(), 4u);

  // 127.0.0.3 gives a wrong password and comes back under its delay: that
  // connection gives way to the next newcomer.
  EXPECT_EQ(guests[1]->handshakeWith(&host, "otra contrasena"), kHandshakeRejected);
  ASSERT_TRUE(pump(&host, [&] { return host.pendingHandshakes() == 3; }));
  guests[1] = std::make_unique<TestGuest>();
  ASSERT_TRUE(guests[1]->connectTo(host.port(), "127.0.0.3"));
  ASSERT_TRUE(pump(&host, [&] { return host.pendingHandshakes() == 4; }));
  TestGuest sixth;
  ASSERT_TRUE(sixth.connectTo(host.port(), "127.0.0.7"));
  ASSERT_TRUE(pump(&host, [&] { return log.contains("deja sitio a " + peerText(sixth)); })) << log.all();
  EXPECT_TRUE(guests[1]->waitClosed(&host));
  EXPECT_EQ(host.pendingHandshakes(), 4u);
  // The same address again replaces its own pending handshake.
  TestGuest replacement;
  ASSERT_TRUE(replacement.connectTo(host.port(), "127.0.0.2"));
  ASSERT_TRUE(pump(&host, [&] {
    return log.contains("cerrada en el saludo (la sustituye una conexion nueva desde " + peerText(replacement) + ")");
  }));
  EXPECT_TRUE(guests[0]->waitClosed(&host));
  // Admitting one guest turns the other pending handshakes away.
  EXPECT_EQ(replacement.handshakeWith(&host, kPassword), kHandshakeDone);
  ASSERT_TRUE(pump(&host, [&] { return host.guestConnected(); }));
  EXPECT_EQ(host.pendingHandshakes(), 0u);
  ASSERT_TRUE(guests[2]->waitFor(&host, REJECT, reject));
  EXPECT_EQ(reject.payload[0], kRejectBusy);
  // And while a guest plays, newcomers get REJECT 3 at once.
  TestGuest late;
  ASSERT_TRUE(late.connectTo(host.port(), "127.0.0.8"));
  ASSERT_TRUE(late.waitFor(&host, REJECT, reject));
  EXPECT_EQ(reject.payload[0], kRejectBusy);
  EXPECT_TRUE(log.contains("conexion de " + peerText(late) + " rechazada: ya hay un invitado"));
}

TEST_F(HostFixture, HandshakeTimeLimits) {
  TestGuest silent;
  ASSERT_TRUE(silent.connectTo(host.port()));
  ASSERT_TRUE(pump(&host, [&] { return host.pendingHandshakes() == 1; }));
  clock.advance(2000);
  host.pass(1);
  EXPECT_EQ(host.pendingHandshakes(), 1u);
  clock.advance(1);
  host.pass(1);
  EXPECT_EQ(host.pendingHandshakes(), 0u);
  EXPECT_TRUE(log.contains("conexion de " + peerText(silent) + " cerrada en el saludo (sin HELLO en 2 s)"));
  EXPECT_TRUE(silent.waitClosed(&host));

  TestGuest slow;
  ASSERT_TRUE(slow.connectTo(host.port()));
  slow.sendRaw(buildHelloFrame());
  NetplayMessage challenge;
  ASSERT_TRUE(slow.waitFor(&host, CHALLENGE, challenge));
  clock.advance(5000);
  host.pass(1);
  EXPECT_EQ(host.pendingHandshakes(), 1u);
  clock.advance(1);
  host.pass(1);
  EXPECT_TRUE(log.contains("conexion de " + peerText(slow) + " cerrada en el saludo (saludo sin terminar en 5 s)"));
  EXPECT_TRUE(slow.waitClosed(&host));
}

TEST_F(HostFixture, BytesBehindTheProofBelongToTheSession) {
  TestGuest guest;
  ASSERT_TRUE(guest.connectTo(host.port()));
  guest.handshake.password = kPassword;
  guest.sendRaw(buildHelloFrame());
  NetplayMessage challenge;
  ASSERT_TRUE(guest.waitFor(&host, CHALLENGE, challenge));
  FrameList proof;
  ASSERT_EQ(guestHandshakeStep(guest.handshake, challenge, proof), kHandshakeContinue);
  // The session key as the guest will derive it, to sign a PAD sent in the
  // same write as the PROOF.
  const Digest session = handshakeMac(guest.handshake.passwordKey.data(), "session", guest.handshake.hostNonce.data(),
                                      guest.handshake.guestNonce.data());
  NetplayChannelKey early;
  early.setKey(session.data(), false);
  NetplayPadRecord start;
  start.buttons = velk::input::kPadStart;
  const std::vector<uint8_t> padPayload = encodePadMessage(1, start);
  std::vector<uint8_t> bytes = proof[0];
  const std::vector<uint8_t> pad = buildNetplayFrame(PAD, padPayload.data(), padPayload.size(), &early);
  bytes.insert(bytes.end(), pad.begin(), pad.end());
  guest.sendRaw(bytes);
  NetplayPadRecord record;
  ASSERT_TRUE(pump(&host, [&] { return netplayRemotePad(record) && record.buttons == velk::input::kPadStart; }))
      << log.all();
}

struct Ending {
  const char* name;
  std::function<void(TestGuest&, NetplayHost&, TestClock&)> act;
  const char* reason;
  int bye;  // -1: no BYE expected
};

TEST_F(HostFixture, EverySessionEndGivesPortTwoBack) {
  const Ending endings[] = {
      {"silence", [](TestGuest&, NetplayHost&, TestClock& clock) { clock.advance(5001); },
       "tiempo agotado: nada recibido en 5 s", kByeTimeout},
      {"guest bye", [](TestGuest& guest, NetplayHost&, TestClock&) { guest.send(BYE, {9}); },
       "el invitado se fue: motivo desconocido", -1},
      {"host-only message",
       [](TestGuest& guest, NetplayHost&, TestClock&) {
         NetplayVideoPicture picture;
         picture.number = 1;
         picture.data = {1, 2, 3};
         guest.send(VIDEO_CHUNK, splitVideoChunks(picture, 1)[0]);
       },
       "mensaje fuera de lugar en la sesion", kByeBadMessage},
      {"handshake message in the session",
       [](TestGuest& guest, NetplayHost&, TestClock&) { guest.send(HELLO, std::vector<uint8_t>(12, 0)); },
       "mensaje fuera de lugar en la sesion", kByeBadMessage},
      {"altered tag",
       [](TestGuest& guest, NetplayHost&, TestClock&) {
         std::vector<uint8_t> frame = guest.frame(PAD, encodePadMessage(1, NetplayPadRecord{}));
         frame.back() ^= 0x01;
         guest.sendRaw(frame);
       },
       "mensaje no valido: firma no valida", kByeBadMessage},
      {"host stops", [](TestGuest&, NetplayHost& host, TestClock&) { host.stop(); }, "el anfitrion para",
       kByeHostStopped},
      {"guest closes", [](TestGuest& guest, NetplayHost&, TestClock&) { ::shutdown(guest.socket, SHUT_WR); },
       "cerro la conexion", -1},
      {"guest closes inside a frame",
       [](TestGuest& guest, NetplayHost&, TestClock&) {
         const std::vector<uint8_t> frame = guest.frame(PAD, encodePadMessage(1, NetplayPadRecord{}));
         guest.sendRaw({frame.begin(), frame.begin() + 10});
         ::shutdown(guest.socket, SHUT_WR);
       },
       "cerro a mitad de un mensaje", -1},
      {"header of no type",
       [](TestGuest& guest, NetplayHost&, TestClock&) { guest.sendRaw({20, 0, 0, 0}); },
       "mensaje no valido: tipo desconocido", kByeBadMessage},
      {"connection reset",
       [](TestGuest& guest, NetplayHost&, TestClock&) {
         const linger reset{1, 0};  // a close that resets the connection
         ::setsockopt(guest.socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         closeSocket(guest.socket);
         guest.socket = -1;
         guest.closed = true;  // nothing more to read on this side
       },
       "error de red", -1},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    if (!host.running()) {
      std::string error;
      ASSERT_TRUE(host.start(quietConfig(), error)) << error;
    }
    TestGuest guest;
    admit(guest);
    ASSERT_TRUE(netplayIsActive());
    const std::string peer = peerText(guest);
    ending.act(guest, host, clock);
    ASSERT_TRUE(guest.waitClosed(host.running() ? &host : nullptr));
    ASSERT_TRUE(pump(host.running() ? &host : nullptr, [&] { return !host.guestConnected(); }));
    guest.drain();
    NetplayMessage bye;
    if (ending.bye < 0) {
      EXPECT_FALSE(guest.take(BYE, bye));
    } else {
      ASSERT_TRUE(guest.take(BYE, bye));
      EXPECT_EQ(bye.payload[0], ending.bye);
    }
    EXPECT_TRUE(log.contains("invitado " + peer + " desconectado (" + ending.reason +
                             "); el puerto 2 vuelve a [jugador2] de controles.ini o queda sin mando"))
        << log.all();
    EXPECT_FALSE(netplayIsActive());
    NetplayPadRecord record;
    EXPECT_FALSE(netplayRemotePad(record));
    EXPECT_FALSE(host.guestConnected());
    EXPECT_EQ(host.guestAddress(), "");
  }
}

// A guest that sends PINGs and never reads their PONGs: the replies cannot
// leave, and the host does not keep them without end. Once its control list
// is full the session ends as a write that cannot be made, the host stays up
// and takes the next guest.
TEST_F(HostFixture, AGuestThatNeverReadsItsPongsIsDropped) {
  TestGuest guest;
  guest.receiveBuffer = 4096;  // loopback would otherwise take megabytes of replies
  admit(guest);
  uint32_t pings = 0;
  // Far more than the two socket buffers and the control list hold together.
  std::vector<uint8_t> unsent;
  while (host.guestConnected() && pings < 200000) {
    for (int i = 0; i < 16 && unsent.size() < 4096; ++i, ++pings) {
      const std::vector<uint8_t> frame = guest.frame(PING, encodePing(pings, 0));
      unsent.insert(unsent.end(), frame.begin(), frame.end());
    }
    const ssize_t sent = ::send(guest.socket, unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) unsent.erase(unsent.begin(), unsent.begin() + sent);
    host.pass(0);
  }
  EXPECT_FALSE(host.guestConnected()) << pings << " PINGs and still connected";
  EXPECT_TRUE(log.contains("desconectado (no se puede enviar)")) << log.all();
  EXPECT_TRUE(host.running());
  TestGuest next;
  admit(next);
  EXPECT_TRUE(host.guestConnected());
}

// PINGs a guest sends without end, signed ahead of the sender by a few
// threads, each its own stretches of sequence numbers, so that they come
// faster than the host can check them; until the connection fails, `stop`
// is set or the patience runs out.
class PingFlood {
 public:
  static constexpr size_t kStretch = 32 * 1024;  // PINGs
  static constexpr size_t kSigners = 4;

  PingFlood(TestGuest& guest) : m_socket(guest.socket), m_firstSequence(guest.channel.sendSequence) {
    std::copy(guest.channel.key.begin(), guest.channel.key.end(), m_key.begin());
    for (size_t i = 0; i < kSigners; ++i) m_signers.emplace_back([this, i] { sign(i); });
    m_sender = std::thread([this] { send(); });
  }
  ~PingFlood() {
    stop.store(true);
    m_ready.notify_all();
    m_sender.join();
    for (std::thread& signer : m_signers) signer.join();
  }
  uint64_t bytesSent() const { return m_sent.load(); }

  std::atomic<bool> stop{false};

 private:
  void sign(size_t first) {
    for (size_t stretch = first; !stop.load(); stretch += kSigners) {
      NetplayChannelKey channel;
      channel.setKey(m_key.data(), false);
      channel.sendSequence = m_firstSequence + stretch * kStretch;
      std::vector<uint8_t> bytes;
      bytes.reserve(kStretch * 28);
      for (size_t i = 0; i < kStretch; ++i) {
        const std::vector<uint8_t> ping = encodePing(uint32_t(stretch * kStretch + i), 0);
        const std::vector<uint8_t> frame = buildNetplayFrame(PING, ping.data(), ping.size(), &channel);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
      }
      std::unique_lock lock(m_mutex);
      // At most two rounds of stretches ahead of the sender.
      m_ready.wait(lock, [&] { return stop.load() || stretch < m_nextToSend + 2 * kSigners; });
      m_signed[stretch] = std::move(bytes);
      m_ready.notify_all();
    }
  }
  void send() {
    const auto deadline = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::seconds(30));
    while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
      std::vector<uint8_t> bytes;
      {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return stop.load() || m_signed.count(m_nextToSend); });
        if (stop.load()) return;
        bytes = std::move(m_signed[m_nextToSend]);
        m_signed.erase(m_nextToSend++);
        m_ready.notify_all();
      }
      for (size_t done = 0; done < bytes.size() && !stop.load();) {
        pollfd writable{m_socket, POLLOUT, 0};
        if (::poll(&writable, 1, 20) <= 0) continue;
        const ssize_t n = ::send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;  // the host closed the connection
        done += size_t(n);
        m_sent += uint64_t(n);
      }
    }
  }

  int m_socket;
  uint64_t m_firstSequence;
  std::array<uint8_t, 32> m_key{};
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::map<size_t, std::vector<uint8_t>> m_signed;
  size_t m_nextToSend = 0;
  std::atomic<uint64_t> m_sent{0};
  std::vector<std::thread> m_signers;
  std::thread m_sender;
};

// The same guest on a host of its own thread, its PINGs never ending: the
// write that fails leaves them coming, and what the host still reads after
// it is bounded, so the session ends at once and the thread goes on with its
// work. A second guest is admitted well within the handshake's own 5 s, and
// stopping takes no longer than its goodbye's 2 s bound.
TEST(NetplayHostSession, AFloodOfPingsHoldsNoPassOfTheNetworkThread) {
  LogLines log;
  NetplayHost host;
  host.setLogObserver(log.observer());
  std::string error;
  ASSERT_TRUE(host.start(quietConfig(), error)) << error;
  TestGuest flooder;
  flooder.receiveBuffer = 4096;
  ASSERT_TRUE(flooder.connectTo(host.port()));
  ASSERT_EQ(flooder.handshakeWith(nullptr, kPassword), kHandshakeDone) << log.all();
  ASSERT_TRUE(pump(nullptr, [&] { return host.guestConnected(); }));

  const auto handshakeLimit = vexra_test::scaled(std::chrono::seconds(5));
  {
    PingFlood flood(flooder);
    // Far more than the socket buffers and the control list hold together.
    ASSERT_TRUE(vexra_test::waitFor([&] { return flood.bytesSent() > 4'000'000 || !host.guestConnected(); }, 20));
    const auto floodSeen = std::chrono::steady_clock::now();
    ASSERT_TRUE(vexra_test::waitFor([&] { return !host.guestConnected(); }, 5))
        << flood.bytesSent() << " bytes of PINGs and still connected";
    EXPECT_LT(std::chrono::steady_clock::now() - floodSeen, handshakeLimit);
    EXPECT_TRUE(log.contains("desconectado (no se puede enviar)")) << log.all();

    const auto knocked = std::chrono::steady_clock::now();
    TestGuest next;
    ASSERT_TRUE(next.connectTo(host.port()));
    EXPECT_EQ(next.handshakeWith(nullptr, kPassword), kHandshakeDone) << next.handshake.failure << "\n" << log.all();
    EXPECT_TRUE(pump(nullptr, [&] { return host.guestConnected(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - knocked, handshakeLimit);

    const auto stopping = std::chrono::steady_clock::now();
    host.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, vexra_test::scaled(std::chrono::seconds(2)));
  }
}

// Refused connections are half-closed and drained for 2 s so that their
// REJECT is read before the close; at most 16 wait so, and the 17th is closed
// at once. Seen from the peers: a byte sent to a drained socket is taken in
// silence, one sent to a closed socket is answered with a reset.
TEST_F(HostFixture, SixteenRefusedSocketsDrainForTwoSecondsTheSeventeenthClosesAtOnce) {
  TestGuest player;
  admit(player);
  std::vector<std::unique_ptr<TestGuest>> refused;
  for (int i = 0; i < 17; ++i) {
    refused.push_back(std::make_unique<TestGuest>());
    ASSERT_TRUE(refused.back()->connectTo(host.port()));
    const size_t before = log.count("rechazada: ya hay un invitado");
    ASSERT_TRUE(pump(&host, [&] { return log.count("rechazada: ya hay un invitado") > before; })) << log.all();
  }
  EXPECT_EQ(host.closingSockets(), 16u);
  const auto answersWithAReset = [&](TestGuest& peer) {
    NetplayMessage reject;
    EXPECT_TRUE(peer.waitFor(&host, REJECT, reject));
    for (int i = 0; i < 50; ++i) {
      const uint8_t byte = 0;
      if (::send(peer.socket, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return errno == ECONNRESET || errno == EPIPE;
      for (int pass = 0; pass < 4; ++pass) host.pass(2);
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(peer.socket, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == ECONNRESET) return true;
    }
    return false;  // every byte taken in silence
  };
  EXPECT_FALSE(answersWithAReset(*refused[0]));
  EXPECT_TRUE(answersWithAReset(*refused[16]));
  clock.advance(1999);
  for (int i = 0; i < 5; ++i) host.pass(2);
  EXPECT_EQ(host.closingSockets(), 16u);
  clock.advance(1);
  host.pass(2);
  EXPECT_EQ(host.closingSockets(), 0u);
  EXPECT_TRUE(host.guestConnected());
}

TEST_F(HostFixture, PictureLatencyFromTimingReports) {
  TestGuest guest;
  admit(guest);
  const uint32_t now = uint32_t(clock.now.load());
  guest.send(VIDEO_TIMING, encodeVideoTiming(3, now - 120, 20));
  ASSERT_TRUE(pump(&host, [&] { return host.latencyMs() == 100; }));
  EXPECT_EQ(host.imageStats().latencyMs, 100u);
  // A picture time in the host's future wraps above 59999 and is ignored.
  guest.send(VIDEO_TIMING, encodeVideoTiming(4, now + 50, 0));
  guest.send(KEYFRAME_REQUEST, {0, 0, 0, 0});
  for (int i = 0; i < 5; ++i) host.pass(2);
  EXPECT_EQ(host.latencyMs(), 100u);
  EXPECT_TRUE(host.guestConnected());
}

// A guest that says goodbye and closes while the host writes to it: the
// write fails (the connection was reset), yet the BYE the guest sent first is
// still there to read, and the host tells why the guest left, not that its
// own write failed. The goodbye and the close come inside a host pass, after
// its sockets were read and before its ping goes out: the clock's second
// reading of the pass, the one its session timers make, does them.
TEST(NetplayHostSession, AGoodbyeAheadOfAFailedWriteIsStillHeard) {
  std::atomic<uint64_t> now{1'000'000};
  std::atomic<int> readingsBeforeGoodbye{-1};
  TestGuest guest;
  const auto sayGoodbyeAndReset = [&] {
    guest.send(BYE, {kByeLeft});
    const linger reset{1, 0};  // close with a reset, as a socket closed with unread data does
    ::setsockopt(guest.socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    closeSocket(guest.socket);
    guest.socket = -1;
  };
  NetplayHost host(
      [&] {
        if (readingsBeforeGoodbye.load() > 0 && --readingsBeforeGoodbye == 0) sayGoodbyeAndReset();
        return now.load();
      },
      false);
  LogLines log;
  host.setLogObserver(log.observer());
  std::string error;
  ASSERT_TRUE(host.start(quietConfig(), error)) << error;
  ASSERT_TRUE(guest.connectTo(host.port()));
  ASSERT_EQ(guest.handshakeWith(&host, kPassword), kHandshakeDone) << guest.handshake.failure << "\n" << log.all();
  ASSERT_TRUE(pump(&host, [&] { return host.guestConnected(); }));

  now += 1000;  // the ping is due
  readingsBeforeGoodbye = 2;
  host.pass(0);
  EXPECT_EQ(readingsBeforeGoodbye.load(), 0);
  EXPECT_FALSE(host.guestConnected());
  EXPECT_TRUE(log.contains("desconectado (el invitado se fue: salio)")) << log.all();
  host.stop();
}

TEST(NetplayHostStart, PasswordLengthAndRestart) {
  TestClock clock;
  NetplayHost host(clock.function(), false);
  std::string error;
  for (size_t length : {size_t(7), size_t(257)}) {
    EXPECT_FALSE(host.start(quietConfig(std::string(length, 'x')), error));
    EXPECT_EQ(error, "la contrasena debe tener entre 8 y 256 caracteres");
    EXPECT_FALSE(host.running());
  }
  for (size_t length : {size_t(8), size_t(256)}) {
    EXPECT_TRUE(host.start(quietConfig(std::string(length, 'x')), error)) << error;
    EXPECT_NE(host.port(), 0);
  }
  host.stop();
  EXPECT_FALSE(host.running());
}

TEST(NetplayHostStart, StreamsOffAreLoggedAndNeverAskForFrames) {
  TestClock clock;
  LogLines log;
  NetplayHost host(clock.function(), false);
  host.setLogObserver(log.observer());
  std::string error;
  ASSERT_TRUE(host.start(quietConfig(), error));
  TestGuest guest;
  ASSERT_TRUE(guest.connectTo(host.port()));
  ASSERT_EQ(guest.handshakeWith(&host, kPassword), kHandshakeDone);
  ASSERT_TRUE(pump(&host, [&] { return host.guestConnected(); }));
  EXPECT_TRUE(log.contains("imagen: desactivada (--imagen-codec no)"));
  EXPECT_TRUE(log.contains("sonido: desactivado (--sonido-codec no)"));
  EXPECT_FALSE(netplayWantsFrames());
  host.stop();
}

// The host's five-second lines on its clock: the guest's 300 PADs in 5000
// ms are 60 a second; with both streams off there is no picture line and no
// sound line.
TEST_F(HostFixture, TheGuestsPadsPerSecondEveryFiveSeconds) {
  TestGuest guest;
  admit(guest);
  NetplayPadRecord last = neutralPadRecord();
  last.buttons = 0x1234;
  for (uint32_t n = 1; n <= 300; ++n) guest.send(PAD, encodePadMessage(n, n == 300 ? last : neutralPadRecord()));
  NetplayPadRecord seen;
  ASSERT_TRUE(pump(&host, [&] { return netplayRemotePad(seen) && seen.buttons == 0x1234; })) << log.all();
  EXPECT_FALSE(log.contains("mando del invitado"));
  clock.advance(4999);
  host.pass(0);
  EXPECT_FALSE(log.contains("mando del invitado"));
  clock.advance(1);
  host.pass(0);
  EXPECT_EQ(log.count("mando del invitado: 60.0 mensajes/s, ida y vuelta 0 ms"), 1u) << log.all();
  EXPECT_FALSE(log.contains("imagenes/s")) << log.all();
  EXPECT_FALSE(log.contains("paquetes/s")) << log.all();
}


}  // namespace
}  // namespace velk::netplay
