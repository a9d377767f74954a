// The stream and pad payloads as the host writes them, and the small shared
// messages: pad, ping and picture timing. Integers little-endian, written a
// byte at a time.

#include "netplay/netplay.h"
#include "netplay/wire_bytes.h"

#include <algorithm>
#include <cstring>

namespace velk::netplay {

using detail::get16;
using detail::get32;
using detail::put16;
using detail::put32;

// Codec 0, the value of a configuration not filled in yet, and any other unlisted number give "?",
// so the result can be printed without a null check.
const char* audioCodecName(int codec) { return codec == kAudioOpus ? "opus" : codec == kAudioPcm ? "pcm" : "?"; }
const char* videoCodecName(int codec) { return codec == kVideoH264 ? "h264" : codec == kVideoMjpeg ? "mjpeg" : "?"; }

std::vector<uint8_t> encodeAudioConfig(const NetplayAudioConfig& config) {
  std::vector<uint8_t> bytes(kConfigPayloadBytes, 0);
  bytes[0] = config.codec;
  bytes[1] = config.channels;
  put16(&bytes[2], config.samplesPerChannel);
  put32(&bytes[4], config.sampleRate);
  put32(&bytes[8], config.kbps);
  put32(&bytes[12], config.sequence);
  return bytes;
}

std::vector<uint8_t> encodeVideoConfig(const NetplayVideoConfig& config) {
  std::vector<uint8_t> bytes(kConfigPayloadBytes, 0);
  bytes[0] = config.codec;
  // The reserved byte goes out as 0 whatever config.reserved holds.
  bytes[1] = 0;
  put16(&bytes[2], config.width);
  put16(&bytes[4], config.height);
  put16(&bytes[6], config.picturesPerSecond);
  put32(&bytes[8], config.kbps);
  put32(&bytes[12], config.sequence);
  return bytes;
}

std::vector<uint8_t> encodeAudioPacket(uint32_t packetNumber, uint32_t captureTime, const uint8_t* data, size_t length,
                                       uint32_t streamSequence) {
  // Refusal is an empty vector, so a caller has to test for it before queuing the result. The null
  // check also keeps memcpy from reading through a missing pointer.
  if (length == 0 || length > kMaxAudioDataBytes || data == nullptr) return {};
  std::vector<uint8_t> bytes(kAudioPacketHeaderBytes + length, 0);
  // Only the low 16 bits of the stream's sequence fit here: sequence 70000 travels as 4464.
  put16(&bytes[0], streamSequence & 0xFFFF);
  put16(&bytes[2], 0);
  put32(&bytes[4], packetNumber);
  put32(&bytes[8], captureTime);
  std::memcpy(&bytes[kAudioPacketHeaderBytes], data, length);
  return bytes;
}

std::vector<uint8_t> encodeVideoChunk(const NetplayVideoChunkHeader& header) {
  std::vector<uint8_t> bytes(kVideoChunkHeaderBytes, 0);
  put16(&bytes[0], header.streamSequence);
  put16(&bytes[2], header.index);
  put16(&bytes[4], header.count);
  bytes[6] = header.flags;
  bytes[7] = header.reserved;
  put32(&bytes[8], header.pictureNumber);
  put32(&bytes[12], header.pictureSize);
  put32(&bytes[16], header.hostTime);
  put16(&bytes[20], header.encodeMs);
  put16(&bytes[22], header.latencyMs);
  return bytes;
}

// Reads 24 bytes with no length to check against, so the caller must have made sure they are
// there.
NetplayVideoChunkHeader decodeVideoChunkHeader(const uint8_t* bytes) {
  NetplayVideoChunkHeader header;
  header.streamSequence = get16(bytes + 0);
  header.index = get16(bytes + 2);
  header.count = get16(bytes + 4);
  header.flags = bytes[6];
  header.reserved = bytes[7];
  header.pictureNumber = get32(bytes + 8);
  header.pictureSize = get32(bytes + 12);
  header.hostTime = get32(bytes + 16);
  header.encodeMs = get16(bytes + 20);
  header.latencyMs = get16(bytes + 22);
  return header;
}

std::vector<std::vector<uint8_t>> splitVideoChunks(const NetplayVideoPicture& picture, uint32_t streamSequence) {
  const size_t size = picture.data.size();
  // Besides refusing oversized pictures, this bound keeps the chunk count at 64 or less, so the
  // 16-bit count and index below cannot overflow.
  if (size == 0 || size > kMaxPictureBytes) return {};
  NetplayVideoChunkHeader header;
  header.streamSequence = uint16_t(streamSequence);
  // Rounds up, so a partly filled last chunk is counted: 40000 bytes give 56383 / 16384 = 3
  // chunks, carrying 16384, 16384 and 7232 bytes.
  header.count = uint16_t((size + kVideoChunkDataBytes - 1) / kVideoChunkDataBytes);
  header.flags = picture.keyframe ? 1 : 0;
  header.pictureNumber = picture.number;
  header.pictureSize = uint32_t(size);
  header.hostTime = picture.hostTime;
  header.encodeMs = picture.encodeMs;
  header.latencyMs = picture.latencyMs;
  std::vector<std::vector<uint8_t>> chunks;
  chunks.reserve(header.count);
  for (uint16_t i = 0; i < header.count; ++i) {
    // The index is the one header field that differs between chunks; the rest repeats in each of
    // them.
    header.index = i;
    std::vector<uint8_t> chunk = encodeVideoChunk(header);
    const size_t begin = size_t(i) * kVideoChunkDataBytes;
    // A full chunk comes to 24 + 16384 = 16408 bytes, exactly kMaxPayloadBytes, so raising either
    // size means raising the frame limit too.
    const size_t take = std::min(kVideoChunkDataBytes, size - begin);
    chunk.insert(chunk.end(), picture.data.begin() + long(begin), picture.data.begin() + long(begin + take));
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::vector<uint8_t> encodePadMessage(uint32_t sequence, const NetplayPadRecord& record) {
  std::vector<uint8_t> bytes(kPadPayloadBytes, 0);
  put32(&bytes[0], sequence);
  put16(&bytes[4], record.buttons);
  bytes[6] = record.rightX;
  bytes[7] = record.rightY;
  bytes[8] = record.leftX;
  bytes[9] = record.leftY;
  // The pressures fill bytes 10 to 21, the end of the 22-byte payload; decodePadMessage reads the
  // same offsets.
  std::copy(record.pressures.begin(), record.pressures.end(), bytes.begin() + 10);
  return bytes;
}

bool decodePadMessage(const uint8_t* payload, size_t length, uint32_t& sequence, NetplayPadRecord& record) {
  // Checked before anything is written, so a refused message leaves sequence and record as they
  // were.
  if (length != kPadPayloadBytes) return false;
  sequence = get32(payload);
  record.buttons = get16(payload + 4);
  record.rightX = payload[6];
  record.rightY = payload[7];
  record.leftX = payload[8];
  record.leftY = payload[9];
  std::copy(payload + 10, payload + 22, record.pressures.begin());
  return true;
}

NetplayPadRecord padRecordFromReport(const velk::input::PadReport& report) {
  NetplayPadRecord record;
  // The report clears a bit for a pressed button and the record sets it: bytes 0xFE, 0xFF read as
  // 0xFFFE and become 0x0001. The cast drops the upper bits that the inversion sets in the
  // promoted int.
  record.buttons = uint16_t(~(report[2] | report[3] << 8));
  record.rightX = report[4];
  record.rightY = report[5];
  record.leftX = report[6];
  record.leftY = report[7];
  for (size_t k = 0; k < 12; ++k)
    record.pressures[k] = (record.buttons & velk::input::kPressureOrder[k]) ? report[8 + k] : 0;
  return record;
}

std::vector<uint8_t> encodePing(uint32_t number, uint32_t timeMs) {
  std::vector<uint8_t> bytes(kPingPayloadBytes, 0);
  put32(&bytes[0], number);
  put32(&bytes[4], timeMs);
  return bytes;
}

bool pongRoundTrip(const uint8_t* payload, size_t length, uint32_t lastSent, uint32_t nowMs, uint32_t& roundTripMs) {
  // A lastSent of 0 stands for no PING sent yet, so real PING numbers must start above 0. The
  // length test comes first because get32 reads the payload.
  if (length != kPingPayloadBytes || lastSent == 0 || get32(payload) != lastSent) return false;
  // Unsigned subtraction stays right when the 32-bit clock wraps: sent at 0xFFFFFFF0 and answered
  // at 0x10 gives 32 ms.
  roundTripMs = nowMs - get32(payload + 4);
  return true;
}

std::vector<uint8_t> encodeVideoTiming(uint32_t pictureNumber, uint32_t hostTime, uint32_t holdMs) {
  std::vector<uint8_t> bytes(kVideoTimingPayloadBytes, 0);
  put32(&bytes[0], pictureNumber);
  put32(&bytes[4], hostTime);
  put32(&bytes[8], holdMs);
  return bytes;
}

bool videoTimingLatency(const uint8_t* payload, size_t length, uint32_t hostNowMs, uint32_t roundTripMs,
                        uint16_t& estimateMs) {
  if (length != kVideoTimingPayloadBytes) return false;
  const uint32_t sinceHanded = hostNowMs - get32(payload + 4);  // wraps with the 32-bit clock
  // Signed 64-bit arithmetic lets the result go below zero instead of wrapping to a huge value.
  // With 120 ms since the host time, a hold of 30 and a round trip of 40, the estimate is 120 - 30
  // - 20 = 70 ms.
  const int64_t estimate = int64_t(sinceHanded) - int64_t(get32(payload + 8)) - int64_t(roundTripMs / 2);
  // The upper limit also keeps the value within 16 bits for the cast below; on refusal estimateMs
  // keeps its previous value.
  if (estimate < 0 || estimate > 59999) return false;
  estimateMs = uint16_t(estimate);
  return true;
}

}  // namespace velk::netplay
