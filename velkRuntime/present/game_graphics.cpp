// The overlay textures made of the game's pictures: the pad icons, the key
// caps, the border band and the ribbon, with the brightness factors they are
// drawn with. The store is polled at most twice a second; pictures decode
// only when their version changed, and the textures are rebuilt only after a
// picture decoded anew. Main thread only.

#include "overlays.h"

#include <cmath>
#include <iostream>

namespace velk {
namespace {

// Positions in the picture table, and so in decoded and seenVersions, which are indexed in the
// same order. If the table is reordered, these two must follow.
constexpr size_t kBandPicture = 5, kRibbonPicture = 6;

// Alpha plays no part in the mean, so transparent pixels count too. The caller must pass a row
// inside the picture, as only the width is checked here.
double rowMeanLuma(const GameTexture& picture, int32_t row) {
  double sum = 0;
  for (int32_t x = 0; x < picture.width; ++x) sum += luma(picture.pixels[size_t(row) * size_t(picture.width) + size_t(x)]);
  return picture.width > 0 ? sum / picture.width : 0;
}

}  // namespace

GameGraphics& gameGraphics() {
  static auto* graphics = new GameGraphics;  // lives until exit
  return *graphics;
}

OverlayTexture makeOverlayTexture(const GameTexture& picture, bool repeat) {
  OverlayTexture out;
  if (picture.empty()) return out;
  std::string error;
  out.texture = host::Texture::create(picture.width, picture.height, picture.pixels.data(), host::TextureFilter::Linear,
                                      error);
  if (out.texture) out.texture->setWrap(repeat ? host::TextureWrap::Repeat : host::TextureWrap::Clamp);
  return out;
}

// Averages fully opaque pixels only, so soft edges do not pull the result. A mean luma of 164
// gives 123 / 164 = 0.75; a mean of 123 or less gives 1, so the factor can only darken.
float keyShadeOf(const GameTexture& keyMiddle) {
  double n = 0, sum = 0;
  for (uint32_t p : keyMiddle.pixels)
    if ((p >> 24) == 255) ++n, sum += luma(p);
  if (n <= 0 || sum <= 0) return 1.0f;
  return float(std::clamp(123.0 * n / sum, 0.3, 1.0));
}

// The help bar's second row repeats the band's last 24 rows below the band itself. Dividing the
// last row's luma by that of the first repeated row makes the two meet at equal brightness: 80
// under 100 gives 0.8.
float bandShadeOf(const GameTexture& band, float) {
  if (band.height <= 24 || band.width < 1) return 1.0f;
  const double reference = rowMeanLuma(band, band.height - 24);
  if (reference <= 0) return 1.0f;
  return float(std::clamp(rowMeanLuma(band, band.height - 1) / reference, 0.5, 1.0));
}

void refreshGameGraphics() {
  GameGraphics& g = gameGraphics();
  const double now = overlaySeconds();
  // A negative lastAttempt, or a clock that has gone backwards, lets the call through.
  if (g.lastAttempt >= 0 && now >= g.lastAttempt && now - g.lastAttempt < 0.5) return;
  g.lastAttempt = now;
  const auto& names = gamePictureTable();
  bool changed = false;
  for (size_t i = 0; i < names.size(); ++i) {
    std::vector<uint8_t> bytes;
    int32_t version = 0;
    if (!lookupGamePicture(names[i], bytes, version) || version == g.seenVersions[i]) continue;
    // Recorded before decoding, so a picture that cannot be read is reported once and not tried
    // again until its version changes. The picture decoded earlier stays in use meanwhile.
    g.seenVersions[i] = version;
    GameTexture picture;
    if (decodeGamePicture(bytes.data(), bytes.size(), picture)) {
      std::cout << "[avisos] grafico del juego " << names[i] << ": " << picture.width << "x" << picture.height
                << std::endl;
      g.decoded[i] = std::move(picture);
      changed = true;
    } else {
      std::cerr << "[avisos] no se pudo leer el grafico del juego " << names[i] << " (" << bytes.size() << " bytes)"
                << std::endl;
    }
  }
  if (!changed) return;

  // The builder asks for its sources by name and gets copies. Pictures that did not change come
  // from decoded, so one new picture is enough to rebuild the whole set.
  const GameIconSet set = buildGameIcons([&](std::string_view name) -> std::optional<GameTexture> {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return g.decoded[i];
    return std::nullopt;
  });
  int loadedIcons = 0;
  for (size_t i = 0; i < kPadIconCount; ++i) {
    g.icons[i] = set.present[i] ? makeOverlayTexture(set.icons[i], false) : OverlayTexture{};
    if (g.icons[i].loaded()) ++loadedIcons;
  }
  // Cleared first, so a set without key caps does not leave the old ones on show.
  g.keyEnd = {}, g.keyMid = {};
  if (set.keysPresent) {
    g.keyEnd = makeOverlayTexture(set.keyEnd, false);
    g.keyMid = makeOverlayTexture(set.keyMid, false);
    g.keyShade = keyShadeOf(set.keyMid);
  }
  g.band = {};
  if (const auto& band = g.decoded[kBandPicture]) {
    g.band = makeOverlayTexture(*band, false);
    g.bandShade = bandShadeOf(*band, g.bandShade);
  }
  g.ribbon = {};
  if (const auto& ribbon = g.decoded[kRibbonPicture]) g.ribbon = makeOverlayTexture(*ribbon, true);
  std::cout << "[avisos] graficos del juego: " << loadedIcons << " de " << kPadIconCount << " iconos, tecla "
            << (g.keyEnd.loaded() && g.keyMid.loaded() ? "si" : "no") << ", banda " << (g.band.loaded() ? "si" : "no")
            << ", cinta " << (g.ribbon.loaded() ? "si" : "no") << std::endl;
}

void releaseGameGraphicsTextures() {
  GameGraphics& g = gameGraphics();
  // This also drops the seen versions; with them kept, the next refresh would skip each picture as
  // unchanged.
  g = GameGraphics{};  // a new window decodes and uploads them again
}

}  // namespace velk
