// The game's .pct pictures (button icons, the pad layout, key caps, the
// border band and the ribbon) decoded into host RGBA pictures, and the few
// pixel operations the icon builder repaints them with.
//
// Header: byte 0 holds log2 of the width (low nibble) and of the height (high
// nibble), byte 1 the bits per texel (4 or 8), bytes 4-5 the height and 6-7
// the width; from byte 13 the texel upload and then the palette upload.

#include "overlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velk {
namespace {

// Little-endian. Both bytes must lie inside the data, which the caller has to check first.
uint16_t read16(const uint8_t* data, size_t offset) { return uint16_t(data[offset] | (data[offset + 1] << 8)); }

uint8_t alphaOf(uint32_t pixel) { return uint8_t(pixel >> 24); }

// 16 samples per pixel, counted inside the shape; painted pixels blend
// towards the colour by that share. Transparent pixels are never touched.
template <class Inside>
void paintShape(GameTexture& picture, uint32_t colour, Inside inside) {
  // Red is in the low byte, as in the picture's own pixels. The top byte of the colour is ignored.
  const float cr = float(colour & 0xFF), cg = float((colour >> 8) & 0xFF), cb = float((colour >> 16) & 0xFF);
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t old = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
      if (alphaOf(old) == 0) continue;
      int m = 0;
      // The samples sit at eighths of a pixel: for x = 10 they are 10.125, 10.375, 10.625 and
      // 10.875.
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
          if (inside(float(x) + (float(k) + 0.5f) / 4.0f, float(y) + (float(j) + 0.5f) / 4.0f)) ++m;
      if (m == 0) continue;
      // With 4 of 16 samples inside, the share is 0.25, so a channel of 200 painted with 40
      // becomes 150 + 10 = 160.
      const float share = float(m) / 16.0f;
      setPixelRgb(picture, x, y, float(old & 0xFF) * (1 - share) + cr * share,
                  float((old >> 8) & 0xFF) * (1 - share) + cg * share,
                  float((old >> 16) & 0xFF) * (1 - share) + cb * share);
    }
}

// Distance in units of the radius: below 1 is inside the ellipse and 1 is its edge. With cx 16 and
// rx 8, a sample at 20 on the centre row gives 0.5. Both radii must be non-zero.
float ellipseDistance(float sx, float sy, float cx, float rx, float cy, float ry) {
  const float dx = (sx - cx) / rx, dy = (sy - cy) / ry;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Writes out only on success, so a caller's earlier picture survives a failed decode.
bool decodeGamePicture(const uint8_t* data, size_t size, GameTexture& out) {
  if (!data || size < 13) return false;
  const uint32_t bits = data[1];
  if (bits != 4 && bits != 8) return false;
  const uint32_t width = read16(data, 6), height = read16(data, 4);
  // The size is stored twice and both forms must agree: a first byte of 0x67 demands width 128 and
  // height 64.
  if (width != (1u << (data[0] & 15)) || height != (1u << (data[0] >> 4))) return false;
  // The upper limit bounds the memory a file can ask for; the lower one keeps the upload's width
  // and row count from becoming zero below.
  if (width > 1024 || height > 1024 || width < 2 || height < 4) return false;

  const auto texels = findImageTransfer(data, size, 13);
  if (!texels) return false;
  // The texels were uploaded as 32-bit pixels, half as wide as the picture. A 128x64 picture at 4
  // bits is 4096 bytes, which is 64x16 pixels of 4 bytes; at 8 bits it is 64x32.
  const uint32_t rows = bits == 8 ? height / 2 : height / 4;
  if (texels->width != width / 2 || texels->height != rows) return false;
  // The search starts after the texel data, so it cannot find the texel block again.
  const auto palette = findImageTransfer(data, size, texels->endOffset);
  const uint32_t entries = bits == 8 ? 256 : 16;
  if (!palette || uint64_t(palette->width) * palette->height != entries) return false;

  // Buffer width in pages of 64 pixels, rounded up; the page count below rounds rows up to 32
  // likewise. A 256x256 picture at 8 bits uploads 128x128 pixels, so 2 pages across and 4 down.
  const uint32_t bw = std::max<uint32_t>(1, (width / 2 + 63) / 64);
  GsScratch scratch((uint64_t(rows) + 31) / 32 * bw, bw);
  if (!scratch.writeUpload32(data, *texels)) return false;
  const std::vector<uint32_t> colours = hostPalette(data, *palette, entries);

  GameTexture picture;
  picture.width = int32_t(width);
  picture.height = int32_t(height);
  picture.pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t index = 0;
      // An index is at most 15 or 255 by its bit depth, so it fits the palette of 16 or 256
      // entries.
      if (!(bits == 8 ? scratch.readTexel8(x, y, index) : scratch.readTexel4(x, y, index))) return false;
      picture.pixels[size_t(y) * width + x] = colours[index];
    }
  out = std::move(picture);
  return true;
}

