// The pad icons and key caps made of the game's pictures (decoded pictures
// built here pixel by pixel): cropped icons, the circle and square repainted
// from the cross button in the pad layout's colours, START and SELECT without
// their labels, the sticks with their ring, and the brightness factors.
#include <present/overlays.h>

#include <gtest/gtest.h>

#include <map>

namespace velk {
namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF00'0000u | r | (g << 8) | (b << 16); }
constexpr uint32_t kGrey = rgb(200, 200, 200), kBlue = rgb(40, 40, 230), kKey = rgb(100, 100, 100),
                   kLabel = rgb(250, 250, 250), kRed = rgb(220, 30, 30), kPink = rgb(220, 30, 200);

GameTexture filled(int32_t w, int32_t h, uint32_t colour) { return {w, h, std::vector<uint32_t>(size_t(w) * h, colour)}; }
void paint(GameTexture& p, PictureRect r, uint32_t colour) {
  for (int32_t y = r.y; y < r.y + r.h; ++y)
    for (int32_t x = r.x; x < r.x + r.w; ++x) p.pixels[size_t(y) * size_t(p.width) + size_t(x)] = colour;
}

// A cross button with a blue square symbol; a pad layout with grey keys,
// white labels and the circle and square colours in their sample boxes.
std::map<std::string_view, GameTexture> gamePictures() {
  GameTexture cross = filled(32, 32, kGrey);
  paint(cross, {10, 10, 12, 12}, kBlue);
  GameTexture layout = filled(256, 256, 0);
  for (PictureRect key : {PictureRect{16, 34, 25, 17}, PictureRect{16, 58, 25, 17}, PictureRect{214, 34, 25, 17},
                          PictureRect{214, 58, 25, 17}, PictureRect{20, 80, 17, 20}, PictureRect{20, 104, 17, 20},
                          PictureRect{20, 128, 17, 20}, PictureRect{20, 152, 17, 20}}) {
    paint(layout, key, kKey);
    paint(layout, {key.x + 6, key.y + 6, 4, 4}, kLabel);
  }
  paint(layout, {218, 104, 17, 20}, kRed);
  paint(layout, {218, 128, 17, 20}, kPink);
  return {{"FrontEnd/Textures/Btn_Cross.pct", cross},
          {"FrontEnd/Textures/Btn_Triangle.pct", filled(32, 32, kGrey)},
          {"Frontend/Textures/Dualshock_Btn_Layout.pct", layout},
          {"Frontend/Textures/Btn_Grey_End.pct", filled(8, 16, kKey)},
          {"Frontend/Textures/Btn_Grey_Mid.pct", filled(8, 16, kKey)}};
}

PictureLookup lookupIn(const std::map<std::string_view, GameTexture>& pictures) {
  return [&pictures](std::string_view name) -> std::optional<GameTexture> {
    const auto it = pictures.find(name);
    if (it == pictures.end()) return std::nullopt;
    return it->second;
  };
}

bool contains(const GameTexture& p, uint32_t colour) {
  return std::find(p.pixels.begin(), p.pixels.end(), colour) != p.pixels.end();
}
bool anyNear(const GameTexture& p, uint32_t colour, int tolerance) {
  for (uint32_t q : p.pixels) {
    bool near = (q >> 24) != 0;
    for (int c = 0; c < 3; ++c) near = near && std::abs(int((q >> (8 * c)) & 0xFF) - int((colour >> (8 * c)) & 0xFF)) <= tolerance;
    if (near) return true;
  }
  return false;
}

TEST(OverlayIcons, EveryIconFromTheGamesPictures) {
  const auto pictures = gamePictures();
  const GameIconSet set = buildGameIcons(lookupIn(pictures));
  for (size_t i = 0; i < kPadIconCount; ++i) EXPECT_TRUE(set.present[i]) << i;
  EXPECT_TRUE(set.keysPresent);
  // Plain icons are cropped to their visible pixels.
  EXPECT_EQ(set.icons[size_t(PadIcon::L1)].width, 25);
  EXPECT_EQ(set.icons[size_t(PadIcon::Cross)].width, 32);
  // Circle and square: the blue symbol gone, a ring or outline in the layout's colour.
  for (PadIcon icon : {PadIcon::Circle, PadIcon::Square}) {
    const GameTexture& made = set.icons[size_t(icon)];
    EXPECT_FALSE(contains(made, kBlue)) << int(icon);
    EXPECT_TRUE(anyNear(made, icon == PadIcon::Circle ? kRed : kPink, 2)) << int(icon);
  }
  const GameTexture& circle = set.icons[size_t(PadIcon::Circle)];
  EXPECT_EQ(circle.pixels[16 * 32 + 16], kGrey);  // the centre is background again
  EXPECT_EQ(circle.pixels[0], kGrey);             // outside the ring untouched
  // START and SELECT lose the L1 label; the sticks lose the arrow and get a ring.
  EXPECT_FALSE(contains(set.icons[size_t(PadIcon::Start)], kLabel));
  EXPECT_TRUE(contains(set.icons[size_t(PadIcon::L1)], kLabel));
  const GameTexture& stick = set.icons[size_t(PadIcon::LeftStick)];
  EXPECT_EQ(stick.pixels[size_t(8) * 17 + 8], kKey);  // the label's place blanked, inside the ring
  EXPECT_TRUE(anyNear(stick, kLabel, 20));             // the ring in the brightest colour
}

TEST(OverlayIcons, MissingOrUnsuitablePictures) {
  auto pictures = gamePictures();
  const auto onlyCross = std::map<std::string_view, GameTexture>{{"FrontEnd/Textures/Btn_Cross.pct",
                                                                  pictures.at("FrontEnd/Textures/Btn_Cross.pct")}};
  GameIconSet set = buildGameIcons(lookupIn(onlyCross));
  EXPECT_EQ(std::count(set.present.begin(), set.present.end(), true), 1);
  EXPECT_TRUE(set.present[size_t(PadIcon::Cross)]);
  EXPECT_FALSE(set.keysPresent);

  auto grey = pictures;  // sample boxes without saturated colour
  paint(grey.at("Frontend/Textures/Dualshock_Btn_Layout.pct"), {218, 104, 17, 44}, rgb(120, 120, 160));
  set = buildGameIcons(lookupIn(grey));
  EXPECT_FALSE(set.present[size_t(PadIcon::Circle)]);
  EXPECT_FALSE(set.present[size_t(PadIcon::Square)]);

  auto noBlue = pictures;
  paint(noBlue.at("FrontEnd/Textures/Btn_Cross.pct"), {0, 0, 32, 32}, kGrey);
  set = buildGameIcons(lookupIn(noBlue));
  EXPECT_FALSE(set.present[size_t(PadIcon::Circle)]);
  EXPECT_TRUE(set.present[size_t(PadIcon::Cross)]);
  EXPECT_EQ(dominantSaturatedColor(filled(4, 4, kGrey), {0, 0, 4, 4}), 0u);
  EXPECT_TRUE(blankKeyPicture(filled(4, 4, 0)).empty());
}

TEST(OverlayIcons, BrightnessFactors) {
  EXPECT_FLOAT_EQ(keyShadeOf(filled(4, 4, rgb(246, 246, 246))), 0.5f);
  EXPECT_FLOAT_EQ(keyShadeOf(filled(4, 4, rgb(100, 100, 100))), 1.0f);
  EXPECT_FLOAT_EQ(keyShadeOf(filled(4, 4, 0x7F00'0000u | 0x202020)), 1.0f);  // no opaque pixel
  GameTexture band = filled(4, 48, rgb(100, 100, 100));
  EXPECT_FLOAT_EQ(bandShadeOf(filled(4, 24, kGrey), 1), 1.0f);
  paint(band, {0, 47, 4, 1}, rgb(200, 200, 200));
  EXPECT_FLOAT_EQ(bandShadeOf(band, 1), 1.0f);
  paint(band, {0, 47, 4, 1}, rgb(25, 25, 25));
  EXPECT_FLOAT_EQ(bandShadeOf(band, 1), 0.5f);
}

}  // namespace
}  // namespace velk
