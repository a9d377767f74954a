// The display settings' text forms (environment, options file, options menu)
// and the window sizes the menu offers.

#include "present.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velk {
namespace {

// Reads the display settings from environment variables or an options map into a DisplaySettings
// value and writes them back as text, with the same parsers behind both sources. A parser touches
// its output only once it has accepted the whole text, so a missing or malformed entry leaves the
// struct's default standing. The names written out are the ones the parsers accept, and the
// position of a name in its table is its numeric code. The menu's size list goes through the size
// parser as well, so its range limits hold there too.
constexpr const char* kFilterNames[] = {"cercano", "bilineal", "nitido", "fsr", "crt"};
constexpr const char* kWindowModeNames[] = {"ventana", "sin_bordes", "completa"};

// The order here is free, since listWindowSizes sorts its result.
constexpr std::pair<int, int> kWindowSizes[] = {
    {960, 720},   {1280, 720},  {1280, 960},  {1440, 1080}, {1600, 900},
    {1600, 1200}, {1920, 1080}, {1920, 1440}, {2560, 1440}, {3840, 2160},
};

// 1 to 5 decimal digits, nothing else.
bool parseDimension(std::string_view text, int& value) {
  // Five digits keep the result at 99999 or less, so the sum below cannot overflow an int. Leading
  // zeros pass: "00720" is 720.
  if (text.empty() || text.size() > 5) return false;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  value = result;
  return true;
}

void readWindowMode(const char* text, DisplaySettings& settings) {
  if (text) parseWindowMode(text, settings.windowMode);
}

}  // namespace

bool parseDisplayFilter(std::string_view text, int32_t& filter) {
  // The digits stand for the first two codes only; "2" is rejected, and so is "FSR", because names
  // are matched with their case.
  if (text == "0" || text == "1") {
    filter = text[0] - '0';
    return true;
  }
  for (int32_t code = 0; code < 5; ++code) {
    if (text == kFilterNames[code]) {
      filter = code;
      return true;
    }
  }
  return false;
}

bool parseWindowMode(std::string_view text, int32_t& mode) {
  for (int32_t code = 0; code < 3; ++code) {
    if (text == kWindowModeNames[code]) {
      mode = code;
      return true;
    }
  }
  return false;
}

bool parseFlagText(std::string_view text, bool& flag) {
  if (text != "0" && text != "1") return false;
  flag = text == "1";
  return true;
}

bool parseWindowSize(std::string_view text, int32_t& width, int32_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  int w = 0, h = 0;
  // Both halves must be digits alone: "1280x720x2" fails because the split is at the first x and
  // leaves "720x2", and "1280 x 720" fails on its spaces.
  if (!parseDimension(text.substr(0, x), w) || !parseDimension(text.substr(x + 1), h)) return false;
  // The limits themselves are accepted, from 320x240 up to 7680x4320.
  if (w < 320 || w > 7680 || h < 240 || h > 4320) return false;
  width = w;
  height = h;
  return true;
}

std::string windowSizeText(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

const char* displayFilterName(int32_t filter) {
  // An out-of-range code gives the bilinear name, so the text written is one parseDisplayFilter
  // can read back.
  return filter >= 0 && filter < 5 ? kFilterNames[filter] : kFilterNames[kFilterBilinear];
}

const char* windowModeName(int32_t mode) {
  return mode >= 0 && mode < 3 ? kWindowModeNames[mode] : kWindowModeNames[kWindowModeWindow];
}

DisplaySettings displaySettingsFromEnv(const EnvironmentLookup& lookup) {
  DisplaySettings settings;
  if (const char* text = lookup("VELK_FILTRO")) parseDisplayFilter(text, settings.filter);
  if (const char* text = lookup("VELK_VSYNC")) parseFlagText(text, settings.vsync);
  if (const char* text = lookup("VELK_MOSTRAR_FPS")) parseFlagText(text, settings.showFps);
  const char* mode = lookup("VELK_PANTALLA");
  int32_t parsed = 0;
  // The older switch counts only when this variable is unset or holds an unknown name; a
  // recognised name wins over it.
  if (mode && parseWindowMode(mode, parsed)) {
    settings.windowMode = parsed;
  } else {
    // The older switch: "1" asked for the borderless window.
    const char* old = lookup("VELK_PANTALLA_COMPLETA");
    if (old && std::strcmp(old, "1") == 0) settings.windowMode = kWindowModeBorderless;
  }
  if (const char* text = lookup("VELK_TAMANO_VENTANA")) parseWindowSize(text, settings.width, settings.height);
  return settings;
}

DisplaySettings displaySettingsFromOptions(const OptionMap& options) {
  DisplaySettings settings;
  // The pointer refers to the string inside the map, so it holds while the caller's map is
  // unchanged.
  const auto text = [&](const char* key) -> const std::string* {
    auto found = options.find(key);
    return found == options.end() ? nullptr : &found->second;
  };
  if (auto* value = text("filtro")) parseDisplayFilter(*value, settings.filter);
  if (auto* value = text("vsync")) parseFlagText(*value, settings.vsync);
  if (auto* value = text("mostrar_fps")) parseFlagText(*value, settings.showFps);
  if (auto* value = text("pantalla")) readWindowMode(value->c_str(), settings);
  if (auto* value = text("tamano_ventana")) parseWindowSize(*value, settings.width, settings.height);
  return settings;
}

OptionMap displaySettingsToOptions(const DisplaySettings& settings) {
  return {
      {"filtro", displayFilterName(settings.filter)},
      {"vsync", settings.vsync ? "1" : "0"},
      {"mostrar_fps", settings.showFps ? "1" : "0"},
      {"pantalla", windowModeName(settings.windowMode)},
      {"tamano_ventana", windowSizeText(settings.width, settings.height)},
  };
}

std::vector<std::string> listWindowSizes(const std::vector<std::string>& extraTexts, int32_t monitorWidth,
                                         int32_t monitorHeight) {
  // With a monitor size of zero or less, every preset is offered and no monitor entry is added.
  const bool usable = monitorWidth >= 1 && monitorHeight >= 1;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const auto& [w, h] : kWindowSizes) {
    const bool fits = w <= monitorWidth && h <= monitorHeight;
    // 960x720 stays even on a smaller monitor, so the list is never empty. A 1366x768 monitor
    // keeps 960x720 and 1280x720, then gains its own size below.
    if (!usable || fits || (w == 960 && h == 720)) sizes.emplace_back(w, h);
  }
  int32_t w = 0, h = 0;
  // Going through text applies parseWindowSize's limits, so a monitor wider than 7680 adds no
  // entry.
  if (usable && parseWindowSize(windowSizeText(monitorWidth, monitorHeight), w, h)) sizes.emplace_back(w, h);
  for (const std::string& text : extraTexts)
    if (parseWindowSize(text, w, h)) sizes.emplace_back(w, h);
  // Pairs sort by width, then height, which puts equal sizes side by side as std::unique needs. A
  // 1920x1080 monitor matches a preset and still appears once.
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  std::vector<std::string> texts;
  texts.reserve(sizes.size());
  for (const auto& [width, height] : sizes) texts.push_back(windowSizeText(width, height));
  return texts;
}

int targetFrameRate(bool vsync, int refreshRate) {
  if (!vsync) return 60;
  // A 60 Hz monitor gives 120 and a 144 Hz one 288; a refresh rate of 0 still gives 120.
  return std::max(120, 2 * refreshRate);
}

}  // namespace velk
