// The filters' arithmetic and the colour-blind matrices, the picture
// rectangle and the aspect choice: everything of the picture's draw that
// needs no window.
#include "present/present.h"

#include <gtest/gtest.h>

#include <map>

namespace velk {
namespace {

// The picture height is halved until each line has enough output rows to show a beam. 448 lines
// over 1440 rows get 3.2 rows each and stay; over 1080 they would get 2.4, so they drop to 224.
TEST(FilterArithmetic, CrtScanlines) {
  struct Case {
    float picture, output;
    int lines;
  };
  // The last two rows stop halving early: 150 lines stay even over 100 rows, and 1024 over 300
  // ends at 128, with 2.3 rows a line. A picture of height 0 still yields one line.
  const Case cases[] = {{448, 1080, 224}, {448, 1440, 448}, {896, 1080, 224}, {896, 1440, 448},
                        {480, 600, 120},  {0, 1080, 1},     {150, 100, 150},  {1024, 300, 128}};
  for (const Case& c : cases) EXPECT_EQ(crtScanlines(c.picture, c.output), c.lines) << c.picture << " " << c.output;
}

TEST(FilterArithmetic, SharpBilinearPrescale) {
  // The factor is the whole part of output over picture: 1440 / 640 = 2.25 and 1080 / 448 = 2.41
  // both give 2.
  Prescale p = sharpBilinearPrescale(640, 448, 1440, 1080);
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, 2);
  // 600 / 640 is below 1 and would truncate to 0; the factor is held at 1.
  p = sharpBilinearPrescale(640, 448, 600, 420);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 1);
  // One empty side resets both axes: the height alone would still give 2.
  p = sharpBilinearPrescale(0, 448, 1440, 1080);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 1);
}

// The three flags tell whether the sharp, CRT and FSR shaders are usable, in that order. A filter
// looks at its own flag and ignores the others; nearest needs none, and an unknown number such as
// 17 becomes bilinear.
TEST(FilterArithmetic, EffectiveFilterFallsBackToBilinear) {
  EXPECT_EQ(effectiveFilter(kFilterNearest, false, false, false), kFilterNearest);
  EXPECT_EQ(effectiveFilter(kFilterSharp, false, true, true), kFilterBilinear);
  EXPECT_EQ(effectiveFilter(kFilterSharp, true, false, false), kFilterSharp);
  EXPECT_EQ(effectiveFilter(kFilterCrt, true, false, true), kFilterBilinear);
  EXPECT_EQ(effectiveFilter(kFilterFsr, true, true, false), kFilterBilinear);
  EXPECT_EQ(effectiveFilter(kFilterFsr, false, false, true), kFilterFsr);
  EXPECT_EQ(effectiveFilter(17, true, true, true), kFilterBilinear);
}

TEST(FilterArithmetic, WholePixelsRoundHalfAwayFromZero) {
  EXPECT_EQ(roundHalfAway(240.4f), 240);
  EXPECT_EQ(roundHalfAway(240.5f), 241);
  // The negative half tells this rounding from floor(v + 0.5), which would give 0; 562.5 below
  // tells it from rounding to even, which would give 562.
  EXPECT_EQ(roundHalfAway(-0.5f), -1);
  EXPECT_EQ(roundHalfAway(562.5f), 563);
}

TEST(ColorBlind, ModesAndNames) {
  int32_t mode = -1;
  EXPECT_TRUE(parseColorBlindMode("Protanopia", mode));
  EXPECT_EQ(mode, 1);
  EXPECT_TRUE(parseColorBlindMode("TRITANOPIA", mode));
  EXPECT_EQ(mode, 3);
  // A refused name leaves the output as it was, so the 3 from the line before must survive.
  EXPECT_FALSE(parseColorBlindMode("rojo", mode));
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(colorBlindModeFromEnv([](const char*) { return "DeuterAnopia"; }), 2);
  EXPECT_EQ(colorBlindModeFromEnv([](const char*) -> const char* { return nullptr; }), 0);
  EXPECT_STREQ(colorBlindModeName(5), "no");
  // An empty lookup is called without a check, so std::function throws instead of the mode falling
  // back to 0.
  EXPECT_THROW(colorBlindModeFromEnv(EnvironmentLookup{}), std::bad_function_call);
}

