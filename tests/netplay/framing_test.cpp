// The frame layer: the type table and its limits, broken headers and lengths
// (decided on the header alone), the tag against an HMAC table made with
// Python's hmac, tampering, replay and reflection of signed frames, the
// reader's byte limit and cut frames, and a seeded run of random and mutated
// byte streams that must never crash the reader nor let a bad frame through.

#include "netplay/netplay.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace velk::netplay {
namespace {

using test::fromHex;
using test::pattern;
using test::toHex;

std::vector<uint8_t> header(uint8_t type, uint8_t flags, uint16_t length) {
  return {type, flags, uint8_t(length), uint8_t(length >> 8)};
}

// The reader's verdict on a byte run fed in one piece.
struct Verdict {
  int next;
  int error;
};
Verdict feed(const std::vector<uint8_t>& bytes, NetplayChannelKey& channel, NetplayMessage& message) {
  NetplayFrameReader reader(channel);
  reader.append(bytes.data(), bytes.size());
  const int next = reader.next(message);
  return {next, reader.error()};
}

TEST(NetplayFraming, TypeTable) {
  struct Row {
    uint8_t type;
    bool known;
    int fixed;
  };
  const Row kRows[] = {{HELLO, true, 12},        {CHALLENGE, true, 36},    {PROOF, true, 64},
                       {ACCEPT, true, 33},       {REJECT, true, 3},        {PAD, true, 22},
                       {PING, true, 8},          {PONG, true, 8},          {BYE, true, 1},
                       {VIDEO_CONFIG, true, 16}, {VIDEO_CHUNK, true, -1},  {KEYFRAME_REQUEST, true, 4},
                       {VIDEO_TIMING, true, 12}, {AUDIO_CONFIG, true, 16}, {AUDIO_PACKET, true, -1},
                       {0, false, -1},           {20, false, -1},          {36, false, -1}};
  for (const Row& row : kRows) {
    EXPECT_EQ(netplayPayloadLimits(row.type).known, row.known) << int(row.type);
    EXPECT_EQ(netplayFixedPayloadSize(row.type), row.fixed) << int(row.type);
  }
  for (int type = 0; type < 256; ++type) {
    EXPECT_EQ(isReservedMessageType(uint8_t(type)), (type >= 36 && type <= 47) || (type >= 50 && type <= 63)) << type;
  }
}

TEST(NetplayFraming, BrokenHeadersAreJudgedBeforeThePayload) {
  struct Case {
    std::vector<uint8_t> bytes;
    int next;
    int error;
  };
  const Case kCases[] = {
      {{HELLO, 0, 12}, NetplayFrameReader::kNeedMore, kFrameOk},  // 3 bytes
      {header(HELLO, 0, 11), NetplayFrameReader::kError, kFrameBadLength},
      {header(HELLO, 0, 13), NetplayFrameReader::kError, kFrameBadLength},
      {header(HELLO, 0, 12), NetplayFrameReader::kNeedMore, kFrameOk},
      {header(36, 0, 4), NetplayFrameReader::kError, kFrameReservedType},
      {header(47, 0, 4), NetplayFrameReader::kError, kFrameReservedType},
      {header(50, 0, 4), NetplayFrameReader::kError, kFrameReservedType},
      {header(63, 0, 4), NetplayFrameReader::kError, kFrameReservedType},
      {header(0, 0, 4), NetplayFrameReader::kError, kFrameUnknownType},
      {header(6, 0, 4), NetplayFrameReader::kError, kFrameUnknownType},
      {header(15, 0, 4), NetplayFrameReader::kError, kFrameUnknownType},
      {header(20, 0, 4), NetplayFrameReader::kError, kFrameUnknownType},
      {header(31, 0, 4), NetplayFrameReader::kError, kFrameUnknownType},
      {header(64, 0, 4), NetplayFrameReader::kError, kFrameUnknownType},
      {header(255, 0, 4), NetplayFrameReader::kError, kFrameUnknownType},
      {header(PING, 1, 8), NetplayFrameReader::kError, kFrameBadFlags},
      {header(PING, 0x80, 8), NetplayFrameReader::kError, kFrameBadFlags},
      {header(VIDEO_CHUNK, 0, 24), NetplayFrameReader::kError, kFrameBadLength},
      {header(VIDEO_CHUNK, 0, 16409), NetplayFrameReader::kError, kFrameBadLength},
      {header(VIDEO_CHUNK, 0, 0xFFFF), NetplayFrameReader::kError, kFrameBadLength},
      {header(AUDIO_PACKET, 0, 12), NetplayFrameReader::kError, kFrameBadLength},
      {header(AUDIO_PACKET, 0, 3853), NetplayFrameReader::kError, kFrameBadLength},
      {header(BYE, 0, 0), NetplayFrameReader::kError, kFrameBadLength},
  };
  for (const Case& c : kCases) {
    NetplayChannelKey channel;
    NetplayMessage message;
    const Verdict verdict = feed(c.bytes, channel, message);
    EXPECT_EQ(verdict.next, c.next) << toHex(c.bytes);
    EXPECT_EQ(verdict.error, c.error) << toHex(c.bytes);
  }
  EXPECT_STREQ(frameErrorName(kFrameReservedType), "tipo reservado (no existe en esta version)");
  EXPECT_STREQ(frameErrorName(kFrameTruncated), "mensaje cortado");
  EXPECT_STREQ(frameErrorName(8), "?");
  EXPECT_STREQ(byeReasonName(kByeBadMessage), "mensaje no valido");
  EXPECT_STREQ(byeReasonName(0), "motivo desconocido");
}

TEST(NetplayFraming, VariableLengthsAtTheirLimits) {
  for (auto [type, length] :
       {std::pair{VIDEO_CHUNK, 25}, {VIDEO_CHUNK, 16408}, {AUDIO_PACKET, 13}, {AUDIO_PACKET, 3852}}) {
    const auto payload = pattern(size_t(length));
    const auto frame = buildNetplayFrame(type, payload.data(), payload.size(), nullptr);
    ASSERT_EQ(frame.size(), 4u + size_t(length));
    NetplayChannelKey channel;
    NetplayMessage message;
    ASSERT_EQ(feed(frame, channel, message).next, NetplayFrameReader::kMessage);
    EXPECT_EQ(message.type, type);
    EXPECT_EQ(message.length, length);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), message.payload.begin()));
  }
}

