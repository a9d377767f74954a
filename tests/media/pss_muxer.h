// A small program-stream muxer for the tests: pack headers (MPEG-2 and
// MPEG-1), system packets and PES packets with their timestamps, written from
// the MPEG systems layout.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pss_muxer {

using Bytes = std::vector<uint8_t>;

// A timestamp as MPEG systems code it: 4-bit prefix, then 3 + 15 + 15 bits,
// each group followed by a marker bit.
inline void putTimestamp(Bytes& out, unsigned prefix, int64_t ts) {
  out.push_back(static_cast<uint8_t>((prefix << 4) | ((ts >> 29) & 0x0E) | 1));
  out.push_back(static_cast<uint8_t>(ts >> 22));
  out.push_back(static_cast<uint8_t>(((ts >> 14) & 0xFE) | 1));
  out.push_back(static_cast<uint8_t>(ts >> 7));
  out.push_back(static_cast<uint8_t>(((ts << 1) & 0xFE) | 1));
}

inline void putStartCode(Bytes& out, uint8_t id) { out.insert(out.end(), {0, 0, 1, id}); }

inline void putLength(Bytes& out, size_t length) {
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
}

// MPEG-2 pack header with `stuffing` stuffing bytes.
inline Bytes mpeg2Pack(unsigned stuffing) {
  Bytes out;
  putStartCode(out, 0xBA);
  out.insert(out.end(), {0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, static_cast<uint8_t>(0xF8 | stuffing)});
  out.insert(out.end(), stuffing, 0xFF);
  return out;
}

inline Bytes mpeg1Pack() {
  Bytes out;
  putStartCode(out, 0xBA);
  out.insert(out.end(), {0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91});
  return out;
}

inline Bytes systemPacket(uint8_t id, size_t length) {
  Bytes out;
  putStartCode(out, id);
  putLength(out, length);
  out.insert(out.end(), length, 0xAA);
  return out;
}

// MPEG-2 PES: flags 10 (PTS) or 11 (PTS and DTS), `extra` stuffing bytes in
// the header; a declared length of 0 when `unbounded`.
inline Bytes mpeg2Pes(uint8_t id, const Bytes& payload, int64_t pts, int64_t dts, bool unbounded = false,
               unsigned extra = 0) {
  Bytes header;
  const bool hasPts = pts >= 0;
  const bool hasDts = dts >= 0;
  header.push_back(0x81);
  header.push_back(static_cast<uint8_t>(hasDts ? 0xC0 : hasPts ? 0x80 : 0x00));
  header.push_back(static_cast<uint8_t>((hasPts ? 5 : 0) + (hasDts ? 5 : 0) + extra));
  if (hasPts) putTimestamp(header, hasDts ? 3 : 2, pts);
  if (hasDts) putTimestamp(header, 1, dts);
  header.insert(header.end(), extra, 0xFF);
  Bytes out;
  putStartCode(out, id);
  putLength(out, unbounded ? 0 : header.size() + payload.size());
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Bytes payloadOf(size_t size, uint8_t seed) {
  Bytes out(size);
  // No 00 00 01 can appear: every byte is odd.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((seed + i * 2) | 1);
  return out;
}

}  // namespace pss_muxer