TEST(ColorBlind, SimulationRowsAndCorrection) {
  EXPECT_FLOAT_EQ(colorBlindSimulationMatrix(1)[0][0], 0.152286f);
  EXPECT_FLOAT_EQ(colorBlindSimulationMatrix(1)[0][1], 1.052583f);
  EXPECT_FLOAT_EQ(colorBlindSimulationMatrix(1)[0][2], -0.204868f);
  for (int mode = 1; mode <= 3; ++mode) {
    const ColorMatrix s = colorBlindSimulationMatrix(mode);
    const ColorMatrix c = colorBlindMatrix(mode);
    for (int r = 0; r < 3; ++r) {
      // Rows that sum to 1 map any grey to itself, which is why white and black survive both
      // matrices.
      EXPECT_NEAR(s[r][0] + s[r][1] + s[r][2], 1.0f, 1e-5f) << mode;
      EXPECT_NEAR(c[r][0] + c[r][1] + c[r][2], 1.0f, 1e-5f) << mode;
    }
    // C = I + E (I - S), element by element for one entry of each row.
    EXPECT_NEAR(c[0][0], 1.0f, 1e-6f);
    // These two entries spell out E: its first row is zero, so red is kept, and the other rows add
    // 0.7 of the red error plus their own channel's error. For mode 1 the first term here is 0.7 x
    // (1 - 0.152286) = 0.5934.
    EXPECT_NEAR(c[1][0], 0.7f * (1 - s[0][0]) + (0 - s[1][0]), 1e-5f);
    EXPECT_NEAR(c[2][2], 1.0f + 0.7f * (0 - s[0][2]) + (1 - s[2][2]), 1e-5f);
    const ColorRgb white = applyColorMatrix(c, {1, 1, 1});
    const ColorRgb black = applyColorMatrix(c, {0, 0, 0});
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(white[i], 1.0f, 1e-5f);
      EXPECT_EQ(black[i], 0.0f);
    }
  }
  EXPECT_EQ(colorBlindMatrix(0), colorBlindSimulationMatrix(0));
  const ColorRgb clamped = applyColorMatrix(colorBlindMatrix(1), {1, 0, 0});
  for (float v : clamped) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(PictureRect, LetterboxTable) {
  struct Case {
    float w, h, aspect;
    host::Rect expected;
  };
  // The side that limits keeps its full length and the other is centred: 1080 x 4/3 = 1440,
  // leaving (1920 - 1440) / 2 = 240 on the left. The result stays fractional, as 218.75 shows;
  // rounding to pixels happens elsewhere.
  const Case cases[] = {
      {1920, 1080, 4.0f / 3.0f, {240, 0, 1440, 1080}},
      {1920, 1080, 16.0f / 9.0f, {0, 0, 1920, 1080}},
      {1000, 1000, 16.0f / 9.0f, {0, 218.75f, 1000, 562.5f}},
      {960, 720, 16.0f / 9.0f, {0, 90, 960, 540}},
  };
  for (const Case& c : cases) {
    const host::Rect r = letterboxRect(c.w, c.h, c.aspect);
    EXPECT_NEAR(r.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(r.y, c.expected.y, 1e-3f);
    EXPECT_NEAR(r.width, c.expected.width, 1e-3f);
    EXPECT_NEAR(r.height, c.expected.height, 1e-3f);
  }
}

// The rectangle is process-wide: the case starts from none published (a
// negative corner and no size, as a process starts), whatever ran before.
TEST(PictureRect, DefaultsThenPublished) {
  setPictureRect(-1, -1, 0, 0);
  host::Rect r = pictureRect(1920, 1080);
  EXPECT_FLOAT_EQ(r.x, 240);
  EXPECT_FLOAT_EQ(r.width, 1440);
  // The overlay is 512 units across and 512 down, stretched over the picture: 1440 / 512 = 2.8125
  // and 1080 / 512 = 2.109375.
  EXPECT_FLOAT_EQ(overlayUnitScale(1080).x, 2.8125f);
  EXPECT_FLOAT_EQ(overlayUnitScale(1080).y, 2.109375f);
  EXPECT_FLOAT_EQ(pictureRect(100, 0).height, 1.0f);
  setPictureRect(10, 20, 0, 300);  // no width: the 4:3 default for both
  r = pictureRect(800, 600);
  EXPECT_FLOAT_EQ(r.width, 800);
  EXPECT_FLOAT_EQ(r.height, 600);
  EXPECT_FLOAT_EQ(r.x, 10);
  // (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60: the valid y of 20 is dropped along with the
  // negative x.
  setPictureRect(-5, 20, 640, 480);  // x negative: both centred
  r = pictureRect(800, 600);
  EXPECT_FLOAT_EQ(r.x, 80);
  EXPECT_FLOAT_EQ(r.y, 60);
  setPictureRect(0, 45, 800, 450);
  EXPECT_FLOAT_EQ(pictureRect(800, 600).y, 45);
  // The scale follows the published height of 450, not the window's 600.
  EXPECT_FLOAT_EQ(overlayUnitScale(600).y, 450.0f / 512.0f);
}

TEST(PictureRect, RaceCameraClock) {
  forgetRaceCameraFramesForTests();  // a frame an earlier run of the case noted is still recent
  EXPECT_FALSE(raceCameraRecentlyDrawn());
  const double at = noteRaceCameraFrame();
  EXPECT_GE(at, 0.0);
  EXPECT_TRUE(raceCameraRecentlyDrawn());
}

// Mode 0 follows the game, while 1, 2 and 3 fix 4:3, 16:9 and pixel; `shown` is the shape in use
// and is never 0 here. A setting that is not recognised, such as 21:9, means 4:3.
TEST(AspectChoice, SettingRequestsGameAndF10) {
  EXPECT_EQ(AspectChoice::fromSetting(nullptr).mode, 0);
  EXPECT_EQ(AspectChoice::fromSetting("16:9").shown, 2);
  EXPECT_EQ(AspectChoice::fromSetting("pixel").mode, 3);
  EXPECT_EQ(AspectChoice::fromSetting("21:9").mode, 1);
  AspectChoice choice;
  choice.followGame(-1);
  EXPECT_EQ(choice.shown, 1);  // not reported yet: 4:3
  choice.followGame(1);
  EXPECT_EQ(choice.shown, 2);
  choice.followGame(-1);
  EXPECT_EQ(choice.shown, 2);  // keeps the last choice
  choice.cycle();              // F10 from 16:9 makes pixel explicit
  EXPECT_EQ(choice.mode, 3);
  // An explicit mode makes the game's report irrelevant; request(0) further down hands the choice
  // back.
  choice.followGame(0);
  EXPECT_EQ(choice.shown, 3);
  EXPECT_FLOAT_EQ(choice.ratio(704, 480), 704.0f / 480.0f);
  // Without a picture size the pixel shape falls back to 1 instead of dividing by zero.
  EXPECT_FLOAT_EQ(choice.ratio(0, 0), 1.0f);
  choice.cycle();
  EXPECT_EQ(choice.shown, 1);
  choice.request(0);
  choice.followGame(0);
  EXPECT_EQ(choice.shown, 1);
  choice.request(2);
  EXPECT_FLOAT_EQ(choice.ratio(640, 448), 16.0f / 9.0f);
}

}  // namespace
}  // namespace velk
