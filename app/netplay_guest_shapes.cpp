// The guest screens' own drawing beyond rectangles: the filled shapes of the
// game's menus (chevrons, the value boxes with pointed caps) as coverage
// masks, and the fallback font, DejaVu Sans from the system's fonts (the
// same face the options window uses), rasterised once at 40 pixels.

#include "netplay_guest_window.h"

#include "options/window/options_window.h"
#include "present/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

// The rasteriser is compiled here, private to this file, without our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wuseless-cast"  // g++ only
#endif
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace velk {
namespace {

constexpr int kSamples = 4;  // per pixel side: 16 coverage samples

// Inside a convex polygon of either winding (on an edge counts).
bool insideConvex(const ShapePolygon& polygon, float x, float y) {
  bool positive = false, negative = false;
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    const ShapePoint& a = polygon[i];
    const ShapePoint& b = polygon[(i + 1) % n];
    const float cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    positive = positive || cross > 0;
    negative = negative || cross < 0;
    if (positive && negative) return false;
  }
  return n >= 3;
}

}  // namespace

GameTexture shapeMask(const std::vector<ShapePolygon>& polygons, int width, int height) {
  GameTexture mask;
  if (width <= 0 || height <= 0) return mask;
  mask.width = width;
  mask.height = height;
  mask.pixels.assign(size_t(width) * height, 0x00FFFFFFu);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const float px = x + (sx + 0.5f) / kSamples, py = y + (sy + 0.5f) / kSamples;
          covered += std::any_of(polygons.begin(), polygons.end(),
                                 [&](const ShapePolygon& polygon) { return insideConvex(polygon, px, py); });
        }
      const uint32_t alpha = uint32_t(covered * 255 / (kSamples * kSamples));
      mask.pixels[size_t(y) * width + x] = 0x00FFFFFFu | alpha << 24;
    }
  }
  return mask;
}

struct GuestShapes::Masks {
  std::map<std::string, OverlayTexture> textures;
};

GuestShapes::GuestShapes() = default;
GuestShapes::~GuestShapes() = default;

void GuestShapes::fill(const std::vector<ShapePolygon>& polygons, HostOverlayColor colour) {
  if (polygons.empty() || colour.a == 0) return;
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  for (const ShapePolygon& polygon : polygons)
    for (const ShapePoint& p : polygon) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  const float x0 = std::floor(left), y0 = std::floor(top);
  const int width = int(std::ceil(right) - x0), height = int(std::ceil(bottom) - y0);
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return;
  // The mask is made once per shape and position within its pixel (to a
  // quarter pixel): the same screen asks for the same few every frame.
  std::vector<ShapePolygon> local = polygons;
  std::string key;
  for (ShapePolygon& polygon : local) {
    for (ShapePoint& p : polygon) {
      p.x = std::round((p.x - x0) * 4) / 4;
      p.y = std::round((p.y - y0) * 4) / 4;
      key += std::to_string(int(p.x * 4)) + "," + std::to_string(int(p.y * 4)) + " ";
    }
    key += "|";
  }
  if (!m_masks) m_masks = std::make_unique<Masks>();
  if (m_masks->textures.size() > 256) m_masks->textures.clear();  // a window resized again and again
  auto found = m_masks->textures.find(key);
  if (found == m_masks->textures.end())
    found = m_masks->textures.emplace(key, makeOverlayTexture(shapeMask(local, width, height), false)).first;
  if (!found->second.loaded()) return;
  drawOverlayTexture(*found->second.texture, {0, 0, float(width), float(height)},
                     {x0, y0, float(width), float(height)}, colour);
}

void GuestShapes::release() { m_masks.reset(); }

// --- the fallback font ---------------------------------------------------------

namespace {

// The code points the screens draw: ASCII, then the Spanish letters and
// signs of their texts.
std::vector<int32_t> fallbackCodePoints() {
  std::vector<int32_t> codes;
  for (int32_t c = 32; c <= 126; ++c) codes.push_back(c);
  for (int32_t c : {0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xFC, 0xF1, 0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDC, 0xD1, 0xBF, 0xA1,
                    0xAB, 0xBB, 0xB7})
    codes.push_back(c);
  return codes;
}

}  // namespace

std::optional<HostFont> rasteriseFallbackFont(const std::vector<uint8_t>& file, int pixelSize) {
  stbtt_fontinfo info;
  if (file.empty() || pixelSize <= 0 || !stbtt_InitFont(&info, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0)))
    return std::nullopt;
  const float scale = stbtt_ScaleForPixelHeight(&info, float(pixelSize));
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  const int baseline = int(std::lround(ascent * scale));
  // Rows of glyphs one pixel apart on an atlas 512 pixels wide.
  constexpr int kAtlasWidth = 512;
  struct Placed {
    HostFontGlyph glyph;
    std::vector<uint8_t> coverage;
  };
  std::vector<Placed> placed;
  int penX = 1, penY = 1, rowHeight = 0;
  for (const int32_t code : fallbackCodePoints()) {
    const int index = stbtt_FindGlyphIndex(&info, code);
    if (index == 0 && code != ' ') continue;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, index, scale, scale, &x0, &y0, &x1, &y1);
    const int w = std::max(x1 - x0, 0), h = std::max(y1 - y0, 0);
    Placed glyph;
    glyph.glyph.code = code;
    glyph.glyph.offsetX = x0;
    glyph.glyph.offsetY = baseline + y0;
    glyph.glyph.advance = std::max(1, int(std::lround(advance * scale)));
    if (w > 0 && h > 0) {
      if (penX + w + 1 > kAtlasWidth) penX = 1, penY += rowHeight + 1, rowHeight = 0;
      glyph.coverage.assign(size_t(w) * h, 0);
      stbtt_MakeGlyphBitmap(&info, glyph.coverage.data(), w, h, w, scale, scale, index);
      glyph.glyph.rect = {float(penX), float(penY), float(w), float(h)};
      penX += w + 1;
      rowHeight = std::max(rowHeight, h);
    } else {
      // A blank: no texels, its advance only.
      glyph.glyph.rect = {0, 0, 0, 0};
    }
    placed.push_back(std::move(glyph));
  }
  if (placed.empty()) return std::nullopt;
  const int atlasHeight = penY + rowHeight + 1;
  std::vector<uint32_t> pixels(size_t(kAtlasWidth) * atlasHeight, 0x00FFFFFFu);
  HostFont font;
  font.baseSize = pixelSize;
  for (const Placed& glyph : placed) {
    const host::Rect& r = glyph.glyph.rect;
    for (int y = 0; y < int(r.height); ++y)
      for (int x = 0; x < int(r.width); ++x)
        pixels[size_t(r.y + y) * kAtlasWidth + size_t(r.x + x)] =
            0x00FFFFFFu | uint32_t(glyph.coverage[size_t(y) * size_t(r.width) + x]) << 24;
    font.glyphs.push_back(glyph.glyph);
  }
  std::string error;
  font.texture = host::Texture::create(kAtlasWidth, atlasHeight, pixels.data(), host::TextureFilter::Linear, error);
  if (!font.texture) return std::nullopt;
  return font;
}

std::filesystem::path fallbackFontPath() { return menuFontPath("DejaVuSans.ttf"); }

}  // namespace velk
