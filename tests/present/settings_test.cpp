// The display settings' texts: parsers, the environment and the options
// map, the window sizes the menu offers and the frame limiter's rate.
#include "present/present.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velk {
namespace {

// Presents a map as an environment. The lambda keeps its own copy, so the caller's map may go
// away, and a returned pointer stays good only as long as the lambda holding that copy. An absent
// name gives null, which keeps an unset variable apart from one set to an empty text.
EnvironmentLookup lookupIn(const std::map<std::string, std::string>& values) {
  return [values](const char* name) -> const char* {
    auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.c_str();
  };
}

TEST(DisplaySettingsTexts, ParseWindowSize) {
  struct Case {
    const char* text;
    bool ok;
    int width, height;
  };
  // The rows sit on both sides of the limits: 320x240 and 7680x4320 pass, while 319, 239 and 7681
  // fail. Leading zeros are accepted, but a sign, a leading space or a second "x" refuses the
  // whole text.
  const Case cases[] = {
      {"1280x720", true, 1280, 720},   {"1280X720", true, 1280, 720}, {"7680x4320", true, 7680, 4320},
      {"320x240", true, 320, 240},     {"319x240", false, 0, 0},      {"320x239", false, 0, 0},
      {"7681x100", false, 0, 0},       {"x720", false, 0, 0},         {"1280x", false, 0, 0},
      {"123456x720", false, 0, 0},     {"1280*720", false, 0, 0},     {" 1280x720", false, 0, 0},
      {"01280x0720", true, 1280, 720}, {"+1280x720", false, 0, 0},    {"1280x720x5", false, 0, 0},
  };
  for (const Case& c : cases) {
    // No accepted text can give -1, so finding it afterwards proves that a refused text wrote
    // neither output. "320x239" would catch a parser that stores the good width before it rejects
    // the height.
    int32_t width = -1, height = -1;
    EXPECT_EQ(parseWindowSize(c.text, width, height), c.ok) << c.text;
    EXPECT_EQ(width, c.ok ? c.width : -1) << c.text;
    EXPECT_EQ(height, c.ok ? c.height : -1) << c.text;
  }
}

TEST(DisplaySettingsTexts, FiltersModesAndFlags) {
  int32_t filter = -1;
  // Digits work just for codes 0 and 1; the later filters have to be named, which is why "2" is
  // among the refused texts below.
  for (const auto& [text, code] : std::map<std::string, int>{
           {"0", 0}, {"1", 1}, {"cercano", 0}, {"bilineal", 1}, {"nitido", 2}, {"fsr", 3}, {"crt", 4}}) {
    EXPECT_TRUE(parseDisplayFilter(text, filter)) << text;
    EXPECT_EQ(filter, code) << text;
  }
  // 7 is no filter's code, so one check after the loop shows that none of the five refused texts
  // touched the output.
  filter = 7;
  for (const char* bad : {"2", "FSR", " crt", "Nitido", ""}) EXPECT_FALSE(parseDisplayFilter(bad, filter)) << bad;
  EXPECT_EQ(filter, 7);
  int32_t mode = -1;
  EXPECT_TRUE(parseWindowMode("sin_bordes", mode));
  EXPECT_EQ(mode, 1);
  EXPECT_FALSE(parseWindowMode("Completa", mode));
  bool flag = false;
  EXPECT_TRUE(parseFlagText("1", flag));
  EXPECT_TRUE(flag);
  // The flag's text is compared, not converted: "01" and " 1" are refused although both would read
  // as the number 1.
  for (const char* bad : {"true", "01", " 1", "yes"}) EXPECT_FALSE(parseFlagText(bad, flag)) << bad;
  // A code outside the known range gets the default's name: 9 gives the name of filter 1, and -1
  // that of window mode 0.
  EXPECT_STREQ(displayFilterName(9), "bilineal");
  EXPECT_STREQ(windowModeName(-1), "ventana");
  EXPECT_EQ(windowSizeText(960, 720), "960x720");
}

TEST(DisplaySettingsTexts, FromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    DisplaySettings expected;
  };
  auto settings = [](int filter, bool vsync, bool fps, int mode, int w, int h) {
    DisplaySettings s;
    s.filter = filter;
    s.vsync = vsync;
    s.showFps = fps;
    s.windowMode = mode;
    s.width = w;
    s.height = h;
    return s;
  };
  // VELK_PANTALLA wins when it parses, so "completa" gives 2 despite the older variable.
  // "Completa" does not parse, so VELK_PANTALLA_COMPLETA=1 decides and gives 1, borderless. Each
  // bad value falls back on its own: "FSR" leaves filter 1 while 1600x900 is still taken, and
  // 200x100, under the minimum, leaves both 960 and 720.
  const Case cases[] = {
      {{}, settings(1, false, false, 0, 960, 720)},
      {{{"VELK_PANTALLA", "completa"}, {"VELK_PANTALLA_COMPLETA", "1"}}, settings(1, false, false, 2, 960, 720)},
      {{{"VELK_PANTALLA", "Completa"}, {"VELK_PANTALLA_COMPLETA", "1"}}, settings(1, false, false, 1, 960, 720)},
      {{{"VELK_PANTALLA_COMPLETA", "2"}}, settings(1, false, false, 0, 960, 720)},
      {{{"VELK_FILTRO", "0"}, {"VELK_VSYNC", "true"}}, settings(0, false, false, 0, 960, 720)},
      {{{"VELK_FILTRO", "2"}, {"VELK_VSYNC", "1"}, {"VELK_MOSTRAR_FPS", "1"}}, settings(1, true, true, 0, 960, 720)},
      {{{"VELK_FILTRO", "FSR"}, {"VELK_TAMANO_VENTANA", "1600x900"}}, settings(1, false, false, 0, 1600, 900)},
      {{{"VELK_FILTRO", "crt"}, {"VELK_TAMANO_VENTANA", "200x100"}}, settings(4, false, false, 0, 960, 720)},
  };
  for (const Case& c : cases) {
    const DisplaySettings s = displaySettingsFromEnv(lookupIn(c.env));
    EXPECT_EQ(s.filter, c.expected.filter);
    EXPECT_EQ(s.vsync, c.expected.vsync);
    EXPECT_EQ(s.showFps, c.expected.showFps);
    EXPECT_EQ(s.windowMode, c.expected.windowMode);
    EXPECT_EQ(s.width, c.expected.width);
    EXPECT_EQ(s.height, c.expected.height);
  }
  // A callable lookup is a precondition. Calling an empty std::function throws, and the exception
  // reaches the caller instead of turning into default settings.
  EXPECT_THROW(displaySettingsFromEnv(EnvironmentLookup{}), std::bad_function_call);
}

