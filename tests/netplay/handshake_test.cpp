// The password handshake between a scripted host and guest built from the
// step functions alone (no sockets): fixed nonces from injected random
// sources, so that the password key, the proofs, the session key and the
// first signed frames can be checked against values made with Python's
// hashlib.pbkdf2_hmac and hmac; then every way a handshake can stop.

#include "netplay/netplay.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velk::netplay {
namespace {

using test::fromHex;
using test::toHex;

// Nonces 0x10..0x2f (host) and 0x80..0x9f (guest), password "clave de prueba".
const char* kPassword = "clave de prueba";
// The password key depends on the password and the host nonce, while the guest proof takes in the
// guest nonce too. A change to the password or to a nonce's first byte therefore means making the
// affected values again, along with the signed frames further down.
const char* kPasswordKey = "895cac1080c0b18a6057e0d47491a3878b89312e670bdf939910ebce1a4b9878";
// Travels as bytes 32 to 63 of the PROOF payload.
const char* kGuestProof = "7c766c5c87c9c9b1d1d0ccf4b5c966c7c3a900f214bfd2cd3e7d3a6fadc2b460";
// Travels as the first 32 bytes of the ACCEPT payload, ahead of the port byte.
const char* kHostProof = "c1f2486dd09db52dc1191118c3f9e25ebc939e3207503482dbdbc779eb7a4f7b";
// Both channels must end up with this same key.
const char* kSessionKey = "9908109bb8e3bf6ece5d6b9b6497f1e9ba617512bb2fa37f2c898248aef3ab3d";

// Every call starts again at the first value, so a second draw from one source repeats the same
// bytes. Returning true tells the handshake that the bytes were obtained.
std::function<bool(uint8_t*, size_t)> countingFrom(uint8_t first) {
  return [first](uint8_t* buffer, size_t count) {
    for (size_t i = 0; i < count; ++i) buffer[i] = uint8_t(first + i);
    return true;
  };
}

// Parses one whole unsigned frame.
NetplayMessage parse(const std::vector<uint8_t>& frame) {
  // A channel without a key makes the reader expect no signature. That fits the handshake frames,
  // ACCEPT included; the signed frames later need readers built on the peers' own channels.
  NetplayChannelKey unkeyed;
  NetplayFrameReader reader(unkeyed);
  NetplayMessage message;
  EXPECT_TRUE(reader.append(frame.data(), frame.size()));
  EXPECT_EQ(reader.next(message), NetplayFrameReader::kMessage) << toHex(frame);
  return message;
}

// Builds a message directly, without a frame or a reader, so a test can feed a step any type and
// payload in any order. The payload must fit the room m.payload already has, since nothing here
// resizes it.
NetplayMessage message(uint8_t type, std::vector<uint8_t> payload) {
  NetplayMessage m;
  m.type = type;
  m.length = uint16_t(payload.size());
  std::memcpy(m.payload.data(), payload.data(), payload.size());
  return m;
}

// Both ends of one handshake, with fixed nonces. Each handshake points at a channel inside the
// same object, so use a Peers where it was made: a copy would still point at the first one's
// channels.
struct Peers {
  NetplayChannelKey hostChannel, guestChannel;
  NetplayHandshake host, guest;
  Peers(const char* hostPassword, const char* guestPassword) {
    host.password = hostPassword;
    // The step writes the session key through this pointer once the handshake is done.
    host.channel = &hostChannel;
    host.randomSource = countingFrom(0x10);
    guest.password = guestPassword;
    guest.channel = &guestChannel;
    guest.randomSource = countingFrom(0x80);
  }
};

TEST(NetplayHandshake, DerivationsMatchTheOracle) {
  std::array<uint8_t, 32> hostNonce, guestNonce;
  countingFrom(0x10)(hostNonce.data(), 32);
  countingFrom(0x80)(guestNonce.data(), 32);
  const Digest passwordKey = derivePasswordKey(kPassword, hostNonce.data());
  EXPECT_EQ(toHex(passwordKey), kPasswordKey);
  // The label and the order of the nonces, host before guest, are part of what is authenticated;
  // swapping the nonces gives another proof.
  EXPECT_EQ(toHex(handshakeMac(passwordKey.data(), "guest", hostNonce.data(), guestNonce.data())), kGuestProof);
}

TEST(NetplayHandshake, EqualPasswordsKeyBothSides) {
  Peers peers(kPassword, kPassword);
  FrameList toHost, toGuest;
  const auto hello = buildHelloFrame();
  // A frame starts with the type, a zero byte and the payload length with its low byte first: 0c00
  // is 12, made up of 8 bytes of magic with its closing zero and 4 of version.
  EXPECT_EQ(toHex(hello),
            "01000c00"
            "56657872614e50"
            "00"
            "03000000");

  ASSERT_EQ(hostHandshakeStep(peers.host, parse(hello), toGuest), kHandshakeContinue);
  ASSERT_EQ(toGuest.size(), 1u);
  // The length 2400 is 0x24 = 36: four bytes of version and the 32-byte host nonce.
  EXPECT_EQ(toHex(toGuest[0]),
            "02002400"
            "03000000" +
                toHex(std::vector<uint8_t>(peers.host.hostNonce.begin(), peers.host.hostNonce.end())));
  ASSERT_EQ(guestHandshakeStep(peers.guest, parse(toGuest[0]), toHost), kHandshakeContinue);
  ASSERT_EQ(toHost.size(), 1u);
  const NetplayMessage proof = parse(toHost[0]);
  EXPECT_EQ(proof.type, PROOF);
  EXPECT_EQ(toHex(std::vector<uint8_t>(proof.payload.begin() + 32, proof.payload.begin() + 64)), kGuestProof);

  // The list still holds the challenge; emptying it makes the size check and toGuest[0] below
  // speak of the ACCEPT alone.
  toGuest.clear();
  ASSERT_EQ(hostHandshakeStep(peers.host, proof, toGuest), kHandshakeDone);
  ASSERT_EQ(toGuest.size(), 1u);
  // The length 2100 is 0x21 = 33: the 32-byte host proof and one byte for the port.
  EXPECT_EQ(toHex(toGuest[0]), std::string("04002100") + kHostProof + "02");  // unsigned, port 2
  // The host has its key as soon as it accepts, but the ACCEPT itself goes unsigned because the
  // guest is not keyed until it has checked that message.
  EXPECT_TRUE(peers.hostChannel.keyed);
  EXPECT_EQ(toHex(peers.hostChannel.key), kSessionKey);

  toHost.clear();
  ASSERT_EQ(guestHandshakeStep(peers.guest, parse(toGuest[0]), toHost), kHandshakeDone);
  // ACCEPT ends the exchange, so the guest has nothing more to send.
  EXPECT_TRUE(toHost.empty());
  EXPECT_EQ(toHex(peers.guestChannel.key), kSessionKey);
  // Both ends hold the same key, so this flag records which end a channel belongs to.
  EXPECT_FALSE(peers.guestChannel.ownRoleHost);
  // The guest's password key is wiped once the session key exists.
  EXPECT_EQ(toHex(peers.guest.passwordKey), std::string(64, '0'));

  // First signed frame each way, at sequence 0.
  const uint8_t ping[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The signed frame is 4 bytes of header, 8 of payload and a 16-byte tag, 28 in all. The length
  // field still says 8: it does not count the tag.
  const auto guestPing = buildNetplayFrame(PING, ping, 8, &peers.guestChannel);
  EXPECT_EQ(toHex(guestPing),
            "110008000102030405060708"
            "b2e45319977175631bae23604c5ea10a");
  const uint8_t bye = kByeLeft;
  const auto hostBye = buildNetplayFrame(BYE, &bye, 1, &peers.hostChannel);
  EXPECT_EQ(toHex(hostBye),
            "1300010001"
            "0a2f57cd29766b1935d0692d28225e4c");
  // Each frame is read through the receiver's channel. The host has already signed its BYE at
  // sequence 0 and still accepts the guest's PING at sequence 0, so sending and receiving are
  // counted apart.
  NetplayFrameReader hostReader(peers.hostChannel), guestReader(peers.guestChannel);
  NetplayMessage received;
  hostReader.append(guestPing.data(), guestPing.size());
  EXPECT_EQ(hostReader.next(received), NetplayFrameReader::kMessage);
  guestReader.append(hostBye.data(), hostBye.size());
  EXPECT_EQ(guestReader.next(received), NetplayFrameReader::kMessage);
}

TEST(NetplayHandshake, WrongPasswordIsRejectedAndTheGuestLearnsWhy) {
  Peers peers(kPassword, "otra clave");
  FrameList toHost, toGuest;
  hostHandshakeStep(peers.host, parse(buildHelloFrame()), toGuest);
  // The guest cannot notice the mismatch yet: it answers the challenge as usual, and only the
  // host's check of the proof finds it.
  guestHandshakeStep(peers.guest, parse(toGuest[0]), toHost);
  toGuest.clear();
  ASSERT_EQ(hostHandshakeStep(peers.host, parse(toHost[0]), toGuest), kHandshakeRejected);
  EXPECT_EQ(peers.host.failure, "contrasena incorrecta");
  EXPECT_EQ(peers.host.rejectReason, kRejectPassword);
  ASSERT_EQ(toGuest.size(), 1u);
  // Three bytes of payload: reason 2, then the host's version 3 as two bytes, low byte first. The
  // guest's peerVersion below comes from here.
  EXPECT_EQ(toHex(toGuest[0]),
            "05000300"
            "020300");
  EXPECT_FALSE(peers.hostChannel.keyed);
  ASSERT_EQ(guestHandshakeStep(peers.guest, parse(toGuest[0]), toHost), kHandshakeRejected);
  EXPECT_EQ(peers.guest.failure, "contrasena incorrecta");
  EXPECT_EQ(peers.guest.peerVersion, 3);
  // A refusal wipes the password key just as success does; 64 zero digits are the 32 bytes of the
  // key.
  EXPECT_EQ(toHex(peers.guest.passwordKey), std::string(64, '0'));
}

TEST(NetplayHandshake, HostThatDoesNotKnowThePassword) {
  // A host with another password answers PROOF with REJECT; one that forges
  // an ACCEPT cannot produce the host proof.
  Peers peers("no la sabe", kPassword);
  FrameList toHost, toGuest;
  hostHandshakeStep(peers.host, parse(buildHelloFrame()), toGuest);
  guestHandshakeStep(peers.guest, parse(toGuest[0]), toHost);
  // 32 bytes that are not the proof, followed by the valid port 2, so the proof is the only thing
  // the guest can object to.
  std::vector<uint8_t> forged(33, 0xAB);
  forged[32] = 2;
  toHost.clear();
  EXPECT_EQ(guestHandshakeStep(peers.guest, message(ACCEPT, forged), toHost), kHandshakeFailed);
  EXPECT_EQ(peers.guest.failure, "el anfitrion no conoce la contrasena");
  EXPECT_FALSE(peers.guestChannel.keyed);
}

TEST(NetplayHandshake, HostStepStops) {
  // Bytes 0 to 7 are the magic with its closing zero, and the version starts at byte 8. The
  // variants below each change one byte of this.
  const std::vector<uint8_t> goodHello = {'V', 'e', 'x', 'r', 'a', 'N', 'P', 0, 3, 0, 0, 0};
  // The messages go in order to one host, and only the outcome of the last is compared. A null
  // "sent" skips the frame check, used where the step succeeds and answers with a challenge.
  struct Case {
    const char* name;
    std::vector<NetplayMessage> messages;
    int result;
    const char* failure;
    const char* sent;  // hex of the frame produced by the last step, or ""
  };
  auto hello = [&](std::vector<uint8_t> payload) { return message(HELLO, std::move(payload)); };
  std::vector<uint8_t> badMagic = goodHello;
  badMagic[6] = 'Q';
  std::vector<uint8_t> version2 = goodHello;
  version2[8] = 2;
  std::vector<uint8_t> version65539 = goodHello;
  // Read as four bytes, 03 00 01 00 would be 65536 + 3 = 65539. The host looks at the first two,
  // finds 3 and carries on.
  version65539[10] = 1;
  const Case kCases[] = {
      {"magic", {hello(badMagic)}, kHandshakeFailed, "no es un invitado de Vexra", ""},
      {"version 2",
       {hello(version2)},
       kHandshakeRejected,
       "version del invitado 2, la nuestra 3",
       "05000300"
       "010300"},
      {"only bytes 8 and 9 are the version", {hello(version65539)}, kHandshakeContinue, "", nullptr},
      {"second HELLO",
       {hello(goodHello), hello(goodHello)},
       kHandshakeFailed,
       "mensaje 0x01 fuera de orden en el saludo",
       ""},
      {"PING first",
       {message(PING, std::vector<uint8_t>(8))},
       kHandshakeFailed,
       "mensaje 0x11 fuera de orden en el saludo",
       ""},
      {"PROOF first",
       {message(PROOF, std::vector<uint8_t>(64))},
       kHandshakeFailed,
       "mensaje 0x03 fuera de orden en el saludo",
       ""},
  };
  for (const Case& c : kCases) {
    NetplayChannelKey channel;
    NetplayHandshake host;
    host.password = kPassword;
    host.channel = &channel;
    host.randomSource = countingFrom(0x10);
    int result = -1;
    FrameList sent;
    for (const NetplayMessage& m : c.messages) {
      // Emptied before every step, so a reply to an earlier message, such as the challenge before
      // the second HELLO, is not taken for the last one's.
      sent.clear();
      result = hostHandshakeStep(host, m, sent);
    }
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(host.failure, c.failure) << c.name;
    if (c.sent != nullptr) {
      EXPECT_EQ(sent.empty() ? std::string() : toHex(sent[0]), c.sent) << c.name;
    }
    if (result != kHandshakeContinue) {
      // State 2 means finished, whether the handshake failed or was rejected.
      EXPECT_EQ(host.state, 2) << c.name;
    }
    // Holds for the case that continues too: a HELLO alone never keys the channel.
    EXPECT_FALSE(channel.keyed) << c.name;
  }
}

TEST(NetplayHandshake, RandomSourceFailureSendsNothing) {
  NetplayChannelKey channel;
  NetplayHandshake host;
  host.channel = &channel;
  // A source that reports failure. The host has to stop there and not send a challenge whose nonce
  // was never filled.
  host.randomSource = [](uint8_t*, size_t) { return false; };
  FrameList sent;
  EXPECT_EQ(hostHandshakeStep(host, parse(buildHelloFrame()), sent), kHandshakeFailed);
  EXPECT_EQ(host.failure, "sin fuente de numeros aleatorios");
  EXPECT_TRUE(sent.empty());

  NetplayHandshake guest;
  // Sharing the host's channel does no harm here, since neither side gets far enough to write a
  // key.
  guest.channel = &channel;
  guest.randomSource = host.randomSource;
  std::vector<uint8_t> challenge(36, 0);
  // The version has to be the right one, or the guest would stop at the version check and never
  // ask for random bytes.
  challenge[0] = 3;
  EXPECT_EQ(guestHandshakeStep(guest, message(CHALLENGE, challenge), sent), kHandshakeFailed);
  EXPECT_EQ(guest.failure, "sin fuente de numeros aleatorios");
  EXPECT_TRUE(sent.empty());
}

TEST(NetplayHandshake, GuestStepStops) {
  std::vector<uint8_t> challenge4(36, 0);
  challenge4[0] = 4;
  struct Case {
    const char* name;
    NetplayMessage message;
    int result;
    const char* failure;
    int rejectReason;
  };
  // A REJECT payload is the reason and then the version in two bytes. An unknown reason such as 9
  // keeps its number and gets a general text; failures without a REJECT leave the reason at 0.
  const Case kCases[] = {
      {"busy", message(REJECT, {3, 3, 0}), kHandshakeRejected, "el anfitrion ya tiene un invitado", 3},
      {"unknown reason", message(REJECT, {9, 3, 0}), kHandshakeRejected, "motivo desconocido", 9},
      {"public", message(REJECT, {5, 3, 0}), kHandshakeRejected,
       "el anfitrion solo acepta redes locales y VPN privadas (red_publicas)", 5},
      {"version 4", message(CHALLENGE, challenge4), kHandshakeFailed, "el anfitrion usa la version 4 del protocolo", 0},
      {"ACCEPT first", message(ACCEPT, std::vector<uint8_t>(33)), kHandshakeFailed,
       "mensaje fuera de orden en el saludo", 0},
  };
  // Every case ends before the guest needs a nonce, so no random source is set.
  for (const Case& c : kCases) {
    NetplayChannelKey channel;
    NetplayHandshake guest;
    guest.password = kPassword;
    guest.channel = &channel;
    FrameList sent;
    EXPECT_EQ(guestHandshakeStep(guest, c.message, sent), c.result) << c.name;
    EXPECT_EQ(guest.failure, c.failure) << c.name;
    EXPECT_EQ(guest.rejectReason, c.rejectReason) << c.name;
    EXPECT_EQ(guest.state, 2) << c.name;
    EXPECT_TRUE(sent.empty()) << c.name;
    // Finished: anything further is out of order.
    EXPECT_EQ(guestHandshakeStep(guest, c.message, sent), kHandshakeFailed) << c.name;
    // The second call replaces the first failure text, so a caller that wants the real cause must
    // read it before feeding another message.
    EXPECT_EQ(guest.failure, "mensaje fuera de orden en el saludo") << c.name;
  }
}

TEST(NetplayHandshake, AcceptWithAnotherPortIsRefused) {
  Peers peers(kPassword, kPassword);
  FrameList toHost, toGuest;
  hostHandshakeStep(peers.host, parse(buildHelloFrame()), toGuest);
  guestHandshakeStep(peers.guest, parse(toGuest[0]), toHost);
  toGuest.clear();
  ASSERT_EQ(hostHandshakeStep(peers.host, parse(toHost[0]), toGuest), kHandshakeDone);
  NetplayMessage accept = parse(toGuest[0]);
  // Byte 32 is the port, right after the proof. The proof stays the host's genuine one, so the
  // refusal can only come from the port being 1 instead of 2.
  accept.payload[32] = 1;
  EXPECT_EQ(guestHandshakeStep(peers.guest, accept, toHost), kHandshakeFailed);
  EXPECT_EQ(peers.guest.failure, "puerto del mando no valido");
  // A correct proof is not enough: the guest takes no key until the whole ACCEPT is valid,
  // although the host has already finished on its side.
  EXPECT_FALSE(peers.guestChannel.keyed);
}

}  // namespace
}  // namespace velk::netplay
