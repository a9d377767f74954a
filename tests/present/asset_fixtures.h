#pragma once
// Writers of small game-asset files in the formats the game uses: GS upload
// blocks, .pct pictures and .bft fonts. Texels are laid into GS memory with
// the GS device's own swizzle tables and read back as the PSMCT32 words the
// game uploads, so the writer and the parser share no addressing code.

#include <core/float_bits.h>
#include <gs/raster/gs_swizzle.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velk::fixtures {

using Bytes = std::vector<uint8_t>;

inline void put64(Bytes& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
inline void put32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
inline void putFloat(Bytes& out, float value) { put32(out, asBits(value)); }

// TRXREG, TRXDIR, an IMAGE GIFtag and the words. `nloop` 0: the words' own.
inline void putUpload(Bytes& out, uint32_t width, uint32_t height, const std::vector<uint32_t>& words,
                      uint64_t nloop = 0) {
  put64(out, uint64_t(width) | (uint64_t(height) << 32));
  put64(out, 0x52);
  put64(out, 0);
  put64(out, 0x53);
  if (nloop == 0) nloop = words.size() * 4 / 16;
  put64(out, nloop | (uint64_t(2) << 58));
  put64(out, 0);
  for (uint32_t w : words) put32(out, w);
}

inline const GsSwizzleTables& tables() {
  buildSwizzleTables();
  return gsSwizzleTables;
}

// The PSMCT32 upload (w32 x h32 words) that leaves `texels` (width x
// height, 4 or 8 bits) in GS memory at block 0, buffer width `bw` pages.
inline std::vector<uint32_t> uploadForTexels(const std::vector<uint8_t>& texels, uint32_t width, uint32_t height,
                                             uint32_t bits, uint32_t w32, uint32_t h32, uint32_t bw) {
  std::vector<uint8_t> vram(4u << 20);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t t = texels[size_t(y) * width + x];
      if (bits == 8)
        writeSwizzled8(tables().t8, vram.data(), 0, bw * 2, x, y, t);
      else
        writeSwizzled4(tables().t4, vram.data(), 0, bw * 2, x, y, t);
    }
  std::vector<uint32_t> words(size_t(w32) * h32);
  for (uint32_t y = 0; y < h32; ++y)
    for (uint32_t x = 0; x < w32; ++x)
      words[size_t(y) * w32 + x] = readSwizzled32(tables().ct32, vram.data(), 0, bw, x, y, nullptr);
  return words;
}

// The texel the GS reads at (x, y) after `words` were uploaded as PSMCT32.
inline uint8_t texelAfterUpload(const std::vector<uint32_t>& words, uint32_t w32, uint32_t h32, uint32_t bits,
                                uint32_t bw, uint32_t x, uint32_t y) {
  std::vector<uint8_t> vram(4u << 20);
  for (uint32_t row = 0; row < h32; ++row)
    for (uint32_t col = 0; col < w32; ++col)
      writeSwizzled32(tables().ct32, vram.data(), 0, bw, col, row, words[size_t(row) * w32 + col]);
  return uint8_t(bits == 8 ? readSwizzled8(tables().t8, vram.data(), 0, bw * 2, x, y, nullptr)
                           : readSwizzled4(tables().t4, vram.data(), 0, bw * 2, x, y, nullptr));
}

inline uint32_t log2of(uint32_t v) {
  uint32_t n = 0;
  while ((1u << n) < v) ++n;
  return n;
}

// GS palette words (R, G, B, alpha 0..0x80) in host index order; a 256-entry
// palette is stored with bits 3 and 4 of the index exchanged.
inline std::vector<uint32_t> storedPalette(const std::vector<uint32_t>& palette) {
  if (palette.size() != 256) return palette;
  std::vector<uint32_t> stored(256);
  for (uint32_t i = 0; i < 256; ++i) stored[(i & ~0x18u) | ((i & 8) << 1) | ((i & 16) >> 1)] = palette[i];
  return stored;
}

// A .pct picture of `texels` (indices into `palette`).
inline Bytes picture(uint32_t width, uint32_t height, uint32_t bits, const std::vector<uint8_t>& texels,
                     const std::vector<uint32_t>& palette) {
  Bytes out(13, 0);
  out[0] = uint8_t(log2of(width) | (log2of(height) << 4));
  out[1] = uint8_t(bits);
  out[4] = uint8_t(height), out[5] = uint8_t(height >> 8);
  out[6] = uint8_t(width), out[7] = uint8_t(width >> 8);
  const uint32_t w32 = width / 2, h32 = bits == 8 ? height / 2 : height / 4;
  const uint32_t bw = std::max<uint32_t>(1, (w32 + 63) / 64);
  putUpload(out, w32, h32, uploadForTexels(texels, width, height, bits, w32, h32, bw));
  const uint32_t pw = palette.size() == 256 ? 16 : 8, ph = palette.size() == 256 ? 16 : 2;
  putUpload(out, pw, ph, storedPalette(palette));
  return out;
}

struct GlyphSpec {
  uint32_t code = 0;
  float width = 0, height = 0, left = 0, top = 0, advance = 0, offset = 0;
  bool ignored = false;
  bool nested = false;  // a nested table follows (two elements)
};

// A .bft font: the glyph records and an atlas of `atlasWidth` x
// `atlasHeight` 4-bit texels (w32 = width / 2, h32 = height / 4).
inline Bytes font(uint32_t lineHeight, const std::vector<GlyphSpec>& glyphs, uint32_t atlasWidth,
                  uint32_t atlasHeight, const std::vector<uint8_t>& texels, const std::vector<uint32_t>& palette) {
  Bytes out;
  const uint32_t n = uint32_t(glyphs.size()) - 2;  // the table holds N + 2 entries
  put32(out, 0);
  put32(out, lineHeight);
  put32(out, n);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (size_t i = 0; i < glyphs.size(); ++i) put32(out, uint32_t(i));
  for (const GlyphSpec& g : glyphs) {
    const size_t start = out.size();
    put32(out, g.code);
    putFloat(out, g.width);
    putFloat(out, g.height);
    putFloat(out, g.left);
    put64(out, 0);
    putFloat(out, g.top);
    putFloat(out, g.advance);
    putFloat(out, g.offset);
    put32(out, g.nested ? 0 : 0xFFFF'FFFFu);
    out.resize(start + 72, 0);
    out[start + 68] = g.ignored ? 1 : 0;
  }
  for (const GlyphSpec& g : glyphs)
    if (g.nested && !g.ignored) {
      put32(out, 0);  // M = 0: two elements
      out.resize(out.size() + 24 + 44 * 2, 0);
    }
  const uint32_t w32 = atlasWidth / 2, h32 = atlasHeight / 4, bw = w32 / 64;
  putUpload(out, w32, h32, uploadForTexels(texels, atlasWidth, atlasHeight, 4, w32, h32, bw));
  putUpload(out, 8, 2, palette);
  return out;
}

}  // namespace velk::fixtures