TEST(DisplaySettingsTexts, OptionsRoundTrip) {
  // Each field gets a value other than the one an empty environment yields, so a field lost on the
  // way to the map would show.
  DisplaySettings s;
  s.filter = kFilterCrt;
  s.vsync = true;
  s.showFps = true;
  s.windowMode = kWindowModeBorderless;
  s.width = 1280;
  s.height = 960;
  const OptionMap options = displaySettingsToOptions(s);
  // Comparing the whole map also catches an extra key. Filter and mode are written by name, not by
  // code.
  EXPECT_EQ(options, (OptionMap{{"filtro", "crt"},
                                {"vsync", "1"},
                                {"mostrar_fps", "1"},
                                {"pantalla", "sin_bordes"},
                                {"tamano_ventana", "1280x960"}}));
  const DisplaySettings back = displaySettingsFromOptions(options);
  EXPECT_EQ(back.filter, s.filter);
  EXPECT_EQ(back.windowMode, s.windowMode);
  EXPECT_EQ(back.width, 1280);
  // No legacy key in the options file; missing keys keep the defaults.
  const DisplaySettings partial = displaySettingsFromOptions({{"pantalla_completa", "1"}, {"filtro", "nada"}});
  EXPECT_EQ(partial.windowMode, kWindowModeWindow);
  // An unknown filter name counts like a missing key: "nada" leaves the bilinear default.
  EXPECT_EQ(partial.filter, kFilterBilinear);
}

TEST(DisplaySettingsTexts, WindowSizesForAMonitor) {
  using Sizes = std::vector<std::string>;
  // Sizes are ordered by width, then height, so 1280x720 comes before 1280x960. The monitor's own
  // size is the upper limit and is itself included.
  EXPECT_EQ(listWindowSizes({}, 1920, 1080),
            (Sizes{"960x720", "1280x720", "1280x960", "1440x1080", "1600x900", "1920x1080"}));
  // A monitor of 0 x 0 sets no limit, so the full list of ten comes back.
  EXPECT_EQ(listWindowSizes({}, 0, 0).size(), 10u);
  // The extra 1000x700 sorts between 960x720 and 1280x720, at index 1. A second 960x720 would take
  // that index if duplicates were not merged.
  EXPECT_EQ(listWindowSizes({"1000x700", "nada", "960x720"}, 1920, 1080)[1], "1000x700");
  // A small monitor still gets 960x720 and its own size; one above 7680x4320
  // is not offered.
  EXPECT_EQ(listWindowSizes({}, 800, 600), (Sizes{"800x600", "960x720"}));
  // The height of 4320 is within the limit but the width of 10240 is not, so the monitor's size is
  // not added and the list stays at ten.
  const Sizes huge = listWindowSizes({}, 10240, 4320);
  EXPECT_EQ(huge.size(), 10u);
  EXPECT_EQ(huge.back(), "3840x2160");
}

TEST(DisplaySettingsTexts, TargetFrameRate) {
  // Without vsync the rate is 60 whatever the monitor. With it the rate is twice the refresh but
  // at least 120: 75 gives 150, while 50 would give 100 and is raised to 120.
  EXPECT_EQ(targetFrameRate(false, 144), 60);
  EXPECT_EQ(targetFrameRate(true, 60), 120);
  EXPECT_EQ(targetFrameRate(true, 144), 288);
  EXPECT_EQ(targetFrameRate(true, 50), 120);
  EXPECT_EQ(targetFrameRate(true, 75), 150);
}

}  // namespace
}  // namespace velk