TEST(NetplayFraming, RefusedFrames) {
  const uint8_t one = 1;
  EXPECT_TRUE(buildNetplayFrame(BYE, &one, 0, nullptr).empty());
  EXPECT_TRUE(buildNetplayFrame(BYE, nullptr, 1, nullptr).empty());
  EXPECT_TRUE(buildNetplayFrame(20, &one, 1, nullptr).empty());
  EXPECT_TRUE(buildNetplayFrame(36, &one, 1, nullptr).empty());
  const auto big = pattern(16409);
  EXPECT_TRUE(buildNetplayFrame(VIDEO_CHUNK, big.data(), big.size(), nullptr).empty());
  EXPECT_EQ(toHex(buildNetplayFrame(BYE, &one, 1, nullptr)), "1300010001");
}

// A keyed pair: the host's and the guest's views of one connection.
struct KeyedPair {
  NetplayChannelKey host, guest;
  explicit KeyedPair(const std::vector<uint8_t>& key) {
    host.setKey(key.data(), true);
    guest.setKey(key.data(), false);
  }
};

// The session key of the handshake test, and tags from Python's hmac over
// direction byte, 64-bit little-endian sequence, header and payload.
const char* kSessionKey = "9908109bb8e3bf6ece5d6b9b6497f1e9ba617512bb2fa37f2c898248aef3ab3d";

TEST(NetplayFraming, TagsFollowDirectionAndSequence) {
  KeyedPair pair(fromHex(kSessionKey));
  const uint8_t bye = kByeLeft;
  const auto first = buildNetplayFrame(BYE, &bye, 1, &pair.host);
  const auto second = buildNetplayFrame(BYE, &bye, 1, &pair.host);
  EXPECT_EQ(toHex(first),
            "1300010001"
            "0a2f57cd29766b1935d0692d28225e4c");
  EXPECT_EQ(toHex(second),
            "1300010001"
            "95e9f757d1e13250fd1ff02250300c49");
  const uint8_t pingPayload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto guestPing = buildNetplayFrame(PING, pingPayload, 8, &pair.guest);
  EXPECT_EQ(toHex(guestPing),
            "110008000102030405060708"
            "b2e45319977175631bae23604c5ea10a");

  // The guest reads both host frames in order; the host reads the ping.
  NetplayFrameReader guestReader(pair.guest), hostReader(pair.host);
  NetplayMessage message;
  guestReader.append(first.data(), first.size());
  guestReader.append(second.data(), second.size());
  EXPECT_EQ(guestReader.next(message), NetplayFrameReader::kMessage);
  EXPECT_EQ(guestReader.next(message), NetplayFrameReader::kMessage);
  EXPECT_EQ(guestReader.next(message), NetplayFrameReader::kNeedMore);
  EXPECT_EQ(pair.guest.receiveSequence, 2u);
  hostReader.append(guestPing.data(), guestPing.size());
  EXPECT_EQ(hostReader.next(message), NetplayFrameReader::kMessage);
  EXPECT_EQ(message.type, PING);
}