// The search area is clipped to the picture, and the result is in picture coordinates, not
// relative to r. An area with no visible pixel gives an empty rectangle.
PictureRect opaqueBounds(const GameTexture& picture, PictureRect r) {
  const int32_t x0 = std::max(0, r.x), x1 = std::min(r.x + r.w, picture.width);
  const int32_t y0 = std::max(0, r.y), y1 = std::min(r.y + r.h, picture.height);
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      if (alphaOf(picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)]) != 0) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  if (maxX < 0) return {};
  return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

// Unlike opaqueBounds, this does not clip: an empty rectangle or one that leaves the picture gives
// an empty picture.
GameTexture cropPicture(const GameTexture& picture, PictureRect r) {
  if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x + r.w > picture.width || r.y + r.h > picture.height)
    return {};
  GameTexture out;
  out.width = r.w;
  out.height = r.h;
  out.pixels.resize(size_t(r.w) * size_t(r.h));
  for (int32_t y = 0; y < r.h; ++y)
    std::memcpy(&out.pixels[size_t(y) * size_t(r.w)],
                &picture.pixels[size_t(r.y + y) * size_t(picture.width) + size_t(r.x)], size_t(r.w) * 4);
  return out;
}

// Keeps the pixel's alpha, so painting cannot change a shape's outline. Points outside the picture
// are ignored.
void setPixelRgb(GameTexture& picture, int32_t x, int32_t y, float r, float g, float b) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
  auto channel = [](float v) { return uint32_t(std::clamp(std::round(v), 0.0f, 255.0f)); };
  uint32_t& pixel = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
  pixel = (pixel & 0xFF00'0000u) | channel(r) | (channel(g) << 8) | (channel(b) << 16);
}

void paintRing(GameTexture& picture, uint32_t colour, float cx, float rx, float cy, float ry) {
  // The line is 1.6 pixels thick along the shorter radius and wider along the longer one. Radii 16
  // and 8 give inner 0.8, hence 3.2 and 1.6 pixels.
  const float inner = 1.0f - 1.6f / std::min(rx, ry);
  paintShape(picture, colour, [&](float sx, float sy) {
    const float d = ellipseDistance(sx, sy, cx, rx, cy, ry);
    return d >= inner && d <= 1.0f;
  });
}

// Here inner is a share of the radius, not a thickness in pixels; 0 fills the whole ellipse.
void paintRingBand(GameTexture& picture, uint32_t colour, float cx, float rx, float cy, float ry, float inner) {
  paintShape(picture, colour, [&](float sx, float sy) {
    const float d = ellipseDistance(sx, sy, cx, rx, cy, ry);
    return d >= inner && d <= 1.0f;
  });
}

// hw and hh are half sizes up to the outer edge, and the line grows inwards: with hw 10 and
// thickness 2 the side covers distances from 8 to 10. A thickness that reaches hw or hh fills the
// rectangle.
void paintSquareOutline(GameTexture& picture, uint32_t colour, float cx, float cy, float hw, float hh,
                        float thickness) {
  paintShape(picture, colour, [&](float sx, float sy) {
    const float dx = std::fabs(sx - cx), dy = std::fabs(sy - cy);
    if (dx > hw || dy > hh) return false;
    return !(dx < hw - thickness && dy < hh - thickness);
  });
}

}  // namespace velk
