// VAG samples: a 48-byte header (big-endian fields: magic "VAGp" at 0, data
// size at 12, sample rate at 16) followed by 16-byte PS-ADPCM frames of 28
// mono samples. The flags byte of a frame never stops decoding: loop and end
// markers inside the data decode as ordinary frames.

#include "media.h"

#include <algorithm>

namespace velk::media {
namespace {

constexpr int32_t kVagFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

uint32_t be32(const uint8_t* in) { return (uint32_t{in[0]} << 24) | (in[1] << 16) | (in[2] << 8) | in[3]; }

}  // namespace

bool decodeVag(const uint8_t* data, size_t size, std::vector<int16_t>& samples, uint32_t& rate) {
  if (!data || size < 48) return false;
  const uint32_t magic = be32(data);
  if (magic != 0x5641'4770u && magic != 0x7047'4156u) return false;  // "VAGp", "pGAV"
  rate = be32(data + 16);
  if (rate == 0) rate = 44'100;
  const uint64_t frames = (uint64_t{be32(data + 12)} + 15) / 16;
  const uint64_t whole = (size - 48) / 16;
  samples.clear();
  // The header's promise, bounded by what the buffer holds.
  samples.reserve(static_cast<size_t>(std::min(frames, whole)) * 28);
  int32_t s1 = 0, s2 = 0;
  for (uint64_t i = 0; i < frames && i < whole; ++i) {
    const uint8_t* frame = data + 48 + 16 * i;
    int32_t shift = frame[0] & 0xF;
    if (shift > 12) shift = 9;
    const int filter = (frame[0] & 0x70) <= 0x40 ? (frame[0] >> 4) & 7 : 0;
    const int32_t k1 = kVagFilters[filter][0], k2 = kVagFilters[filter][1];
    for (int n = 0; n < 28; ++n) {
      const uint8_t byte = frame[2 + n / 2];
      const int32_t nibble = (n & 1) ? byte >> 4 : byte & 0xF;
      int32_t x = ((nibble ^ 8) - 8) * (1 << (12 - shift));
      if (filter != 0) x += (k1 * s1 + k2 * s2 + 32) / 64;
      x = std::clamp(x, -32768, 32767);
      samples.push_back(static_cast<int16_t>(x));
      s2 = s1;
      s1 = x;
    }
  }
  return true;
}

}  // namespace velk::media
