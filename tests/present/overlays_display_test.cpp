// The overlays drawn for real (Xvfb + Mesa llvmpipe) into a render target
// and read back: notices in their three places with fades, wrapping and the
// boxes they avoid, the frame counter, the help bar in its text and graphic
// forms on one and two rows, and a notice set from another thread. Game
// fonts and pictures come from fixture files put into the asset store.
#include "asset_fixtures.h"
#include "test_window.h"

#include <core/host_state.h>
#include <present/present.h>

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace velk {
namespace {

using Rgb = std::array<int, 3>;

class OverlayDisplay : public HiddenWindowSuite<OverlayDisplay> {
 public:
  static constexpr const char* kWindowTitle = "overlay test";

 protected:
  void SetUp() override {
    ASSERT_NE(s_window, nullptr);
    resize(640, 480);
    forgetRememberedBoxes();
    resetGameLanguage();
    // Each case starts with none of the game's fonts and pictures.
    resetGameAssetsForTests();
    releaseGameFontTextures();
    releaseGameGraphicsTextures();
    std::string ignored;
    while (takeNotice(ignored)) {
    }
  }

  void resize(int width, int height) {
    std::string error;
    target = host::RenderTarget::create(width, height, host::TextureFilter::Nearest, error);
    ASSERT_TRUE(target) << error;
    setPictureRect(0, 0, float(width), float(height));
  }
  // A new frame at window time `seconds`, cleared to black.
  void frame(double seconds) {
    host::clear(target->target(), {0, 0, 0, 1});
    beginOverlayFrame(target->target(), seconds);
  }
  host::Image pixels() { return host::readPixels(target->target()); }
  static Rgb at(const host::Image& image, float x, float y) {
    const uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
  }
  // Pixels brighter than `level` in the box (text).
  static int bright(const host::Image& image, const HostOverlayBox& box, int level = 200) {
    int count = 0;
    for (int y = int(box.y); y < int(box.y + box.height); ++y)
      for (int x = int(box.x + box.accentWidth); x < int(box.x + box.width); ++x)
        if (at(image, float(x), float(y))[1] > level) ++count;
    return count;
  }

  std::optional<host::RenderTarget> target;
};

constexpr Rgb kBlack{0, 0, 0};

TEST_F(OverlayDisplay, GameGraphicsLoadOnceAPictureArrives) {
  // Nothing of the game's is in the store yet.
  std::vector<uint8_t> texels(32 * 32, 1);
  for (int y = 10; y < 22; ++y)
    for (int x = 10; x < 22; ++x) texels[size_t(y) * 32 + size_t(x)] = 2;
  std::vector<uint32_t> palette(16, 0x80C8'C8C8u);
  palette[2] = 0x80E6'2828u;  // blue (R 40, G 40, B 230)
  const fixtures::Bytes cross = fixtures::picture(32, 32, 4, texels, palette);
  storeGameAsset("FrontEnd/Textures/Btn_Cross.pct", cross);
  frame(300);
  testing::internal::CaptureStdout();
  refreshGameGraphics();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[avisos] grafico del juego FrontEnd/Textures/Btn_Cross.pct: 32x32"), std::string::npos) << log;
  EXPECT_NE(log.find("[avisos] graficos del juego: 1 de 18 iconos, tecla no, banda no, cinta no"), std::string::npos)
      << log;
  EXPECT_TRUE(gameGraphics().icons[size_t(PadIcon::Cross)].loaded());
  EXPECT_FALSE(gameGraphics().icons[size_t(PadIcon::Circle)].loaded());
  // The same bytes again: no decode, no rebuild, no message; a broken newer
  // version is reported and the old picture stays.
  storeGameAsset("FrontEnd/Textures/Btn_Cross.pct", cross);
  frame(301);
  testing::internal::CaptureStdout();
  refreshGameGraphics();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  storeGameAsset("FrontEnd/Textures/Btn_Cross.pct", {1, 2, 3});
  frame(302);
  testing::internal::CaptureStderr();
  refreshGameGraphics();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[avisos] no se pudo leer el grafico del juego FrontEnd/Textures/Btn_Cross.pct (3 bytes)\n");
  EXPECT_TRUE(gameGraphics().icons[size_t(PadIcon::Cross)].loaded());
}


TEST_F(OverlayDisplay, NoticeInItsThreePlacesWithTheBuiltInFont) {
  const HostOverlayPlace places[] = {HostOverlayPlace::TopRight, HostOverlayPlace::TopLeft,
                                     HostOverlayPlace::BottomCentre};
  for (HostOverlayPlace place : places) {
    frame(100.0 + double(place) * 10);
    const HostOverlayBox box = drawNotice("Foto guardada", place, 1.0f, {252, 1, 1, 255}, size_t(-1), nullptr);
    ASSERT_TRUE(box.present());
    ASSERT_EQ(box.lines.size(), 1u);
    EXPECT_EQ(box.lines[0], "FOTO GUARDADA");
    const host::Image image = pixels();
    // 480 rows: size 12, margin 2, inset 2, accent 2.
    EXPECT_FLOAT_EQ(box.lineHeight, 12);
    const float edge = place == HostOverlayPlace::TopRight ? box.x + box.width
                       : place == HostOverlayPlace::TopLeft ? box.x
                                                            : box.y + box.height;
    EXPECT_FLOAT_EQ(edge, place == HostOverlayPlace::TopRight ? 640 - 2
                          : place == HostOverlayPlace::TopLeft ? 2
                                                               : 480 - 4);
    EXPECT_EQ(at(image, box.x + 1, box.y + box.height / 2), (Rgb{252, 1, 1})) << int(place);
    EXPECT_EQ(at(image, box.x + box.width - 1, box.y + 1), (Rgb{11, 11, 11})) << int(place);  // 14 at 200/255
    EXPECT_GT(bright(image, box), 20) << int(place);
    EXPECT_EQ(at(image, box.x + box.width + 3, box.y + 1), kBlack);
  }
}

TEST_F(OverlayDisplay, FadesScaleTheWholeNotice) {
  frame(5);
  const HostOverlayBox box =
      drawNotice("medio", HostOverlayPlace::TopLeft, noticeFadeAlpha(0.075, 3), {252, 1, 1, 255}, size_t(-1), nullptr);
  const host::Image image = pixels();
  const Rgb accent = at(image, box.x + 1, box.y + 2);
  EXPECT_NEAR(accent[0], 126, 2);
  EXPECT_EQ(bright(image, box, 140), 0);  // no text at full strength
  frame(6);
  EXPECT_FALSE(drawNotice("nada", HostOverlayPlace::TopLeft, 0.0f, {252, 1, 1, 255}, size_t(-1), nullptr).present());
  EXPECT_FALSE(drawNotice("", HostOverlayPlace::TopLeft, 1.0f, {252, 1, 1, 255}, size_t(-1), nullptr).present());
  EXPECT_EQ(at(pixels(), 5, 5), kBlack);
}

TEST_F(OverlayDisplay, WrapsInANarrowWindow) {
  resize(200, 480);
  frame(1);
  const HostOverlayBox box = drawNotice("Modo foto: solo en carrera o en la repetición.", HostOverlayPlace::BottomCentre,
                                        1.0f, {252, 1, 1, 255}, size_t(-1), nullptr);
  ASSERT_GT(box.lines.size(), 1u);
  EXPECT_EQ(box.lines.back().find("REPETICIÓN"), box.lines.back().size() - std::string("REPETICIÓN.").size());
  EXPECT_FLOAT_EQ(box.height, float(box.lines.size()) * box.lineHeight + 2 * box.inset);
  const host::Image image = pixels();
  // Text on the first and on the last line.
  HostOverlayBox first = box, last = box;
  first.height = box.lineHeight + box.inset;
  last.y = box.y + box.height - box.lineHeight - box.inset;
  last.height = box.lineHeight;
  EXPECT_GT(bright(image, first), 5);
  EXPECT_GT(bright(image, last), 5);
}

TEST_F(OverlayDisplay, FrameCounterAndTheNoticesThatAvoidIt) {
  frame(20);
  drawHostFpsCounter(59.6);
  const std::optional<HostOverlayBox> counter = recentTopRightBox();
  ASSERT_TRUE(counter);
  const host::Image image = pixels();
  // Number box (78, 79, 112), label box white, both with a grey underline.
  EXPECT_EQ(at(image, counter->x + 1, counter->y + 1), (Rgb{78, 79, 112}));
  EXPECT_EQ(at(image, counter->x + counter->width - 1, counter->y + 1), (Rgb{252, 252, 252}));
  EXPECT_EQ(at(image, counter->x + 1, counter->y + counter->height - 1), (Rgb{128, 128, 128}));
  EXPECT_FLOAT_EQ(counter->x + counter->width, 640 - 2);
  int dark = 0;  // "FPS" in black on the label box
  for (float x = counter->x + counter->width / 2; x < counter->x + counter->width; ++x)
    for (float y = counter->y; y < counter->y + counter->height - 1; ++y)
      if (at(image, x, y) == kBlack) ++dark;
  EXPECT_GT(dark, 10);

  // A wide top-left notice drops below the counter; a short one stays.
  const std::string wide(85, 'X');
  frame(20.2);
  EXPECT_FLOAT_EQ(drawHostNotice(wide, HostOverlayPlace::TopLeft, 1.0f, {60, 200, 60, 255}, size_t(-1)).y,
                  counter->y + counter->height + 2);
  EXPECT_FLOAT_EQ(drawHostNotice("red", HostOverlayPlace::TopLeft, 1.0f, {60, 200, 60, 255}, size_t(-1)).y, 2);
  frame(20.3);  // the counter was drawn 0.3 s ago: it no longer counts
  EXPECT_FLOAT_EQ(drawHostNotice(wide, HostOverlayPlace::TopLeft, 1.0f, {60, 200, 60, 255}, size_t(-1)).y, 2);
}

TEST_F(OverlayDisplay, ANoticeSetOnAnotherThreadShowsOnTheNextFrame) {
  frame(40);
  drawCurrentNotice();
  EXPECT_EQ(at(pixels(), 320, 470), kBlack);
  std::thread([] { setNotice("Foto guardada: Vexra.png"); }).join();
  frame(40.5);
  drawCurrentNotice();  // fading in: 0 at its first frame
  frame(40.7);
  drawCurrentNotice();
  const host::Image image = pixels();
  int red = 0;
  for (int x = 0; x < 640; ++x)
    for (int y = 440; y < 480; ++y)
      if (at(image, float(x), float(y)) == Rgb{252, 1, 1}) ++red;
  EXPECT_GT(red, 10);
  frame(43.6);  // past its three seconds
  drawCurrentNotice();
  EXPECT_EQ(at(pixels(), 320, 470), kBlack);
}

// A help bar whose pictures and font are (or are not) in the store.
HelpBar keyboardBar(int groups) {
  HelpBar bar;
  bar.title = "Repetición";
  for (int i = 0; i < groups; ++i) bar.left.push_back({{{PadIcon::Cross, "J"}}, "atrás"});
  return bar;
}

TEST_F(OverlayDisplay, HelpBarTextFormWithoutTheGameGraphics) {
  frame(60);
  const HostOverlayBox box = drawHostHelpBar(keyboardBar(2), 1.0f);
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_EQ(box.lines[0], "REPETICIÓN: J ATRÁS, J ATRÁS.");
  EXPECT_FLOAT_EQ(box.y + box.height, 480 - 4);
  EXPECT_EQ(at(pixels(), box.x + 1, box.y + 3), (Rgb{252, 1, 1}));
  // A host notice drawn after it sits above it.
  setNotice("Aviso");
  frame(60.1);
  drawHostHelpBar(keyboardBar(2), 1.0f);
  drawCurrentNotice();
  frame(60.3);
  drawHostHelpBar(keyboardBar(2), 1.0f);
  const HostOverlayBox notice =
      drawHostNotice("Aviso", HostOverlayPlace::BottomCentre, 1.0f, {252, 1, 1, 255}, size_t(-1));
  EXPECT_FLOAT_EQ(notice.y + notice.height, box.y - 2);
}

TEST_F(OverlayDisplay, PanelsWithoutTheGameGraphics) {
  frame(70);
  drawGamePanel({64, 64, 128, 64}, 1.0f);
  drawHostPanel(-100, 90, 300, 1.0f);
  drawHostPanel(256, 10, 520, 1.0f);  // below the picture: nothing
  const host::Image image = pixels();
  EXPECT_EQ(at(image, 100 * 1.25f, 90 * 480.0f / 512), (Rgb{14, 14, 14}));
  EXPECT_EQ(at(image, 50 * 1.25f, 90 * 480.0f / 512), kBlack);
  // The host panel lies left of the picture (picture x 0): only its right
  // part would be in the target; move the picture to see it.
  setPictureRect(200, 0, 440, 480);
  frame(70.1);
  drawHostPanel(-100, 90, 300, 1.0f);
  EXPECT_EQ(at(pixels(), 200 - 50 * 440.0f / 512, 400), (Rgb{12, 20, 36}));
  EXPECT_FALSE(drawCaptionPanel("1", "COCHE", "", 1.0f).present());  // no game font yet

  // The menu's pieces: a plain panel, the focused row and text in the
  // built-in font while the game's is missing.
  setPictureRect(0, 0, 640, 480);
  frame(70.2);
  fillPanel({100, 100, 200, 100}, {12, 20, 36, 255}, 1.0f);
  drawFocusRow({100, 120, 200, 20}, 1.0f);
  const TextSize size = measureOverlayText("MENU", 20);
  EXPECT_GT(size.width, 20);
  drawOverlayText("MENU", 110, 160, 20, {251, 251, 252, 255}, 1.0f, true);
  const host::Image menu = pixels();
  EXPECT_EQ(at(menu, 290 * 1.25f, 110 * 480.0f / 512), (Rgb{12, 20, 36}));
  EXPECT_EQ(at(menu, 101 * 1.25f, 130 * 480.0f / 512), (Rgb{252, 1, 1}));
  const Rgb focus = at(menu, 290 * 1.25f, 130 * 480.0f / 512);
  EXPECT_GT(focus[0], 12);
  int bright = 0;
  for (float x = 110 * 1.25f; x < (110 + size.width) * 1.25f; ++x)
    for (float y = 150 * 480.0f / 512; y < 170 * 480.0f / 512; ++y)
      if (at(menu, x, y)[0] > 240) ++bright;
  EXPECT_GT(bright, 30);
}

std::vector<uint32_t> solidPalette(uint32_t colour) {
  std::vector<uint32_t> palette(16, colour | 0x80'000000u);
  palette[0] = 0;
  return palette;
}

void storeFixtureGraphics() {
  // Band: 64 x 64, green; key caps: 16 x 32 grey; a eurostyle font.
  const std::vector<uint8_t> full(64 * 64, 1), cap(16 * 32, 1);
  storeGameAsset("Frontend/Textures/New_Border_Bot.pct", fixtures::picture(64, 64, 4, full, solidPalette(0x00C800)));
  storeGameAsset("Frontend/Textures/Btn_Grey_End.pct", fixtures::picture(16, 32, 4, cap, solidPalette(0x808080)));
  storeGameAsset("Frontend/Textures/Btn_Grey_Mid.pct", fixtures::picture(16, 32, 4, cap, solidPalette(0x808080)));
  std::vector<uint8_t> atlas(128 * 128, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x) atlas[y * 128 + x] = 15;
  std::vector<fixtures::GlyphSpec> glyphs;
  for (uint32_t code : {uint32_t('?'), uint32_t('A')}) glyphs.push_back({code, 8, 12, 0.0f, 1.0f, 9, 0});
  std::vector<uint32_t> white(16, 0x80FF'FFFFu);
  white[0] = 0;
  recordGameAsset("Fonts/eurostyleMediumPx.bft", fixtures::font(15, glyphs, 128, 128, atlas, white));
}

TEST_F(OverlayDisplay, HelpBarGraphicOnOneAndTwoRows) {
  storeFixtureGraphics();
  frame(80);
  testing::internal::CaptureStdout();
  const HostOverlayBox one = drawHostHelpBar(keyboardBar(2), 1.0f);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[avisos] letra del juego Fonts/eurostyleMediumPx.bft: 2 glifos, atlas 128x128, linea de 15 px"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("banda si"), std::string::npos) << log;
  ASSERT_TRUE(one.present());
  EXPECT_TRUE(one.lines.empty());  // the graphic form
  EXPECT_FLOAT_EQ(one.y, 448.0f * 480 / 512);
  host::Image image = pixels();
  const Rgb band = at(image, 320, (448 + 3) * 480.0f / 512);
  EXPECT_EQ(band, (Rgb{0, 200, 0}));
  EXPECT_EQ(at(image, 320, 430 * 480.0f / 512), kBlack);
  // Key caps are grey: some pixel in the key's row has R = G = B around 128.
  bool grey = false;
  for (float x = 18 * 1.25f; x < 60 * 1.25f; ++x) {
    const Rgb p = at(image, x, 493 * 480.0f / 512);
    if (p[0] == p[2] && p[0] > 100 && p[0] < 140) grey = true;
  }
  EXPECT_TRUE(grey);

  frame(80.1);
  const HostOverlayBox two = drawHostHelpBar(keyboardBar(12), 1.0f);
  EXPECT_FLOAT_EQ(two.y, 422.0f * 480 / 512);
  image = pixels();
  EXPECT_EQ(at(image, 320, 430 * 480.0f / 512), (Rgb{0, 200, 0}));
  EXPECT_EQ(at(image, 320, 420 * 480.0f / 512), kBlack);
}

TEST_F(OverlayDisplay, ABrokenNewerFontKeepsTheOldOne) {
  storeFixtureGraphics();
  frame(400);
  testing::internal::CaptureStdout();
  refreshGameFonts();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(hasGameFont());
  ASSERT_TRUE(recordGameAsset("Fonts/eurostyleMediumPx.bft", {1, 2, 3, 4, 5, 6, 7}));
  frame(401);
  testing::internal::CaptureStderr();
  refreshGameFonts();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[avisos] no se pudo leer la letra del juego Fonts/eurostyleMediumPx.bft (7 bytes): sigue la de antes\n");
  EXPECT_TRUE(hasGameFont());
  EXPECT_FALSE(recordGameAsset("Fonts/eurostyleMediumPx.bft", {1, 2, 3, 4, 5, 6, 7}));
  frame(402);
  testing::internal::CaptureStderr();
  refreshGameFonts();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(OverlayDisplay, CaptionAboveTheHelpBarAndItsColours) {
  storeFixtureGraphics();
  frame(90);  // no help bar: the caption's boxes end at 483 units
  const HostOverlayBox box = drawCaptionPanel("7", "A", "A", 1.0f);
  ASSERT_TRUE(box.present());
  const float unitX = 640.0f / 512, unitY = 480.0f / 512;
  EXPECT_FLOAT_EQ(box.y, 441 * unitY);
  const host::Image image = pixels();
  const CaptionLayout layout = captionLayout(512, 8, 8, 8);
  EXPECT_FLOAT_EQ(layout.badge.width, 18);
  EXPECT_FLOAT_EQ(layout.title.x, 18 + 22);
  EXPECT_FLOAT_EQ(layout.title.width, 115);
  EXPECT_EQ(at(image, (layout.title.x + layout.title.width - 2) * unitX, (441 + 2) * unitY), (Rgb{251, 251, 251}));
  EXPECT_EQ(at(image, (layout.title.x + layout.title.width - 2) * unitX, (441 + 18.5f) * unitY), (Rgb{220, 219, 220}));
  EXPECT_EQ(at(image, (layout.title.x + layout.title.width - 2) * unitX, (441 + 30) * unitY), (Rgb{78, 79, 111}));
  EXPECT_EQ(at(image, 21 * unitX, (441 + 1) * unitY), (Rgb{78, 79, 111}));
  EXPECT_EQ(at(image, 21 * unitX, (441 + 40.5f) * unitY), (Rgb{32, 32, 32}));
  // Under a one-row bar (top 448) the bottom is at 442; under two rows (422) at 416.
  EXPECT_FLOAT_EQ(captionLayout(448, 0, 0, 0).title.y, 400);
  EXPECT_FLOAT_EQ(captionLayout(422, 0, 0, 0).title.y + 42, 416);
  EXPECT_FLOAT_EQ(captionLayout(512, 0, 0, 0).title.x, 20);  // no badge box
}

TEST_F(OverlayDisplay, PhotoModeShowsItsHelpAndTheCaption) {
  storeFixtureGraphics();
  resetPhotoModeForTests();
  resetHostNoticesForTests();
  resetInputHelpForTests();
  double host = 500;
  OverlayInputServices services;
  services.hostSeconds = [&] { return host; };
  setOverlayInputServices(services);
  markRaceCameraDrawn();
  ASSERT_TRUE(togglePhotoMode());
  frame(200);
  drawInputHelp();  // the bar fades in from 0
  frame(201);
  drawInputHelp();
  const std::optional<HostOverlayBox> bar = recentHelpBarBox();
  ASSERT_TRUE(bar);
  EXPECT_FLOAT_EQ(bar->y, 422 * 480.0f / 512);  // ten groups and more: two rows
  EXPECT_EQ(at(pixels(), 320, 430 * 480.0f / 512), (Rgb{0, 200, 0}));
  setReplayCarInfo({"A", "A", 3});
  drawPhotoCaption();  // a new caption starts fading in
  frame(201.5);
  markRaceCameraDrawn();
  drawInputHelp();
  drawPhotoCaption();
  const host::Image image = pixels();
  // The caption's title box ends at 416 units, above the bar.
  EXPECT_EQ(at(image, 60 * 640.0f / 512, (416 - 42 + 2) * 480.0f / 512), (Rgb{251, 251, 251}));
  // L3 hides both.
  helpToggleRequested.store(true);
  frame(202);
  drawInputHelp();
  drawPhotoCaption();
  EXPECT_EQ(at(pixels(), 320, 430 * 480.0f / 512), kBlack);
  EXPECT_EQ(at(pixels(), 60 * 640.0f / 512, (416 - 42 + 2) * 480.0f / 512), kBlack);
  togglePhotoMode();
  setOverlayInputServices({});
}

}  // namespace
}  // namespace velk
