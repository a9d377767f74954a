// The game's asset files and the store they arrive in: GS upload blocks,
// .pct pictures and .bft fonts written by the fixture writer (which lays
// texels out with the GS device's own swizzle tables), the pixel operations
// of the icon builder, and the store with its cache-folder mirror in a
// temporary folder.
#include "asset_fixtures.h"
#include "../support/temp_folder.h"

#include <present/overlays.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>

namespace fs = std::filesystem;

namespace velk {
namespace {

using fixtures::Bytes;

// A grey ramp with alpha 0x80, which the GS treats as opaque and gsPaletteColor turns into 255.
// Entry 0 has alpha 0 as well as no colour, so texel 0 is see-through in the pictures and fonts
// built from it.
std::vector<uint32_t> grey16() {
  std::vector<uint32_t> palette(16);
  for (uint32_t i = 0; i < 16; ++i) palette[i] = (i * 16) | ((i * 16) << 8) | ((i * 16) << 16) | (0x80u << 24);
  palette[0] = 0;  // transparent
  return palette;
}

TEST(GsImageData, FindsTheFirstUploadAndChecksItsSize) {
  // Five stray bytes put the block at an odd offset, so the search cannot rely on alignment. The
  // texels start 48 bytes into the block, after its header, and 2 x 2 words take 16 bytes.
  Bytes data(5, 0xAA);
  fixtures::putUpload(data, 2, 2, {1, 2, 3, 4});
  const auto found = findImageTransfer(data.data(), data.size(), 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->width, 2u);
  EXPECT_EQ(found->height, 2u);
  EXPECT_EQ(found->dataOffset, 5u + 48);
  EXPECT_EQ(found->dataBytes, 16u);
  EXPECT_EQ(found->endOffset, 5u + 48 + 16);

  // The first block decides, even when a valid one follows.
  Bytes bad;
  fixtures::putUpload(bad, 2, 2, {1, 2, 3, 4}, 2);  // NLOOP x 16 = 32, not 16
  fixtures::putUpload(bad, 2, 2, {1, 2, 3, 4});
  EXPECT_FALSE(findImageTransfer(bad.data(), bad.size(), 0));

  // A block 47 bytes before the end is not seen; data past the end fails.
  Bytes tail(48, 0);
  fixtures::putUpload(tail, 1, 1, {7, 0, 0, 0}, 1);
  // Cutting 17 bytes removes the 16 data bytes and the last header byte, leaving 47 of the 48 the
  // header needs.
  Bytes cut(tail.begin(), tail.end() - 17);
  EXPECT_FALSE(findImageTransfer(cut.data(), cut.size(), 0));
}

TEST(GsImageData, ScratchMemoryMatchesTheGsSwizzle) {
  // A 64 x 32 upload with bw 1 fills one page; read back as PSMT8 128 x 64
  // and PSMT4 128 x 128 every texel agrees with the GS device's addressing.
  std::mt19937 random(7);
  // 64 x 32 words are 8192 bytes, exactly one GS page. The fixed seed gives the same words on each
  // run, so a failure can be repeated.
  std::vector<uint32_t> words(64 * 32);
  for (uint32_t& w : words) w = random();
  Bytes data;
  fixtures::putUpload(data, 64, 32, words);
  const auto transfer = findImageTransfer(data.data(), data.size(), 0);
  ASSERT_TRUE(transfer);
  GsScratch scratch(1, 1);
  ASSERT_TRUE(scratch.writeUpload32(data.data(), *transfer));
  std::vector<uint8_t> gsVram(4u << 20);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      writeSwizzled32(fixtures::tables().ct32, gsVram.data(), 0, 1, x, y, words[y * 64 + x]);
  // The raw memory is compared first: if this fails the upload is at fault, and if only the loops
  // below fail it is the 8-bit or 4-bit read.
  EXPECT_EQ(0, std::memcmp(scratch.bytes().data(), gsVram.data(), 8192));
  for (uint32_t y = 0; y < 64; y += 3)
    for (uint32_t x = 0; x < 128; x += 5) {
      uint8_t t = 0;
      ASSERT_TRUE(scratch.readTexel8(x, y, t));
      // The buffer width is 2 here but 1 for the upload: it counts units of 64 texels, and the
      // same page is 128 texels across in both indexed formats.
      EXPECT_EQ(t, readSwizzled8(fixtures::tables().t8, gsVram.data(), 0, 2, x, y, nullptr)) << x << "," << y;
    }
  for (uint32_t y = 0; y < 128; y += 3)
    for (uint32_t x = 0; x < 128; x += 7) {
      uint8_t t = 0;
      ASSERT_TRUE(scratch.readTexel4(x, y, t));
      EXPECT_EQ(t, readSwizzled4(fixtures::tables().t4, gsVram.data(), 0, 2, x, y, nullptr)) << x << "," << y;
    }
  uint8_t t = 0;
  EXPECT_FALSE(scratch.readTexel8(0, 64, t));  // the second page row is not there
}

// Alpha is doubled and capped at 255: 0x40 gives 128, 0x7F gives 254, and both 0x80 and 0xFF give
// 255. The colour bytes pass through unchanged.
TEST(GsImageData, PaletteEntriesAndTheirOrder) {
  EXPECT_EQ(gsPaletteColor(0x40'112233u) >> 24, 128u);
  EXPECT_EQ(gsPaletteColor(0x80'112233u), 0xFF'112233u);
  EXPECT_EQ(gsPaletteColor(0xFF'112233u) >> 24, 255u);
  EXPECT_EQ(gsPaletteColor(0x7F'000000u) >> 24, 254u);
  Bytes data;
  std::vector<uint32_t> stored(256);
  // Each entry carries its own index in the low byte, so the checks below can read off which
  // stored entry landed where. Entries 8-15 and 16-23 trade places, while 7 and 24 stay put.
  for (uint32_t i = 0; i < 256; ++i) stored[i] = i | 0x80'000000u;
  fixtures::putUpload(data, 16, 16, stored);
  const auto palette = hostPalette(data.data(), *findImageTransfer(data.data(), data.size(), 0), 256);
  EXPECT_EQ(palette[8] & 0xFF, 16u);
  EXPECT_EQ(palette[16] & 0xFF, 8u);
  EXPECT_EQ(palette[7] & 0xFF, 7u);
  EXPECT_EQ(palette[24] & 0xFF, 24u);
}

TEST(GamePictures, DecodesFourAndEightBitPictures) {
  for (uint32_t bits : {4u, 8u}) {
    const uint32_t width = bits == 4 ? 128 : 64, height = bits == 4 ? 128 : 32;  // whole blocks
    std::vector<uint8_t> texels(width * height);
    // The i / width term makes rows differ: at 4 bits a row advances the value by 128 x 7 = 896, a
    // multiple of 16, so without it all rows would be equal and a row mix-up would pass.
    for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t((i * 7 + i / width) % (bits == 4 ? 16 : 256));
    std::vector<uint32_t> palette(bits == 4 ? 16 : 256);
    // Red rises while green falls, so no two entries share a colour and a wrong texel cannot match
    // by chance.
    for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = i | ((255 - i) << 8) | (0x80u << 24);
    const Bytes file = fixtures::picture(width, height, bits, texels, palette);
    GameTexture picture;
    ASSERT_TRUE(decodeGamePicture(file.data(), file.size(), picture)) << bits;
    ASSERT_EQ(picture.width, int32_t(width));
    ASSERT_EQ(picture.pixels.size(), size_t(width) * height);
    for (uint32_t i = 0; i < texels.size(); ++i)
      ASSERT_EQ(picture.pixels[i], gsPaletteColor(palette[texels[i]])) << bits << " texel " << i;
  }
}

TEST(GamePictures, TheTexelsAreWhereTheGsReadsThem) {
  // An upload of arbitrary words: every pixel is the palette colour of the
  // texel the GS device reads at that place.
  std::mt19937 random(3);
  std::vector<uint32_t> words(8 * 4);
  for (uint32_t& w : words) w = random();
  Bytes file(13, 0);
  // Bytes 4-5 hold the height and 6-7 the width, low byte first; byte 0 repeats them as powers of
  // two, height in the high half. 0x44 is thus 16 x 16, and byte 1 is the bits per texel.
  file[0] = 0x44, file[1] = 4, file[4] = 16, file[6] = 16;
  // 8 x 4 words are 128 bytes, just what 16 x 16 texels of 4 bits need.
  fixtures::putUpload(file, 8, 4, words);
  fixtures::putUpload(file, 8, 2, grey16());
  GameTexture picture;
  ASSERT_TRUE(decodeGamePicture(file.data(), file.size(), picture));
  // The expected texel comes from the GS model, not from counting along the words, because a
  // 32-bit upload read as 4-bit texels is not in row order.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(picture.pixels[y * 16 + x], gsPaletteColor(grey16()[fixtures::texelAfterUpload(words, 8, 4, 4, 1, x, y)]));
}

TEST(GamePictures, RefusesMalformedHeadersAndUploads) {
  const std::vector<uint8_t> texels(16 * 16, 1);
  const Bytes good = fixtures::picture(16, 16, 4, texels, grey16());  // 8 x 4 words, 16 entries
  GameTexture picture;
  ASSERT_TRUE(decodeGamePicture(good.data(), good.size(), picture));
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  // Each case breaks one rule and keeps the rest consistent, so the intended check is the one that
  // refuses. For height 2048, byte 0 becomes 0xBA, matching 2048 = 2^11 and 1024 = 2^10; with the
  // old byte 0 the file would fail for disagreeing instead.
  const std::vector<Case> cases = {
      {"too short", [](Bytes& b) { b.resize(12); }},
      {"6 bits", [](Bytes& b) { b[1] = 6; }},
      {"byte 0 disagrees", [](Bytes& b) { b[0] = 0x45; }},
      {"height 2048", [](Bytes& b) { b[0] = 0xBA, b[4] = 0, b[5] = 8, b[6] = 0, b[7] = 4; }},
      {"width 1", [](Bytes& b) { b[0] = 0x40, b[6] = 1; }},
      {"palette of 32", [&](Bytes& b) {
         // Keeps the 13-byte header and the texel upload (48 + 128 bytes) and drops the palette,
         // which the next line replaces with one of 32 entries.
         b.resize(13 + 48 + 8 * 4 * 4);
         fixtures::putUpload(b, 8, 4, std::vector<uint32_t>(32, 0));
       }},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 1); }},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.change(bad);
    // The marker shows that a refused file leaves the caller's picture alone, so a caller can keep
    // the old one after a failure.
    GameTexture untouched;
    untouched.width = 99;
    EXPECT_FALSE(decodeGamePicture(bad.data(), bad.size(), untouched)) << c.what;
    EXPECT_EQ(untouched.width, 99) << c.what;
  }
}

TEST(GamePictures, BoundsCropsAndPaint) {
  GameTexture p;
  p.width = 8, p.height = 8;
  p.pixels.assign(64, 0);
  // With nothing opaque the bounds are an empty rectangle, which cropPicture in turn answers with
  // an empty picture, so the two can be chained without a check between them.
  EXPECT_EQ(opaqueBounds(p, {0, 0, 8, 8}), (PictureRect{0, 0, 0, 0}));
  EXPECT_TRUE(cropPicture(p, opaqueBounds(p, {0, 0, 8, 8})).empty());
  for (int y = 2; y < 5; ++y)
    for (int x = 3; x < 7; ++x) p.pixels[y * 8 + x] = 0x80'404040u;
  // The search area is clipped to the picture, so a larger one is fine. In the next check it ends
  // before column 5, leaving just columns 3 and 4 of the block.
  EXPECT_EQ(opaqueBounds(p, {-5, -5, 100, 100}), (PictureRect{3, 2, 4, 3}));
  EXPECT_EQ(opaqueBounds(p, {0, 0, 5, 8}), (PictureRect{3, 2, 2, 3}));
  const GameTexture crop = cropPicture(p, {3, 2, 4, 3});
  EXPECT_EQ(crop.width, 4);
  EXPECT_EQ(crop.pixels[0], 0x80'404040u);
  // Unlike opaqueBounds, a crop is not clipped: 6 + 4 passes the width of 8, so the result is
  // empty.
  EXPECT_TRUE(cropPicture(p, {6, 0, 4, 3}).empty());

  // Channels are clamped and rounded: 300 becomes 255, -4 becomes 0 and 127.5 becomes 128. Red is
  // the lowest byte, and the pixel keeps its alpha of 0x80.
  setPixelRgb(p, 3, 2, 300.0f, -4.0f, 127.5f);
  EXPECT_EQ(p.pixels[2 * 8 + 3], 0x80'8000FFu);
  // Painting never touches a transparent pixel nor any alpha.
  const GameTexture before = p;
  // The colours bring alphas of 0xFF and 0, neither equal to the block's 0x80, so copying alpha
  // from the colour would show up below.
  paintRing(p, 0xFF'00FF00u, 4, 4, 4, 4);
  paintSquareOutline(p, 0x0000FFu, 4, 4, 3, 3, 1);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    EXPECT_EQ(p.pixels[i] >> 24, before.pixels[i] >> 24);
    if ((before.pixels[i] >> 24) == 0) {
      EXPECT_EQ(p.pixels[i], before.pixels[i]);
    }
  }
  // Without this, painters that did nothing at all would pass the loop above.
  EXPECT_NE(p.pixels, before.pixels);
}

// A font with glyphs 'A' (ink rows 2-6 of its 8-row cell), 'b' and '!'.
struct FontFixture {
  std::vector<fixtures::GlyphSpec> glyphs;
  std::vector<uint8_t> texels = std::vector<uint8_t>(128 * 128, 0);
  FontFixture() {
    for (int y = 2; y <= 6; ++y)
      for (int x = 1; x < 5; ++x) texels[y * 128 + x] = 15;   // 'A' at (0, 0, 6, 8)
    texels[20 * 128 + 9] = 15;                                   // 'b' at (8, 16), row 4
    // Texture coordinates are fractions of the 128-texel atlas, and v runs upwards: v = 1 is the
    // top row, and 1 - 16/128 is row 16. The value after the advance is the horizontal offset.
    glyphs = {{'A', 6, 8, 0.0f, 1.0f, 7, 0},
              {'b', 6, 8, 8 / 128.0f, 1.0f - 16 / 128.0f, 7, 1, false, true},
              {'!', 2, 8, 20 / 128.0f, 1.0f, 3, 0}};
  }
  Bytes bytes(uint32_t lineHeight = 12) const { return fixtures::font(lineHeight, glyphs, 128, 128, texels, grey16()); }
};

TEST(GameFonts, ParsesGlyphsAtlasAndInk) {
  FontFixture fixture;
  const Bytes file = fixture.bytes();
  ParsedGameFont font;
  ASSERT_TRUE(parseGameFont(file.data(), file.size(), font));
  EXPECT_EQ(font.lineHeight, 12);
  EXPECT_EQ(font.atlasWidth, 128);
  EXPECT_EQ(font.atlasHeight, 128);
  ASSERT_EQ(font.glyphs.size(), 3u);
  EXPECT_EQ(font.glyphs[0].code, 'A');
  EXPECT_EQ(font.glyphs[1].x, 8);
  EXPECT_EQ(font.glyphs[1].y, 16);
  EXPECT_EQ(font.glyphs[1].offsetX, 1);
  EXPECT_FLOAT_EQ(font.glyphs[0].advance, 7);
  // Ink rows are inclusive and counted from the top of the glyph's cell. The dot of 'b' in row 4
  // lies inside 2-6 anyway, so it is the lower-case font in the next case that shows lower-case
  // letters are left out.
  EXPECT_EQ(font.inkTop, 2);  // only 'A' counts: 'b' is not a capital
  EXPECT_EQ(font.inkBottom, 6);
  // Texel 15 at column 2, row 3 lies inside the 'A': its palette alpha of 0x80 becomes 255, while
  // the empty corner stays 0.
  EXPECT_EQ(font.pixels[3 * 128 + 2] >> 24, 255u);
  EXPECT_EQ(font.pixels[0], 0u);
}

TEST(GameFonts, RecordRulesAndEdgeCases) {
  FontFixture fixture;
  fixture.glyphs.push_back({'A', 6, 8, 0.5f, 1.0f, 9, 0});  // a second 'A': the first wins
  // Comparisons with NaN are false, so a plain range test written as "too small or too large"
  // would let this advance through.
  fixture.glyphs.push_back({'C', 6, 8, 0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0});
  fixture.glyphs.push_back({'D', 6, 8, 0.0f, 1.0f, 5, 0, true});  // ignored record
  // 1e30 fits no 32-bit integer, and converting such a float is undefined in C++, so the width has
  // to be judged before it is converted.
  fixture.glyphs.push_back({'E', 1e30f, 8, 0.0f, 1.0f, 5, 0});   // far too wide
  fixture.glyphs.push_back({'F', 2147483520.0f, 8, 0.9f, 1.0f, 5, 0});  // x + width wraps in 32 bits
  const Bytes file = fixture.bytes();
  ParsedGameFont font;
  ASSERT_TRUE(parseGameFont(file.data(), file.size(), font));
  // Of eight records the original three remain: a bad record is dropped by itself and does not
  // make the file fail.
  ASSERT_EQ(font.glyphs.size(), 3u);
  EXPECT_FLOAT_EQ(font.glyphs[0].advance, 7);

  // No digit or capital: the whole line.
  FontFixture lower;
  lower.glyphs = {{'b', 6, 8, 8 / 128.0f, 1.0f - 16 / 128.0f, 7, 0}, {'c', 6, 8, 0, 1, 7, 0}};
  const Bytes lowerFile = lower.bytes(10);
  // The same font object is reused, so the ink rows 2-6 of the earlier parse must be replaced.
  // With a line height of 10 the whole line is rows 0 to 9.
  ASSERT_TRUE(parseGameFont(lowerFile.data(), lowerFile.size(), font));
  EXPECT_EQ(font.inkTop, 0);
  EXPECT_EQ(font.inkBottom, 9);
}

TEST(GameFonts, RefusesMalformedFiles) {
  const Bytes good = FontFixture().bytes();
  // Offsets used below: line height at 4, record count at 8, records of 72 bytes from 36 + 12 =
  // 48, and the nested table's count right after the three of them, at 264.
  auto set32 = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  const std::vector<Case> cases = {
      {"7 bytes", [](Bytes& b) { b.resize(7); }},
      {"line height 0", [&](Bytes& b) { set32(b, 4, 0); }},
      {"line height 257", [&](Bytes& b) { set32(b, 4, 257); }},
      {"N 65537", [&](Bytes& b) { set32(b, 8, 65537); }},
      {"records past the end", [&](Bytes& b) { set32(b, 8, 5000); }},
      {"every record ignored", [](Bytes& b) {
         // The ignore mark sits 68 bytes into a record. One ignored record is harmless, but a font
         // left with no glyphs is refused.
         for (size_t i = 0; i < 3; ++i) b[36 + 12 + i * 72 + 68] = 1;
       }},
      {"nested table too long", [&](Bytes& b) { set32(b, 36 + 12 + 3 * 72, 60000); }},
      {"atlas 96 across", [&](Bytes& b) {
         // The search starts after the records, so it finds the atlas upload; going back 48 bytes
         // from its data reaches the first word of its header.
         const auto atlas = findImageTransfer(b.data(), b.size(), 36 + 12 + 3 * 72);
         set32(b, size_t(atlas->dataOffset) - 48, 96);
       }},
      {"palette of 32", [](Bytes& b) {
         // Removes the 16-entry palette at the end, 48 header bytes and 64 of colours, before a
         // 32-entry one takes its place.
         b.resize(b.size() - 48 - 64);
         fixtures::putUpload(b, 8, 4, std::vector<uint32_t>(32, 0));
       }},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.change(bad);
    ParsedGameFont untouched;
    untouched.lineHeight = 77;
    EXPECT_FALSE(parseGameFont(bad.data(), bad.size(), untouched)) << c.what;
    EXPECT_EQ(untouched.lineHeight, 77) << c.what;
  }
  // N = 0 means two records.
  Bytes two = good;
  ParsedGameFont font;
  EXPECT_TRUE(parseGameFont(two.data(), two.size(), font));
}

TEST(GameFonts, SizeAndFamilyChoices) {
  // 12 is as far from 10 as from 14, and the tie goes to the larger size, as 15 does between 10
  // and 20. Among equal sizes the first wins, and an empty list gives -1.
  EXPECT_EQ(nearestSizeIndex({10, 14, 18}, 12), 1);
  EXPECT_EQ(nearestSizeIndex({10, 14, 18}, 30), 2);
  EXPECT_EQ(nearestSizeIndex({}, 12), -1);
  EXPECT_EQ(nearestSizeIndex({10, 20}, 15), 1);
  EXPECT_EQ(nearestSizeIndex({10, 20}, 14), 0);
  EXPECT_EQ(nearestSizeIndex({14, 14}, 14), 0);
  EXPECT_EQ(chooseFontFamily(true, true, true), 0);
  EXPECT_EQ(chooseFontFamily(false, true, true), 1);
  EXPECT_EQ(chooseFontFamily(false, true, false), 0);
  EXPECT_EQ(chooseFontFamily(true, false, false), 2);
}

TEST(GameAssets, SafeNames) {
  // The accented name is split into two literals because a hex escape takes as many hex digits as
  // follow: the "a" would otherwise join \xAD.
  for (const char* name : {"fonts/a.BFT", "a.bft", "Frontend/Textures/x.pct", "d\xC3\xAD" "a/a.pct"})
    EXPECT_TRUE(isSafeAssetName(name)) << name;
  // Names become paths below the cache folder, so absolute paths, empty or dot segments,
  // backslashes, colons and control characters are refused, as is a name that is nothing but an
  // extension.
  for (const char* name : {".bft", "/a.bft", "a//b.pct", "a/./b.pct", "../a.pct", "a:b.pct", "a/b.txt", "a\\b.pct",
                           "a/b.pct/", "a\x01.pct", "a?.bft", "a|b.pct", "x/../../etc/passwd.bft"})
    EXPECT_FALSE(isSafeAssetName(name)) << name;
}

TEST(GameAssets, VersionsAndCanonicalPictureNames) {
  resetGameAssetsForTests();  // versions count from the first record of a name
  // Recording returns whether the store changed. The first record counts even with no bytes,
  // because an empty asset differs from an absent one; equal bytes return false and leave the
  // version alone.
  EXPECT_TRUE(recordGameAsset("Test/empty.bft", {}));
  EXPECT_FALSE(recordGameAsset("Test/empty.bft", {}));
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  ASSERT_TRUE(lookupGameAsset("Test/empty.bft", bytes, version));
  EXPECT_EQ(version, 1);
  EXPECT_TRUE(recordGameAsset("Test/empty.bft", {1}));
  ASSERT_TRUE(lookupGameAsset("Test/empty.bft", bytes, version));
  EXPECT_EQ(version, 2);
  EXPECT_FALSE(lookupGameAsset("test/EMPTY.bft", bytes, version));  // fonts by their exact name

  // A button picture is filed under one canonical spelling whatever case it arrives in, so the
  // exact-name lookup below finds FrontEnd/Textures/Btn_Cross.pct.
  EXPECT_TRUE(storeGameAsset("frontend/textures/btn_cross.pct", {9, 9}));
  ASSERT_TRUE(lookupGamePicture("FRONTEND/TEXTURES/BTN_CROSS.PCT", bytes, version));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 9}));
  ASSERT_TRUE(lookupGameAsset("FrontEnd/Textures/Btn_Cross.pct", bytes, version));
  EXPECT_TRUE(isGameButtonPicture("FRONTEND/textures/TICKER_BAR.pct"));
  EXPECT_FALSE(isGameButtonPicture("Frontend/Textures/Other.pct"));
}

class CacheFolder : public testing::Test {
 protected:
  test_support::TempFolder temporary{"vexra-assets-"};
  fs::path folder;
  void SetUp() override {
    resetGameAssetsForTests();  // each case records its names for the first time
    folder = temporary.path();
    ASSERT_FALSE(folder.empty());
  }
  // The cache folder is process-wide, so it is cleared before the temporary folder member is
  // destroyed; otherwise later records would still be mirrored to that path.
  void TearDown() override { setGameAssetCacheFolder({}); }
};

TEST_F(CacheFolder, MirrorsRecordsAndReadsThemBack) {
  // The juego folder does not exist yet: the first mirrored record has to create it along with
  // Fonts.
  setGameAssetCacheFolder(folder / "juego");
  ASSERT_TRUE(recordGameAsset("Fonts/cacheTest.bft", {1, 2, 3}));
  ASSERT_TRUE(recordGameAsset("../escape.bft", {4}));  // kept in memory, never written
  EXPECT_EQ(readWholeFile(folder / "juego/Fonts/cacheTest.bft"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists(folder / "escape.bft"));
  EXPECT_FALSE(fs::exists(folder / "juego/Fonts/cacheTest.bft.tmp"));

  // Equal content: not written again (the time stamp stays).
  const fs::path file = folder / "juego/Fonts/cacheTest.bft";
  // The stamp is moved back an hour so that a rewrite shows even where file times are coarse.
  const auto old = fs::last_write_time(file) - std::chrono::hours(1);
  fs::last_write_time(file, old);
  writeCacheFile(folder / "juego", "Fonts/cacheTest.bft", {1, 2, 3});
  EXPECT_EQ(fs::last_write_time(file), old);
  ASSERT_TRUE(recordGameAsset("Fonts/cacheTest.bft", {5}));
  EXPECT_EQ(readWholeFile(file), (std::vector<uint8_t>{5}));
}

TEST_F(CacheFolder, ATmpLinkIsNotFollowed) {
  // A symbolic link planted where the .tmp file goes must not redirect the
  // write: the cache file is still written and the link's target untouched.
  fs::create_directories(folder / "juego/Fonts");
  { std::ofstream(folder / "victim") << "keep"; }
  // The link has the exact name of the writer's temporary file; opening it as it stands would put
  // the two bytes into the victim.
  fs::create_symlink(folder / "victim", folder / "juego/Fonts/linkTest.bft.tmp");
  writeCacheFile(folder / "juego", "Fonts/linkTest.bft", {7, 7});
  EXPECT_EQ(readWholeFile(folder / "victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(readWholeFile(folder / "juego/Fonts/linkTest.bft"), (std::vector<uint8_t>{7, 7}));
}

TEST_F(CacheFolder, ScanSkipsWhatItShould) {
  auto write = [&](const fs::path& relative, size_t bytes) {
    fs::create_directories((folder / relative).parent_path());
    std::ofstream out(folder / relative, std::ios::binary);
    const std::string block(bytes, 'x');
    out.write(block.data(), std::streamsize(block.size()));
  };
  write("Fonts/scanBig.bft", 9'000'000);
  // 8,388,608 bytes is 8 MiB, the largest size taken; the 9,000,000-byte file above is over it.
  write("Fonts/scanLimit.bft", 8'388'608);
  write("Fonts/scanEmpty.bft", 0);
  write("Fonts/notes.txt", 10);
  write("frontend/textures/btn_triangle.pct", 3);
  // If the scan entered the link, scanLimit.bft would be found again under linked/ and the count
  // would be 3 instead of 2.
  fs::create_symlink(folder / "Fonts", folder / "linked");
  EXPECT_EQ(scanAssetFolder(folder), 2u);
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  EXPECT_TRUE(lookupGameAsset("Fonts/scanLimit.bft", bytes, version));
  EXPECT_EQ(bytes.size(), 8'388'608u);
  EXPECT_FALSE(lookupGameAsset("Fonts/scanBig.bft", bytes, version));
  // The scan skips empty files, although recordGameAsset accepts an asset with no bytes.
  EXPECT_FALSE(lookupGameAsset("Fonts/scanEmpty.bft", bytes, version));
  EXPECT_TRUE(lookupGameAsset("FrontEnd/Textures/Btn_Triangle.pct", bytes, version));
  // A folder that is not there counts as 0 files; a std::filesystem iterator opened on it without
  // an error code would throw.
  EXPECT_EQ(scanAssetFolder(folder / "missing"), 0u);
  EXPECT_EQ(scanAssetFolder({}), 0u);
}

}  // namespace
}  // namespace velk