TEST(NetplayFraming, EveryFlippedBitBreaksTheTag) {
  const auto payload = pattern(30);
  std::vector<uint8_t> frame;
  {
    KeyedPair pair(fromHex(kSessionKey));
    frame = buildNetplayFrame(AUDIO_PACKET, payload.data(), payload.size(), &pair.host);
  }
  ASSERT_EQ(frame.size(), 4u + 30 + 16);
  // Bits of type, flags and length change the header's verdict first; every
  // other bit (and the length bits that keep it within the limits) must reach
  // the tag and fail it.
  for (size_t bit = 0; bit < frame.size() * 8; ++bit) {
    auto broken = frame;
    broken[bit / 8] ^= uint8_t(1u << (bit % 8));
    KeyedPair pair(fromHex(kSessionKey));
    NetplayFrameReader reader(pair.guest);
    reader.append(broken.data(), broken.size());
    NetplayMessage message;
    // A length bit that asks for more bytes than came leaves a cut frame.
    if (reader.next(message) == NetplayFrameReader::kNeedMore) reader.finish();
    EXPECT_EQ(reader.next(message), NetplayFrameReader::kError) << "bit " << bit;
    EXPECT_NE(reader.error(), kFrameOk) << "bit " << bit;
    if (bit >= 32) {
      EXPECT_EQ(reader.error(), kFrameBadTag) << "bit " << bit;
    }
    EXPECT_EQ(pair.guest.receiveSequence, 0u);
  }
}

