// Text over the picture: the choice of a game font for a size, measuring and
// drawing with a font (stretched with the picture's aspect like the game's
// own text), and the upper-casing the game's fonts need, since they hold
// capitals only. Main thread only.

#include "present.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

host::Rect pictureNow() {
  const host::Size size = overlayTargetSize();
  return pictureRect(size.width, size.height);
}

struct LoadedSizes {
  std::vector<GameFont*> fonts;
  std::vector<int32_t> sizes;
};

LoadedSizes loadedFamily(uint8_t family) {
  LoadedSizes out;
  for (GameFont& font : gameFontList())
    if (font.loaded && font.family == family) {
      out.fonts.push_back(&font);
      out.sizes.push_back(font.pixelSize);
    }
  return out;
}

}  // namespace

HostOverlayColor colorWithAlpha(HostOverlayColor colour, float opacity) {
  colour.a = uint8_t(nearestInt(double(colour.a) * std::clamp(double(opacity), 0.0, 1.0)));
  return colour;
}

int32_t nearestInt(double value) { return int32_t(std::round(value)); }

float inkCentre(const GameFont& font) {
  if (font.pixelSize <= 0) return 0.5f;
  return float(font.inkTop + font.inkBottom + 1) / 2.0f / float(font.pixelSize);
}

int32_t decodeUtf8(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  length = 1;
  if (b0 < 0x80) return b0;
  size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (need == 0 || i + need > text.size()) return '?';
  int32_t code = b0 & (0x3F >> (need - 1));
  for (size_t k = 1; k < need; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return '?';
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  length = need;
  return code;
}

GameFont* findGameFont(float size) {
  refreshGameFonts();
  const LoadedSizes euro = loadedFamily(0);
  const int32_t index = nearestSizeIndex(euro.sizes, size);
  return index < 0 ? nullptr : euro.fonts[size_t(index)];
}

bool hasGameFont() { return findGameFont(15) != nullptr; }

GameFontView overlayFont(float size, int32_t* choice) {
  refreshGameFonts();
  const LoadedSizes fruit = loadedFamily(1), euro = loadedFamily(0);
  const int32_t family = chooseFontFamily(raceCameraRecentlyDrawn(), !fruit.fonts.empty(), !euro.fonts.empty());
  if (choice) *choice = family;
  if (family == 2) return {&builtinFont(), 0.1f, 1.0f};
  const LoadedSizes& chosen = family == 0 ? fruit : euro;
  return {&chosen.fonts[size_t(nearestSizeIndex(chosen.sizes, size))]->font, 0.0f, 1.0f};
}

TextSize measureFontText(const GameFontView& view, std::string_view text, float size) {
  if (!view.font || view.font->baseSize <= 0 || text.empty()) return {};
  const float scale = size / float(view.font->baseSize);
  auto advanceOf = [&](const HostFontGlyph& g) { return g.advance != 0 ? float(g.advance) : g.rect.width + float(g.offsetX); };
  if (view.stretch != 1.0f) {
    float width = 0;
    for (size_t i = 0; i < text.size();) {
      size_t length = 1;
      const int32_t code = decodeUtf8(text, i, length);
      if (const HostFontGlyph* g = view.font->glyph(code)) width += advanceOf(*g) * scale * view.stretch;
      i += std::max<size_t>(length, 1);
    }
    return {width, 0};
  }
  // Lines apart at line feeds, glyphs apart by the spacing.
  float widest = 0, line = 0;
  int glyphs = 0, lines = 1;
  const float spacing = size * view.spacing;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const int32_t code = decodeUtf8(text, i, length);
    i += std::max<size_t>(length, 1);
    if (code == '\n') {
      widest = std::max(widest, line + spacing * float(std::max(glyphs - 1, 0)));
      line = 0, glyphs = 0, ++lines;
      continue;
    }
    if (const HostFontGlyph* g = view.font->glyph(code)) line += advanceOf(*g) * scale;
    ++glyphs;
  }
  widest = std::max(widest, line + spacing * float(std::max(glyphs - 1, 0)));
  return {widest, size * float(lines)};
}

void drawFontText(const GameFontView& view, std::string_view text, float x, float y, float size,
                  HostOverlayColor colour) {
  if (!view.font || !view.font->texture || view.font->baseSize <= 0 || colour.a == 0) return;
  const HostFont& font = *view.font;
  const float sy = size / float(font.baseSize), sx = sy * view.stretch;
  const bool stretched = view.stretch != 1.0f;
  const float spacing = stretched ? 0.0f : size * view.spacing;
  float pen = x, top = y;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const int32_t code = decodeUtf8(text, i, length);
    i += std::max<size_t>(length, 1);
    if (code == '\n' && !stretched) {
      pen = x;
      top += size;
      continue;
    }
    const HostFontGlyph* g = font.glyph(code);
    if (!g) continue;
    if (code != ' ')
      drawOverlayTexture(*font.texture, g->rect,
                         {pen + float(g->offsetX) * sx, top + float(g->offsetY) * sy, g->rect.width * sx,
                          g->rect.height * sy},
                         colour);
    pen += (g->advance != 0 ? float(g->advance) : g->rect.width + float(g->offsetX)) * sx + spacing;
  }
}

TextSize measureGameText(std::string_view text, float size) {
  GameFont* font = findGameFont(size);
  if (!font) return {};
  return measureFontText({&font->font, 0, 1}, text, size);
}

void drawGameText(std::string_view text, float x, float y, float size, HostOverlayColor colour, float opacity,
                  bool shadow) {
  GameFont* font = findGameFont(size);
  if (!font || font->pixelSize <= 0 || text.empty() || opacity <= 0) return;
  const host::Rect picture = pictureNow();
  const float unitW = picture.width / 512.0f, unitH = picture.height / 512.0f;
  const GameFontView view{&font->font, 0.0f, unitW / unitH};
  const float pixels = size * unitH;
  const float left = float(nearestInt(picture.x + x * unitW));
  const float top = float(nearestInt(picture.y + y * unitH - inkCentre(*font) * size * unitH));
  if (shadow) {
    const float s = float(std::max(1, nearestInt(unitH)));
    drawFontText(view, text, left + s, top + s, pixels, colorWithAlpha({0, 0, 0, 160}, opacity));
  }
  drawFontText(view, text, left, top, pixels, colorWithAlpha(colour, opacity));
}

std::string upperCaseForGameFont(std::string_view text, size_t bytes) {
  const size_t k = std::min(bytes, text.size());
  std::string out(text);
  for (size_t i = 0; i < k; ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = char(c - 32);
    } else if (c == 0xC3 && i + 1 < k) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) {
        out[i + 1] = char(next - 0x20);
        ++i;
      }
    }
  }
  return out;
}

}  // namespace velk
