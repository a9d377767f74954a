// The QOI picture format for captures: a 14-byte header ("qoif", width and
// height big-endian, 4 channels, sRGB), the pixels as a stream of one- to
// five-byte operations against the previous pixel and a 64-entry table of
// recent colours, and the 8-byte end marker (seven zeros and a one).

#include "present.h"

namespace velk {
namespace {

constexpr uint8_t kOpIndex = 0x00, kOpDiff = 0x40, kOpLuma = 0x80, kOpRun = 0xC0, kOpRgb = 0xFE, kOpRgba = 0xFF;

struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Pixel&) const = default;
  unsigned slot() const { return (r * 3u + g * 5u + b * 7u + a * 11u) % 64u; }
};

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

std::vector<uint8_t> encodeQoi(uint32_t width, uint32_t height, const uint8_t* rgba) {
  std::vector<uint8_t> out{'q', 'o', 'i', 'f'};
  const size_t pixels = size_t(width) * height;
  out.reserve(14 + pixels * 5 + 8);
  putBigEndian(out, width);
  putBigEndian(out, height);
  out.push_back(4);  // RGBA
  out.push_back(0);  // sRGB with linear alpha
  Pixel table[64] = {};
  for (Pixel& entry : table) entry.a = 0;  // the table starts all zero
  Pixel previous;
  unsigned run = 0;
  for (size_t n = 0; n < pixels; ++n) {
    const uint8_t* p = rgba + n * 4;
    const Pixel pixel{p[0], p[1], p[2], p[3]};
    if (pixel == previous) {
      if (++run == 62 || n + 1 == pixels) {
        out.push_back(static_cast<uint8_t>(kOpRun | (run - 1)));
        run = 0;
      }
      continue;
    }
    if (run) {
      out.push_back(static_cast<uint8_t>(kOpRun | (run - 1)));
      run = 0;
    }
    const unsigned slot = pixel.slot();
    if (table[slot] == pixel) {
      out.push_back(static_cast<uint8_t>(kOpIndex | slot));
    } else {
      table[slot] = pixel;
      if (pixel.a == previous.a) {
        const int dr = static_cast<int8_t>(pixel.r - previous.r), dg = static_cast<int8_t>(pixel.g - previous.g),
                  db = static_cast<int8_t>(pixel.b - previous.b);
        const int drg = dr - dg, dbg = db - dg;
        if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
          out.push_back(static_cast<uint8_t>(kOpDiff | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
        } else if (dg >= -32 && dg <= 31 && drg >= -8 && drg <= 7 && dbg >= -8 && dbg <= 7) {
          out.push_back(static_cast<uint8_t>(kOpLuma | (dg + 32)));
          out.push_back(static_cast<uint8_t>((drg + 8) << 4 | (dbg + 8)));
        } else {
          out.insert(out.end(), {kOpRgb, pixel.r, pixel.g, pixel.b});
        }
      } else {
        out.insert(out.end(), {kOpRgba, pixel.r, pixel.g, pixel.b, pixel.a});
      }
    }
    previous = pixel;
  }
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return out;
}

}  // namespace velk