TEST(NetplayFraming, ReplayAndReflectionFail) {
  KeyedPair pair(fromHex(kSessionKey));
  const uint8_t pingPayload[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  const auto frame = buildNetplayFrame(PING, pingPayload, 8, &pair.host);
  NetplayMessage message;

  NetplayFrameReader guestReader(pair.guest);
  guestReader.append(frame.data(), frame.size());
  guestReader.append(frame.data(), frame.size());  // the same frame again
  EXPECT_EQ(guestReader.next(message), NetplayFrameReader::kMessage);
  EXPECT_EQ(guestReader.next(message), NetplayFrameReader::kError);
  EXPECT_EQ(guestReader.error(), kFrameBadTag);
  // Sticky until reset.
  EXPECT_EQ(guestReader.next(message), NetplayFrameReader::kError);
  EXPECT_FALSE(guestReader.append(frame.data(), 1));
  guestReader.reset();
  EXPECT_EQ(guestReader.error(), kFrameOk);
  EXPECT_EQ(guestReader.buffered(), 0u);

  // Sent back to the host that signed it: the host verifies with the guest's
  // direction byte.
  NetplayFrameReader hostReader(pair.host);
  hostReader.append(frame.data(), frame.size());
  EXPECT_EQ(hostReader.next(message), NetplayFrameReader::kError);
  EXPECT_EQ(hostReader.error(), kFrameBadTag);
}

TEST(NetplayFraming, ReaderLimitAndCutFrames) {
  NetplayChannelKey channel;
  NetplayMessage message;
  {
    std::vector<uint8_t> bytes(kFrameReaderCapacity, 0);
    NetplayFrameReader reader(channel);
    EXPECT_TRUE(reader.append(bytes.data(), bytes.size()));
  }
  {
    std::vector<uint8_t> bytes(kFrameReaderCapacity + 1, 0);
    NetplayFrameReader reader(channel);
    EXPECT_FALSE(reader.append(bytes.data(), bytes.size()));
    EXPECT_EQ(reader.error(), kFrameOverflow);
  }
  {
    NetplayFrameReader reader(channel);
    reader.finish();
    EXPECT_EQ(reader.error(), kFrameOk);
    const uint8_t stray = PING;
    reader.append(&stray, 1);
    reader.finish();
    EXPECT_EQ(reader.error(), kFrameTruncated);
    EXPECT_EQ(reader.next(message), NetplayFrameReader::kError);
  }
  {
    // A frame delivered one byte at a time is parsed once it is whole, and its
    // message carries zeros beyond its length even after a longer one.
    const auto longPayload = pattern(100);
    const auto longFrame = buildNetplayFrame(AUDIO_PACKET, longPayload.data(), longPayload.size(), nullptr);
    const uint8_t bye = 1;
    const auto shortFrame = buildNetplayFrame(BYE, &bye, 1, nullptr);
    NetplayFrameReader reader(channel);
    reader.append(longFrame.data(), longFrame.size());
    ASSERT_EQ(reader.next(message), NetplayFrameReader::kMessage);
    for (size_t i = 0; i < shortFrame.size(); ++i) {
      EXPECT_EQ(reader.next(message), NetplayFrameReader::kNeedMore);
      reader.append(&shortFrame[i], 1);
    }
    ASSERT_EQ(reader.next(message), NetplayFrameReader::kMessage);
    EXPECT_EQ(message.length, 1);
    EXPECT_EQ(message.payload[0], 1);
    EXPECT_EQ(message.payload[1], 0);
    EXPECT_EQ(message.payload[99], 0);
  }
}

// Random bytes and mutated valid streams, fed in random pieces. Whatever the
// input, every parsed message obeys the type table, an error is final, and
// the buffer never exceeds its limit. Run under ASan/UBSan in the sanitized
// build with VEXRA_NETPLAY_FUZZ_ROUNDS raised to a million and more.
TEST(NetplayFraming, SeededRandomAndMutatedStreams) {
  const char* roundsText = std::getenv("VEXRA_NETPLAY_FUZZ_ROUNDS");
  const long rounds = roundsText ? std::atol(roundsText) : 100000;
  std::mt19937_64 random(0x5eed'0038);
  const auto key = fromHex(kSessionKey);
  const uint8_t types[] = {HELLO,        CHALLENGE,    PROOF,       ACCEPT,       REJECT,      PAD,
                           PING,         PONG,         BYE,         VIDEO_CONFIG, VIDEO_CHUNK, KEYFRAME_REQUEST,
                           VIDEO_TIMING, AUDIO_CONFIG, AUDIO_PACKET};
  NetplayMessage message;
  long parsed = 0, failed = 0;
  for (long round = 0; round < rounds; ++round) {
    const bool keyed = (round % 8) == 0;  // tags cost an HMAC each: fewer keyed rounds
    NetplayChannelKey sender, receiver;
    if (keyed) {
      sender.setKey(key.data(), true);
      receiver.setKey(key.data(), false);
    }
    std::vector<uint8_t> stream;
    if (round % 4 == 1) {
      stream.resize(random() % 64);
      for (auto& b : stream) b = uint8_t(random());
    } else {
      const int frames = 1 + int(random() % 3);
      for (int f = 0; f < frames; ++f) {
        const uint8_t type = types[random() % std::size(types)];
        const PayloadLimits limits = netplayPayloadLimits(type);
        const size_t span = size_t(std::min<uint16_t>(limits.maximum, uint16_t(limits.minimum + 64)) - limits.minimum);
        const auto payload = pattern(limits.minimum + random() % (span + 1), int(random() % 251));
        const auto frame = buildNetplayFrame(type, payload.data(), payload.size(), &sender);
        stream.insert(stream.end(), frame.begin(), frame.end());
      }
      const int mutations = int(random() % 4);
      for (int m = 0; m < mutations && !stream.empty(); ++m) {
        switch (random() % 4) {
          case 0:
            stream[random() % stream.size()] ^= uint8_t(1u << (random() % 8));
            break;
          case 1:
            stream[random() % stream.size()] = uint8_t(random());
            break;
          case 2:
            stream.resize(random() % stream.size());
            break;
          default:
            stream.insert(stream.begin() + long(random() % stream.size()), uint8_t(random()));
            break;
        }
      }
    }
    NetplayFrameReader reader(receiver);
    size_t at = 0;
    bool errored = false;
    while (at < stream.size()) {
      const size_t piece = std::min(stream.size() - at, size_t(1 + random() % 200));
      const bool appended = reader.append(stream.data() + at, piece);
      ASSERT_EQ(appended, !errored);
      at += piece;
      int next;
      while ((next = reader.next(message)) == NetplayFrameReader::kMessage) {
        const PayloadLimits limits = netplayPayloadLimits(message.type);
        ASSERT_TRUE(limits.known);
        ASSERT_GE(message.length, limits.minimum);
        ASSERT_LE(message.length, limits.maximum);
        ++parsed;
      }
      ASSERT_LE(reader.buffered(), kFrameReaderCapacity);
      if (next == NetplayFrameReader::kError) {
        ASSERT_NE(reader.error(), kFrameOk);
        errored = true;
      }
    }
    reader.finish();
    failed += reader.error() != kFrameOk;
  }
  // Both outcomes must be well represented, or the run tests nothing.
  EXPECT_GT(parsed, rounds / 2);
  EXPECT_GT(failed, rounds / 4);
}

}  // namespace
}  // namespace velk::netplay
