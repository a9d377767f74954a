// Bytes from a network peer, cut into reads of any sizes, through a
// connection's frame reader (unsigned, as during the handshake, or keyed) and
// on into the receivers of pad, picture and sound payloads. What must hold:
// a message the reader gives has a known type and a length inside that
// type's limits with nothing beyond it; the reader never holds more than its
// capacity; an error is final; and an unsigned message built again from what
// was read is read back the same.
#include "fuzz_support.h"
#include "netplay/netplay.h"
#include "netplay/payloads.h"

#include <algorithm>
#include <cstring>

using namespace velk::netplay;

namespace {

void feedReceivers(const NetplayMessage& message, NetplayAudioReceiver& audio, NetplayVideoReceiver& video) {
  const uint8_t* payload = message.payload.data();
  switch (message.type) {
    case PAD: {
      uint32_t sequence = 0;
      NetplayPadRecord record{};
      decodePadMessage(payload, message.length, sequence, record);
      break;
    }
    case AUDIO_CONFIG: applyAudioConfig(audio, payload, message.length); break;
    case VIDEO_CONFIG: applyVideoConfig(video, payload, message.length); break;
    case AUDIO_PACKET: {
      NetplayAudioPacket packet;
      if (checkAudioPacket(audio, payload, message.length, packet) == 0) {
        FUZZ_CHECK(packet.data >= payload && packet.data + packet.length <= payload + message.length, "packet bounds");
      }
      break;
    }
    case VIDEO_CHUNK: {
      NetplayVideoPicture picture;
      checkVideoChunk(video, payload, message.length, picture);
      break;
    }
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte: bit 0 keys the channel, bit 1 its role; the second seeds
  // the sizes of the reads.
  NetplayChannelKey channel;
  if (data[0] & 1) {
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    channel.setKey(key, (data[0] & 2) != 0);
  }
  uint32_t cut = data[1] | 1u;
  data += 2;
  size -= 2;

  NetplayFrameReader reader(channel);
  NetplayAudioReceiver audio;
  NetplayVideoReceiver video;
  NetplayMessage message;
  bool failed = false;
  size_t offset = 0;
  while (offset < size) {
    cut = cut * 1103515245u + 12345u;
    const size_t count = std::min<size_t>(size - offset, 1 + (cut >> 16) % 4096);
    const bool taken = reader.append(data + offset, count);
    offset += count;
    FUZZ_CHECK(reader.buffered() <= kFrameReaderCapacity, std::to_string(reader.buffered()));
    if (!taken) FUZZ_CHECK(reader.error() != kFrameOk, "a refused append without an error");
    for (;;) {
      const int next = reader.next(message);
      if (next == NetplayFrameReader::kNeedMore) break;
      if (next == NetplayFrameReader::kError) {
        failed = true;
        break;
      }
      FUZZ_CHECK(!failed, "a message after an error");
      const PayloadLimits limits = netplayPayloadLimits(message.type);
      FUZZ_CHECK(limits.known, std::to_string(message.type));
      FUZZ_CHECK(message.length >= limits.minimum && message.length <= limits.maximum,
                 std::to_string(message.type) + " length " + std::to_string(message.length));
      FUZZ_CHECK(std::all_of(message.payload.begin() + message.length, message.payload.end(),
                             [](uint8_t b) { return b == 0; }),
                 "bytes beyond the length");
      if (!channel.keyed) {
        NetplayChannelKey unkeyed;
        const std::vector<uint8_t> frame = buildNetplayFrame(message.type, message.payload.data(), message.length, nullptr);
        FUZZ_CHECK(!frame.empty(), "a message read cannot be built");
        NetplayFrameReader again(unkeyed);
        NetplayMessage copy;
        FUZZ_CHECK(again.append(frame.data(), frame.size()), "a built frame refused");
        FUZZ_CHECK(again.next(copy) == NetplayFrameReader::kMessage, frameErrorName(again.error()));
        FUZZ_CHECK(copy.type == message.type && copy.length == message.length &&
                       std::memcmp(copy.payload.data(), message.payload.data(), message.length) == 0,
                   "a built frame read back differently");
      }
      feedReceivers(message, audio, video);
    }
    if (failed) {
      FUZZ_CHECK(reader.error() != kFrameOk, "an error without a reason");
      FUZZ_CHECK(reader.next(message) == NetplayFrameReader::kError, "an error that did not stay");
      return 0;
    }
  }
  reader.finish();
  return 0;
}
