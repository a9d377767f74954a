// The game's .bft fonts and .pct pictures (read from the disc's data files)
// on any bytes; the first byte chooses the reader. A refused file leaves the
// output untouched; an accepted one has the shape its header gives: every
// pixel present, every glyph inside the atlas, and the picture's bounds and
// crops inside the picture.
#include "fuzz_support.h"

#include "present/overlays.h"

#include <set>
#include <string>

namespace {

void readFont(const uint8_t* data, size_t size) {
  velk::ParsedGameFont font;
  font.lineHeight = -7;
  if (!velk::parseGameFont(data, size, font)) {
    FUZZ_CHECK(font.lineHeight == -7 && font.glyphs.empty() && font.pixels.empty(), "a refused font changes nothing");
    return;
  }
  FUZZ_CHECK(font.lineHeight >= 1 && font.lineHeight <= 256, "the line height is in range");
  FUZZ_CHECK(font.atlasWidth > 0 && font.atlasHeight > 0 &&
                 font.pixels.size() == size_t(font.atlasWidth) * size_t(font.atlasHeight),
             "every atlas pixel is there");
  FUZZ_CHECK(!font.glyphs.empty(), "a font has glyphs");
  std::set<int32_t> codes;
  for (const velk::FontGlyph& g : font.glyphs) {
    FUZZ_CHECK(g.x >= 0 && g.y >= 0 && g.width >= 0 && g.height >= 0 && g.x + g.width <= font.atlasWidth &&
                   g.y + g.height <= font.atlasHeight,
               "glyph " + std::to_string(g.code) + " lies in the atlas");
    FUZZ_CHECK(codes.insert(g.code).second, "one glyph per code");
  }
  FUZZ_CHECK(font.inkTop >= 0 && font.inkTop <= font.inkBottom, "the ink rows are ordered");
}

void readPicture(const uint8_t* data, size_t size) {
  velk::GameTexture picture;
  picture.width = -3;
  if (!velk::decodeGamePicture(data, size, picture)) {
    FUZZ_CHECK(picture.width == -3 && picture.pixels.empty(), "a refused picture changes nothing");
    return;
  }
  FUZZ_CHECK(picture.width >= 2 && picture.width <= 1024 && picture.height >= 4 && picture.height <= 1024,
             "the size is in range");
  FUZZ_CHECK(picture.pixels.size() == size_t(picture.width) * size_t(picture.height), "every pixel is there");
  const velk::PictureRect bounds = velk::opaqueBounds(picture, {0, 0, picture.width, picture.height});
  if (bounds.w == 0) return;
  FUZZ_CHECK(bounds.x >= 0 && bounds.y >= 0 && bounds.x + bounds.w <= picture.width &&
                 bounds.y + bounds.h <= picture.height,
             "the opaque bounds lie in the picture");
  const velk::GameTexture crop = velk::cropPicture(picture, bounds);
  FUZZ_CHECK(crop.width == bounds.w && crop.height == bounds.h, "the bounds crop");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) readPicture(data + 1, size - 1);
  else readFont(data + 1, size - 1);
  return 0;
}
