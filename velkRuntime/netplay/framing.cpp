// Frames of the network play protocol: the table of message types with their
// payload limits, building and signing a frame, the tag that binds a frame to
// the session key, its direction and its place in the stream, and the reader
// that cuts a connection's byte stream back into messages.
//
// Sequence numbers are never sent: each side counts the frames it signs and
// the frames it verifies. The order of signing must therefore be the order
// of the bytes on the socket, which is why a frame is built and signed at the
// moment it is taken for writing.

#include "netplay/netplay.h"

#include <cstring>

namespace velk::netplay {
namespace {

// Both limits are inclusive and count payload bytes only, without header or tag. Equal limits mark
// a message of fixed size, which netplayFixedPayloadSize relies on.
struct TypeRow {
  uint8_t type;
  uint16_t minimum;
  uint16_t maximum;
};

// clang-format off
constexpr TypeRow kTypes[] = {
  {HELLO,            12,    12},
  {CHALLENGE,        36,    36},
  {PROOF,            64,    64},
  {ACCEPT,           33,    33},
  {REJECT,            3,     3},
  {PAD,              22,    22},
  {PING,              8,     8},
  {PONG,              8,     8},
  {BYE,               1,     1},
  {VIDEO_CONFIG,     16,    16},
  {VIDEO_CHUNK,      25, 16408},
  {KEYFRAME_REQUEST,  4,     4},
  {VIDEO_TIMING,     12,    12},
  {AUDIO_CONFIG,     16,    16},
  {AUDIO_PACKET,     13,  3852},
};
// clang-format on

uint8_t ownDirection(const NetplayChannelKey& channel) {
  // The direction byte follows the role, so one side's own direction is the other's peer
  // direction. Both sides must hold opposite roles, or no tag will verify.
  return channel.ownRoleHost ? kHostDirectionByte : kGuestDirectionByte;
}
uint8_t peerDirection(const NetplayChannelKey& channel) {
  return channel.ownRoleHost ? kGuestDirectionByte : kHostDirectionByte;
}

}  // namespace

// Used for building and for reading alike, so a type without a row can neither be sent nor
// received.
PayloadLimits netplayPayloadLimits(uint8_t type) {
  for (const TypeRow& row : kTypes) {
    if (row.type == type) return {true, row.minimum, row.maximum};
  }
  return {};
}

// Returns -1 for unknown types and for those of variable size, such as VIDEO_CHUNK.
int netplayFixedPayloadSize(uint8_t type) {
  const PayloadLimits limits = netplayPayloadLimits(type);
  if (!limits.known || limits.minimum != limits.maximum) return -1;
  return limits.minimum;
}

// Only picks the error reported for a type that has no row in the table; reserved types are
// refused just like unknown ones.
bool isReservedMessageType(uint8_t type) { return (type >= 36 && type <= 47) || (type >= 50 && type <= 63); }

// An HMAC-SHA256 over direction, sequence, header and payload, cut to its first kFrameTagBytes
// bytes. The direction keeps a frame from verifying when it is sent back to its sender, and the
// sequence does the same for a repeated or reordered one.
std::array<uint8_t, kFrameTagBytes> netplayFrameTag(const NetplayChannelKey& channel, uint8_t direction,
                                                    uint64_t sequence, const uint8_t header[4], const uint8_t* payload,
                                                    size_t length) {
  uint8_t prefix[1 + 8];
  prefix[0] = direction;
  // Least significant byte first, whatever the machine's byte order: sequence 258 gives 02 01 and
  // six zeros. Both sides must agree on this layout.
  for (int i = 0; i < 8; ++i) prefix[1 + i] = uint8_t(sequence >> (8 * i));
  HmacSha256State state;
  hmacSha256Init(state, channel.key.data(), channel.key.size());
  hmacSha256Update(state, prefix, sizeof prefix);
  hmacSha256Update(state, header, kFrameHeaderBytes);
  if (length > 0) hmacSha256Update(state, payload, length);
  Digest mac = hmacSha256Finish(state);
  std::array<uint8_t, kFrameTagBytes> tag;
  std::memcpy(tag.data(), mac.data(), tag.size());
  return tag;
}

// Clearing keyed makes later frames go out and be read without a tag.
void NetplayChannelKey::reset() {
  keyed = false;
  secureWipe(key.data(), key.size());
  sendSequence = 0;
  receiveSequence = 0;
}

// Both counts restart at zero, so the two sides must change key at the same point of the stream in
// each direction.
void NetplayChannelKey::setKey(const uint8_t newKey[32], bool roleHost) {
  std::memcpy(key.data(), newKey, key.size());
  ownRoleHost = roleHost;
  keyed = true;
  sendSequence = 0;
  receiveSequence = 0;
}

// Each call uses up a sequence number. A frame that is signed and then dropped leaves the peer one
// behind, and the next one it receives fails to verify.
std::array<uint8_t, kFrameTagBytes> NetplayChannelKey::sign(const uint8_t header[4], const uint8_t* payload,
                                                            size_t length) {
  return netplayFrameTag(*this, ownDirection(*this), sendSequence++, header, payload, length);
}

// The count moves on only when the tag matches. The comparison takes constant time, so its
// duration does not tell how many bytes were right.
bool NetplayChannelKey::verify(const uint8_t header[4], const uint8_t* payload, size_t length,
                               const uint8_t tag[kFrameTagBytes]) {
  const auto expected = netplayFrameTag(*this, peerDirection(*this), receiveSequence, header, payload, length);
  if (!constantTimeEqual(expected.data(), tag, kFrameTagBytes)) return false;
  ++receiveSequence;
  return true;
}

// Returns an empty vector for an unknown type, a length outside the limits or a missing payload.
// These checks come before signing, so a refused frame uses up no sequence number. A null channel
// or one without a key gives a frame with no tag.
std::vector<uint8_t> buildNetplayFrame(uint8_t type, const uint8_t* payload, size_t length,
                                       NetplayChannelKey* channel) {
  const PayloadLimits limits = netplayPayloadLimits(type);
  if (!limits.known || length < limits.minimum || length > limits.maximum) return {};
  if (length > 0 && payload == nullptr) return {};
  const bool keyed = channel != nullptr && channel->keyed;
  std::vector<uint8_t> frame(kFrameHeaderBytes + length + (keyed ? kFrameTagBytes : 0), 0);
  frame[0] = type;
  frame[1] = 0;
  // Low byte first, as the reader expects: a length of 16408 (0x4018) is written 18 40. The header
  // must be complete before signing, because the tag covers it.
  frame[2] = uint8_t(length);
  frame[3] = uint8_t(length >> 8);
  if (length > 0) std::memcpy(frame.data() + kFrameHeaderBytes, payload, length);
  if (keyed) {
    const auto tag = channel->sign(frame.data(), payload, length);
    std::memcpy(frame.data() + kFrameHeaderBytes + length, tag.data(), tag.size());
  }
  return frame;
}

const char* frameErrorName(int error) {
  switch (error) {
    case kFrameOk:
      return "ninguno";
    case kFrameUnknownType:
      return "tipo desconocido";
    case kFrameReservedType:
      return "tipo reservado (no existe en esta version)";
    case kFrameBadFlags:
      return "banderas no validas";
    case kFrameBadLength:
      return "longitud no valida";
    case kFrameBadTag:
      return "firma no valida";
    case kFrameOverflow:
      return "demasiados datos pendientes";
    case kFrameTruncated:
      return "mensaje cortado";
    default:
      return "?";
  }
}

const char* byeReasonName(int reason) {
  switch (reason) {
    case kByeLeft:
      return "salio";
    case kByeTimeout:
      return "tiempo agotado";
    case kByeBadMessage:
      return "mensaje no valido";
    case kByeHostStopped:
      return "dejo de ser anfitrion o cerro el juego";
    default:
      return "motivo desconocido";
  }
}

NetplayFrameReader::NetplayFrameReader(NetplayChannelKey& channel) : m_channel(channel) {
  m_buffer.reserve(kFrameReaderCapacity);
}

// Takes all the bytes or none. The buffer never grows past the capacity, so the subtraction cannot
// wrap. An overflow is kept as the reader's error, and later calls fail until reset.
bool NetplayFrameReader::append(const uint8_t* bytes, size_t count) {
  if (m_error != kFrameOk) return false;
  if (count > kFrameReaderCapacity - m_buffer.size()) {
    m_error = kFrameOverflow;
    return false;
  }
  m_buffer.insert(m_buffer.end(), bytes, bytes + count);
  return true;
}

// Delivers at most one message a call, so callers repeat it until kNeedMore. An error is lasting:
// after a bad frame there is no telling where the next one starts.
int NetplayFrameReader::next(NetplayMessage& out) {
  if (m_error != kFrameOk) return kError;
  if (m_buffer.size() < kFrameHeaderBytes) return kNeedMore;
  const uint8_t type = m_buffer[0];
  const uint8_t flags = m_buffer[1];
  const size_t length = size_t(m_buffer[2]) | (size_t(m_buffer[3]) << 8);
  // The header alone decides these, before the rest of the frame arrives.
  const PayloadLimits limits = netplayPayloadLimits(type);
  if (!limits.known) {
    m_error = isReservedMessageType(type) ? kFrameReservedType : kFrameUnknownType;
    return kError;
  }
  if (flags != 0) {
    m_error = kFrameBadFlags;
    return kError;
  }
  if (length < limits.minimum || length > limits.maximum) {
    m_error = kFrameBadLength;
    return kError;
  }
  // Whether a tag follows is the channel's state when this frame is parsed:
  // the bytes after the handshake's last unsigned frame are signed ones.
  const bool keyed = m_channel.keyed;
  const size_t frameBytes = kFrameHeaderBytes + length + (keyed ? kFrameTagBytes : 0);
  // Nothing has been consumed yet, so the next call reads the same header again. Waiting for the
  // whole frame also means verify sees each frame once, which its counting depends on.
  if (m_buffer.size() < frameBytes) return kNeedMore;
  const uint8_t* payload = m_buffer.data() + kFrameHeaderBytes;
  if (keyed && !m_channel.verify(m_buffer.data(), payload, length, payload + length)) {
    m_error = kFrameBadTag;
    return kError;
  }
  out.type = type;
  out.length = static_cast<uint16_t>(length);
  if (length > 0) std::memcpy(out.payload.data(), payload, length);
  // Clears what a longer earlier message may have left in out.
  std::memset(out.payload.data() + length, 0, out.payload.size() - length);
  // Erasing shifts the remaining bytes to the front and makes payload stale, so the copy has to
  // come first.
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(frameBytes));
  return kMessage;
}

// For the end of the stream, once next has returned all it can: whatever is still buffered then
// counts as a cut message, whole frames included.
void NetplayFrameReader::finish() {
  if (m_error == kFrameOk && !m_buffer.empty()) m_error = kFrameTruncated;
}

// Hands over the bytes not yet parsed and leaves the reader empty, its error state unchanged.
std::vector<uint8_t> NetplayFrameReader::takeBuffered() {
  std::vector<uint8_t> bytes;
  bytes.swap(m_buffer);
  return bytes;
}

// Leaves the channel's key and counts alone; those have their own reset.
void NetplayFrameReader::reset() {
  m_buffer.clear();
  m_error = kFrameOk;
}

}  // namespace velk::netplay
