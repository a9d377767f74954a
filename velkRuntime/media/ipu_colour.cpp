// The IPU's colour side: YCbCr 4:2:0 macroblocks to RGB32 or RGB16 (IDEC's
// last step and the CSC command), and PACK, which reduces RGB32 macroblocks
// to RGB16 or to four-bit indices into the CLUT that SETVQ loaded.

#include "ipu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velk::media {
namespace {

// The ordered dither of the 16-bit and indexed output, by row and column
// within the macroblock.
constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

int32_t clampByte(int32_t value) { return std::min(std::max(value, 0), 255); }

uint8_t alphaOf(const IpuState& s, int32_t r, int32_t g, int32_t b) {
  const auto below = [&](uint32_t threshold) {
    const auto t = static_cast<int32_t>(threshold);
    return r < t && g < t && b < t;
  };
  return below(s.th0) ? 0 : below(s.th1) ? 0x40 : 0x80;
}

uint8_t* growOutput(IpuState& s, size_t bytes) {
  const size_t at = s.outFifo.size();
  s.outFifo.resize(at + bytes, 0);
  return s.outFifo.data() + at;
}

// Whole bytes from the bit pointer on (the input of CSC and PACK sits on
// quadword boundaries; an odd pointer is read bit-exactly all the same).
void takeBytes(IpuState& s, uint8_t* destination, size_t count) {
  if (s.bitPointer % 8 == 0 && s.bitPointer / 8 + count <= s.inFifo.size()) {
    std::memcpy(destination, s.inFifo.data() + s.bitPointer / 8, count);
    s.bitPointer += 8 * count;
    return;
  }
  for (size_t i = 0; i < count; ++i, s.bitPointer += 8) destination[i] = static_cast<uint8_t>(s.peekBits(8));
}

// The CLUT entry nearest to a colour, its components reduced to five bits
// as the entries hold them (squared distance; the lowest index wins a tie).
uint8_t nearestClutIndex(const IpuState& s, int32_t r, int32_t g, int32_t b) {
  uint8_t best = 0;
  int32_t bestDistance = INT32_MAX;
  for (uint8_t i = 0; i < 16; ++i) {
    const uint16_t entry = s.vqClut[i];
    const int32_t dr = (r >> 3) - (entry & 0x1F);
    const int32_t dg = (g >> 3) - ((entry >> 5) & 0x1F);
    const int32_t db = (b >> 3) - ((entry >> 10) & 0x1F);
    const int32_t distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

void packMacroblock(IpuState& s, const uint8_t rgba[kIpuRgb32Bytes], bool rgb16, bool dither) {
  uint8_t* out = growOutput(s, rgb16 ? kIpuRgb16Bytes : kIpuIndx4Bytes);
  for (int pixel = 0; pixel < 256; ++pixel) {
    const int u = pixel / 16, w = pixel % 16;
    const uint8_t* p = rgba + pixel * 4;
    if (rgb16) {
      const uint16_t packed = ipuPackRgb16(p[0], p[1], p[2], p[3], u, w, dither);
      std::memcpy(out + pixel * 2, &packed, 2);
      continue;
    }
    const int d = dither ? kDither[u % 4][w % 4] : 0;
    const uint8_t index = nearestClutIndex(s, clampByte(p[0] + d), clampByte(p[1] + d), clampByte(p[2] + d));
    out[pixel / 2] |= static_cast<uint8_t>(pixel % 2 ? index << 4 : index);
  }
}

}  // namespace

uint16_t ipuPackRgb16(int32_t r, int32_t g, int32_t b, uint8_t alpha, int u, int w, bool dither) {
  if (dither) {
    const int d = kDither[u % 4][w % 4];
    r = clampByte(r + d);
    g = clampByte(g + d);
    b = clampByte(b + d);
  }
  return static_cast<uint16_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10) | (alpha != 0 ? 0x8000 : 0));
}

void ipuConvertMacroblock(IpuState& s, const uint8_t y[256], const uint8_t cb[64], const uint8_t cr[64], bool rgb16,
                          bool dither) {
  uint8_t* out = growOutput(s, rgb16 ? kIpuRgb16Bytes : kIpuRgb32Bytes);
  for (int u = 0; u < 16; ++u) {
    for (int w = 0; w < 16; ++w) {
      const int32_t luma = 149 * (y[u * 16 + w] - 16);
      const int32_t blue = cb[(u / 2) * 8 + w / 2] - 128;
      const int32_t red = cr[(u / 2) * 8 + w / 2] - 128;
      const int32_t r = clampByte((luma + 204 * red + 64) >> 7);
      const int32_t g = clampByte((luma - 50 * blue - 104 * red + 64) >> 7);
      const int32_t b = clampByte((luma + 258 * blue + 64) >> 7);
      const uint8_t alpha = alphaOf(s, r, g, b);
      if (rgb16) {
        const uint16_t packed = ipuPackRgb16(r, g, b, alpha, u, w, dither);
        std::memcpy(out + (u * 16 + w) * 2, &packed, 2);
        continue;
      }
      uint8_t* pixel = out + (u * 16 + w) * 4;
      pixel[0] = static_cast<uint8_t>(r);
      pixel[1] = static_cast<uint8_t>(g);
      pixel[2] = static_cast<uint8_t>(b);
      pixel[3] = alpha;
    }
  }
}

void ipuCscOrPack(IpuState& s, uint32_t command) {
  // MBC macroblocks from the input; past the end of the data they read zeros.
  const bool csc = (command >> 28) == static_cast<uint32_t>(IpuCommand::Csc);
  const bool ofm = (command & (1u << 27)) != 0;
  const bool dither = (command & (1u << 26)) != 0;
  const uint32_t inputBytes = csc ? kIpuRaw8Bytes : kIpuRgb32Bytes;
  uint8_t input[kIpuRgb32Bytes];
  for (uint32_t left = command & 0x7FF; left != 0; --left) {
    takeBytes(s, input, inputBytes);
    if (csc) {
      ipuConvertMacroblock(s, input, input + 256, input + 320, ofm, dither);
    } else {
      packMacroblock(s, input, ofm, dither);
    }
  }
}

}  // namespace velk::media
