// The game's .bft bitmap fonts: a header with the line height and the glyph
// count, a table of 72-byte glyph records (some followed by nested tables the
// host steps over), then the atlas as a 4-bit texture uploaded as PSMCT32
// pixels and its 16-entry palette. The parser is pure: every check that fails
// leaves the output untouched.

#include "overlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velk {
namespace {

uint32_t read32(const uint8_t* data, uint64_t offset) {
  uint32_t value;
  std::memcpy(&value, data + offset, 4);
  return value;
}

float readFloat(const uint8_t* data, uint64_t offset) {
  float value;
  std::memcpy(&value, data + offset, 4);
  return value;
}

struct Candidate {
  int32_t code = 0;
  float width = 0, height = 0, left = 0, top = 0, advance = 0, offset = 0;
};

constexpr uint64_t kRecordBytes = 72;
constexpr uint64_t kMaxEntries = 65'536;

}  // namespace

bool parseGameFont(const uint8_t* data, size_t size, ParsedGameFont& out) {
  if (!data || size < 8) return false;
  const uint32_t lineHeight = read32(data, 4);
  if (lineHeight < 1 || lineHeight > 256) return false;
  if (size < 36) return false;
  const uint64_t n = read32(data, 8);
  if (n > kMaxEntries) return false;
  const uint64_t entries = n + 2;
  if (28 + 76 * entries > size - 8) return false;

  // Each record is one word of the index table (skipped) and 72 bytes.
  const uint64_t records = 36 + 4 * entries;
  uint64_t cursor = 36 + 76 * entries;
  std::vector<Candidate> candidates;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t r = records + i * kRecordBytes;
    if (data[r + 68] != 0) continue;
    Candidate c;
    c.code = int32_t(read32(data, r) & 0xFFFF);
    c.width = readFloat(data, r + 4);
    c.height = readFloat(data, r + 8);
    c.left = readFloat(data, r + 12);
    c.top = readFloat(data, r + 24);
    c.advance = readFloat(data, r + 28);
    c.offset = readFloat(data, r + 32);
    candidates.push_back(c);
    if (int32_t(read32(data, r + 36)) == -1) continue;
    if (cursor > size || size - cursor < 28) return false;
    const uint64_t m = read32(data, cursor);
    if (m > kMaxEntries) return false;
    const uint64_t tableBytes = 28 + 44 * (m + 2);
    if (tableBytes > size - cursor) return false;
    cursor += tableBytes;
  }
  if (candidates.empty()) return false;

  const auto atlas = findImageTransfer(data, size, cursor);
  if (!atlas) return false;
  if (atlas->width % 64 != 0 || atlas->height % 32 != 0 || atlas->width > 1024 || atlas->height > 1024) return false;
  const auto palette = findImageTransfer(data, size, atlas->endOffset);
  if (!palette || uint64_t(palette->width) * palette->height != 16) return false;

  const uint32_t bw = atlas->width / 64;
  GsScratch scratch(uint64_t(bw) * (atlas->height / 32), bw);
  if (!scratch.writeUpload32(data, *atlas)) return false;
  const std::vector<uint32_t> colours = hostPalette(data, *palette, 16);

  ParsedGameFont font;
  font.lineHeight = int32_t(lineHeight);
  font.atlasWidth = int32_t(atlas->width * 2);
  font.atlasHeight = int32_t(atlas->height * 4);
  font.pixels.resize(size_t(font.atlasWidth) * size_t(font.atlasHeight));
  for (int32_t y = 0; y < font.atlasHeight; ++y)
    for (int32_t x = 0; x < font.atlasWidth; ++x) {
      uint8_t index = 0;
      if (!scratch.readTexel4(uint32_t(x), uint32_t(y), index)) return false;
      font.pixels[size_t(y) * size_t(font.atlasWidth) + size_t(x)] = colours[index];
    }

  // Positions are checked as doubles before they become ints: a record with a
  // huge float must not wrap into a valid-looking rectangle.
  const double aw = font.atlasWidth, ah = font.atlasHeight;
  for (const Candidate& c : candidates) {
    if (!std::isfinite(c.width) || !std::isfinite(c.height) || !std::isfinite(c.left) || !std::isfinite(c.top) ||
        !std::isfinite(c.advance) || !std::isfinite(c.offset))
      continue;
    const double x = std::round(aw * double(c.left)), y = std::round((1.0 - double(c.top)) * ah);
    const double w = std::round(double(c.width)), h = std::round(double(c.height));
    const double offset = std::round(double(c.offset));
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > aw || y + h > ah) continue;
    if (offset < INT32_MIN || offset > INT32_MAX) continue;
    if (std::any_of(font.glyphs.begin(), font.glyphs.end(), [&](const FontGlyph& g) { return g.code == c.code; }))
      continue;
    font.glyphs.push_back({c.code, int32_t(x), int32_t(y), int32_t(w), int32_t(h), int32_t(offset), c.advance});
  }
  if (font.glyphs.empty()) return false;

  // The ink rows of digits and capitals place text by its visible middle.
  font.inkTop = font.lineHeight;
  font.inkBottom = -1;
  for (const FontGlyph& g : font.glyphs) {
    const bool inked = (g.code >= '0' && g.code <= '9') || (g.code >= 'A' && g.code <= 'Z');
    if (!inked) continue;
    for (int32_t i = 0; i < g.height; ++i)
      for (int32_t x = g.x; x < g.x + g.width; ++x)
        if (font.pixels[size_t(g.y + i) * size_t(font.atlasWidth) + size_t(x)] >> 24) {
          font.inkTop = std::min(font.inkTop, i);
          font.inkBottom = std::max(font.inkBottom, i);
          break;
        }
  }
  if (font.inkBottom < font.inkTop) {
    font.inkTop = 0;
    font.inkBottom = font.lineHeight - 1;
  }
  out = std::move(font);
  return true;
}

int32_t nearestSizeIndex(const std::vector<int32_t>& sizes, float wanted) {
  int32_t best = -1;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (best < 0) {
      best = int32_t(i);
      continue;
    }
    const float d = std::fabs(float(sizes[i]) - wanted), bestD = std::fabs(float(sizes[size_t(best)]) - wanted);
    if (d < bestD || (d == bestD && sizes[i] > sizes[size_t(best)])) best = int32_t(i);
  }
  return best;
}

int32_t chooseFontFamily(bool preferFamily1, bool hasFamily1, bool hasFamily0) {
  if ((preferFamily1 || !hasFamily0) && hasFamily1) return 0;
  if (hasFamily0) return 1;
  return 2;
}

}  // namespace velk
