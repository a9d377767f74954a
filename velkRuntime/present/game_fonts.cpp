// The seven game fonts the overlays know, kept in one list for the process:
// each entry is loaded from the game-asset store when the game has read its
// file, and reloaded when the store holds a newer version. A file that does
// not parse leaves the previous font in use. Main thread only (the fonts are
// textures of the window's GL context).

#include "overlays.h"

#include <cmath>
#include <iostream>

namespace velk {
namespace {

double g_lastFontAttempt = -1;  // window seconds; main thread

}  // namespace

const HostFontGlyph* HostFont::glyph(int32_t code) const {
  const HostFontGlyph* fallback = nullptr;
  for (const HostFontGlyph& g : glyphs) {
    if (g.code == code) return &g;
    if (g.code == '?') fallback = &g;
  }
  if (fallback) return fallback;
  return glyphs.empty() ? nullptr : &glyphs.front();
}

HostFont makeHostFont(const ParsedGameFont& parsed) {
  HostFont font;
  std::string error;
  font.texture = host::Texture::create(parsed.atlasWidth, parsed.atlasHeight, parsed.pixels.data(),
                                       host::TextureFilter::Linear, error);
  if (!font.texture) return font;
  font.baseSize = parsed.lineHeight;
  for (const FontGlyph& g : parsed.glyphs) {
    HostFontGlyph glyph;
    glyph.code = g.code;
    glyph.rect = {float(g.x), float(g.y), float(g.width), float(g.height)};
    glyph.offsetX = g.offsetX;
    glyph.advance = nearestInt(g.advance);
    font.glyphs.push_back(glyph);
  }
  return font;
}

std::vector<GameFont>& gameFontList() {
  static std::vector<GameFont>* list = [] {
    constexpr std::pair<std::string_view, uint8_t> kFonts[] = {
        {"Fonts/eurostyleSmallPx.bft", 0}, {"Fonts/eurostyleMediumPx.bft", 0}, {"Fonts/eurostyleLargePx.bft", 0},
        {"Fonts/fruitigerTiny.bft", 1},    {"Fonts/fruitigerSmall.bft", 1},    {"Fonts/fruitigerMedium.bft", 1},
        {"Fonts/fruitigerLarge.bft", 1},
    };
    auto* fonts = new std::vector<GameFont>(std::size(kFonts));  // lives until exit
    for (size_t i = 0; i < fonts->size(); ++i) {
      (*fonts)[i].name = kFonts[i].first;
      (*fonts)[i].family = kFonts[i].second;
    }
    return fonts;
  }();
  return *list;
}

void refreshGameFonts() {
  const double now = overlaySeconds();
  if (g_lastFontAttempt >= 0 && now - g_lastFontAttempt < 0.5 && now >= g_lastFontAttempt) return;
  g_lastFontAttempt = now;
  for (GameFont& entry : gameFontList()) {
    std::vector<uint8_t> bytes;
    int32_t version = 0;
    if (!lookupGameAsset(entry.name, bytes, version) || version == entry.version) continue;
    entry.version = version;  // a file that fails is not tried again until it changes
    ParsedGameFont parsed;
    if (!parseGameFont(bytes.data(), bytes.size(), parsed)) {
      std::cerr << "[avisos] no se pudo leer la letra del juego " << entry.name << " (" << bytes.size() << " bytes)"
                << (entry.loaded ? ": sigue la de antes" : "") << std::endl;
      continue;
    }
    HostFont font = makeHostFont(parsed);
    if (!font.texture || font.glyphs.empty()) continue;
    entry.font = std::move(font);
    entry.pixelSize = parsed.lineHeight;
    entry.inkTop = parsed.inkTop;
    entry.inkBottom = parsed.inkBottom;
    entry.loaded = true;
    std::cout << "[avisos] letra del juego " << entry.name << ": " << parsed.glyphs.size() << " glifos, atlas "
              << parsed.atlasWidth << "x" << parsed.atlasHeight << ", linea de " << parsed.lineHeight << " px"
              << std::endl;
  }
}

void releaseGameFontTextures() {
  for (GameFont& entry : gameFontList()) {
    entry.font = HostFont{};
    entry.loaded = false;
    entry.version = 0;  // a new window loads them again
  }
  g_lastFontAttempt = -1;
}

}  // namespace velk
