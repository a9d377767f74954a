// The guest window's connection form and state screen drawn for real (Xvfb
// and Mesa) into a 1920 x 1080 frame and read back, without the game's fonts
// and pictures: each text in its own words, upper-cased as the screens do
// it (for the game's capitals-only fonts: the ASCII letters and the accented
// small letters, so "Dirección" shows as DIRECCIÓN), at its place, size and
// colour. A text is checked
// against the font drawing that text alone, white on black, at the place
// the screens' layout gives it (a unit point (x, y) is the pixel x0 + x sx,
// y0 + y sy; a text of size s is s x 1.1 x sy pixels high, its centre at
// y): every pixel the text alone covers fully must have the text's colour
// on the screen, and the pixels it leaves clear (two pixels away from any
// glyph) must not. A text one letter off, one pixel off or in another
// colour fails.

#include "netplay_guest_window.h"

#include "../present/test_window.h"
#include "host/host.h"
#include "netplay/guest.h"
#include "present/overlays.h"
#include "present/present.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

// Large enough that the accents' strokes cover whole pixels at the smallest
// size (15 units are 35 pixels high).
constexpr int kWidth = 1920, kHeight = 1080;
constexpr HostOverlayColor kNearWhite{251, 251, 252, 255};
constexpr HostOverlayColor kBlack{0, 0, 0, 255};
constexpr HostOverlayColor kLabelGrey{140, 140, 140, 255};
constexpr HostOverlayColor kSubtitleGrey{122, 122, 122, 255};
constexpr HostOverlayColor kRed{252, 1, 1, 255};
constexpr HostOverlayColor kGreen{60, 200, 60, 255};
constexpr HostOverlayColor kOrange{255, 150, 0, 255};
constexpr HostOverlayColor kGrey{123, 123, 123, 255};

const char* const kTitle = "JUEGO EN RED PC - INVITADO";
const char* const kSubtitle = "JUEGAS COMO JUGADOR 2 EN EL PC DEL ANFITRIÓN. CIERRA LA VENTANA PARA SALIR.";
const char* const kHint = "EL ANFITRIÓN VE SU DIRECCIÓN Y LA CONTRASEÑA EN OPCIONES > OPCIONES PC > JUEGO EN RED PC.";

// A text the screen should show: layout units, the y of its centre.
struct Expected {
  std::string text;
  float x = 0, y = 0, size = 15;
  HostOverlayColor colour;
};

bool near(const uint8_t* pixel, HostOverlayColor colour, int tolerance = 10) {
  return std::abs(pixel[0] - colour.r) <= tolerance && std::abs(pixel[1] - colour.g) <= tolerance &&
         std::abs(pixel[2] - colour.b) <= tolerance;
}

class GuestScreensDrawn : public HiddenWindowSuite<GuestScreensDrawn> {
 public:
  static constexpr const char* kWindowTitle = "guest screens test";

 protected:

  void SetUp() override {
    ASSERT_NE(s_window, nullptr);
    resetGameAssetsForTests();  // none of the game's fonts and pictures
    releaseGameFontTextures();
    releaseGameGraphicsTextures();
    std::string error;
    frame = host::RenderTarget::create(kWidth, kHeight, host::TextureFilter::Nearest, error);
    ASSERT_TRUE(frame) << error;
    alone = host::RenderTarget::create(kWidth, kHeight, host::TextureFilter::Nearest, error);
    ASSERT_TRUE(alone) << error;
    // The window's own fallback font: DejaVu Sans at 40 pixels where the
    // system has it, else the built-in pixel font.
    if (const std::filesystem::path path = fallbackFontPath(); !path.empty()) {
      std::ifstream file(path, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      screens.fallbackFont = rasteriseFallbackFont(bytes, 40);
    }
    layout = guestLayout(kWidth, kHeight);
    layout.font = screens.fallbackFont ? &*screens.fallbackFont : nullptr;
    layout.shapes = &screens.shapes;
    // The 4:3 area of a 1920 x 1080 window: 1440 x 1080 at x 240.
    ASSERT_EQ(layout.x0, 240);
    ASSERT_EQ(layout.y0, 0);
    ASSERT_EQ(layout.w43, 1440);
    setPictureRect(layout.x0, layout.y0, layout.w43, layout.h43);  // as the window does each frame
  }
  void TearDown() override { screens.release(); }

  // The fallback font with one pixel between glyphs, or the built-in one.
  GameFontView fontAt(float pixels) const {
    if (layout.font != nullptr) return {layout.font, 1.0f / std::max(pixels, 1.0f), 1.0f};
    return {&builtinFont(), 0.1f, 1.0f};
  }
  float pixelsOf(float size) const { return size * 1.1f * layout.sy; }
  float unitsWide(const std::string& text, float size) const {
    const float pixels = pixelsOf(size);
    return measureFontText(fontAt(pixels), text, pixels).width / layout.sx;
  }
  // Greedy lines of words at single blanks, measured at size 15.
  std::vector<std::string> wrapped(const std::string& text, float width) const {
    std::vector<std::string> words(1);
    for (const char c : text) {
      if (c == ' ') {
        words.emplace_back();
      } else {
        words.back() += c;
      }
    }
    std::vector<std::string> lines{words[0]};
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string joined = lines.back() + " " + words[i];
      if (!lines.back().empty() && unitsWide(joined, 15) > width) {
        lines.push_back(words[i]);
      } else {
        lines.back() = joined;
      }
    }
    return lines;
  }

  // A row's label: size 20, or 3880 / its width when it is wider than 194.
  Expected label(int row, const std::string& text, bool selected) const {
    const float width = unitsWide(text, 20);
    return {text, 56, 150 + 36.0f * row, width > 194 ? 3880 / width : 20, selected ? kBlack : kLabelGrey};
  }
  // The longest run of whole UTF-8 characters from the end (or, keeping the
  // end, from the start) that fits `width` with "...".
  std::string fitted(const std::string& text, float size, float width, bool keepEnd) const {
    if (unitsWide(text, size) <= width) return text;
    std::vector<size_t> starts;  // of each character
    for (size_t i = 0; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    for (size_t kept = starts.size() - 1; kept > 0; --kept) {
      const std::string candidate = keepEnd ? "..." + text.substr(starts[starts.size() - kept])
                                            : text.substr(0, starts[kept]) + "...";
      if (unitsWide(candidate, size) <= width) return candidate;
    }
    return "";
  }
  // A row's value: size 15, or max(2490 / its width, 12) when it is wider
  // than 166; then fitted to 166 units and centred on x 371.
  Expected value(int row, const std::string& text, bool keepEnd = true) const {
    const float width = unitsWide(text, 15);
    const float size = width > 166 ? std::max(2490 / width, 12.0f) : 15;
    const std::string shown = fitted(text, size, 166, keepEnd);
    return {shown, (742 - unitsWide(shown, size)) / 2, 150 + 36.0f * row, size, kNearWhite};
  }
  // The title and the subtitle's lines.
  std::vector<Expected> heading() const {
    std::vector<Expected> texts{{kTitle, 20, 32, 25, kNearWhite}};
    const std::vector<std::string> lines = wrapped(kSubtitle, 472);
    for (size_t i = 0; i < lines.size(); ++i) texts.push_back({lines[i], 20, 84 + 16.0f * i, 15, kSubtitleGrey});
    return texts;
  }
  // The message panel's lines, the panel ending at y 448; its top in `top`.
  std::vector<Expected> message(const std::string& text, float& top) const {
    const std::vector<std::string> lines = wrapped(text, 468);
    top = 448 - (16.0f * lines.size() + 8);
    std::vector<Expected> texts;
    for (size_t j = 0; j < lines.size(); ++j) texts.push_back({lines[j], 24, top + 12 + 16.0f * j, 15, kNearWhite});
    return texts;
  }
  // The help bar's one line, at most 476 units wide, centred on x 256 at y 493.
  Expected help(const std::string& text) const {
    const float size = std::min(7140 / std::max(unitsWide(text, 15), 1.0f), 15.0f);
    return {text, 256 - unitsWide(text, size) / 2, 493, size, kNearWhite};
  }

  const uint8_t* at(const host::Image& image, int x, int y) const {
    return &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  }
  const uint8_t* atUnit(const host::Image& image, float x, float y) const {
    return at(image, int(layout.x0 + x * layout.sx), int(layout.y0 + y * layout.sy));
  }

  // The text alone, white on black, where the screen's layout puts it.
  host::Image textAlone(const Expected& e) {
    host::clear(alone->target(), {0, 0, 0, 1});
    beginOverlayFrame(alone->target(), 0);
    const float pixels = pixelsOf(e.size);
    const float left = std::round(e.x * layout.sx + layout.x0);
    const float top = std::round(e.y * layout.sy + layout.y0 - pixels * 0.55f);
    drawFontText(fontAt(pixels), e.text, left, top, pixels, {255, 255, 255, 255});
    return host::readPixels(alone->target());
  }

  void expectShown(const host::Image& screen, const Expected& e) {
    SCOPED_TRACE("\"" + e.text + "\"");
    const host::Image mask = textAlone(e);
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    const int centre = int(e.y * layout.sy + layout.y0), reach = int(pixelsOf(e.size)) + 4;
    for (int y = std::max(centre - reach, 0); y < std::min(centre + reach, kHeight); ++y)
      for (int x = 0; x < kWidth; ++x)
        if (at(mask, x, y)[1] > 0) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                                   bottom = std::max(bottom, y);
    ASSERT_GE(right, left) << "the text draws nothing on its own";
    const auto clearAround = [&](int x, int y) {
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int px = x + dx, py = y + dy;
          if (px >= 0 && py >= 0 && px < kWidth && py < kHeight && at(mask, px, py)[1] > 0) return false;
        }
      return true;
    };
    // Where the text alone leaves pixels clear, the screen shows what is
    // behind the text: its middle value stands for that background.
    int covered = 0, coveredWrong = 0, clear = 0, clearWrong = 0;
    std::vector<int> behind[3];
    for (int y = std::max(top - 3, 0); y <= std::min(bottom + 3, kHeight - 1); ++y)
      for (int x = std::max(left - 3, 0); x <= std::min(right + 3, kWidth - 1); ++x) {
        if (at(mask, x, y)[1] >= 250) {
          ++covered;
          if (!near(at(screen, x, y), e.colour)) ++coveredWrong;
        } else if (clearAround(x, y)) {
          ++clear;
          // Closer than the page's grey (244) comes to the near white (251).
          if (near(at(screen, x, y), e.colour, 4)) ++clearWrong;
          for (int c = 0; c < 3; ++c) behind[c].push_back(at(screen, x, y)[c]);
        }
      }
    EXPECT_GT(covered, 0);
    EXPECT_EQ(coveredWrong, 0) << "of " << covered << " pixels the text covers";
    EXPECT_LE(clearWrong, clear / 100) << "of " << clear << " pixels the text leaves clear";
    ASSERT_FALSE(behind[0].empty());
    int background[3];
    for (int c = 0; c < 3; ++c) {
      std::nth_element(behind[c].begin(), behind[c].begin() + behind[c].size() / 2, behind[c].end());
      background[c] = behind[c][behind[c].size() / 2];
    }
    // Pixels the text covers by more than 60 % (the thin strokes of the
    // accents among them) are nearer its colour than the background.
    const int colour[3] = {e.colour.r, e.colour.g, e.colour.b};
    const auto distance = [](const uint8_t* pixel, const int* to) {
      int sum = 0;
      for (int c = 0; c < 3; ++c) sum += std::abs(pixel[c] - to[c]);
      return sum;
    };
    int mostly = 0, mostlyWrong = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x)
        if (at(mask, x, y)[1] >= 153) {
          ++mostly;
          if (distance(at(screen, x, y), colour) >= distance(at(screen, x, y), background)) ++mostlyWrong;
        }
    EXPECT_EQ(mostlyWrong, 0) << "of " << mostly << " pixels the text covers by more than 60 %";
  }

  // Where the text would be, its colour is not.
  void expectNotShown(const host::Image& screen, const Expected& e) {
    SCOPED_TRACE("not \"" + e.text + "\"");
    const host::Image mask = textAlone(e);
    int covered = 0, coloured = 0;
    const int centre = int(e.y * layout.sy + layout.y0), reach = int(pixelsOf(e.size)) + 4;
    for (int y = std::max(centre - reach, 0); y < std::min(centre + reach, kHeight); ++y)
      for (int x = 0; x < kWidth; ++x)
        if (at(mask, x, y)[1] >= 250) {
          ++covered;
          if (near(at(screen, x, y), e.colour)) ++coloured;
        }
    EXPECT_GT(covered, 0);
    EXPECT_LT(coloured, covered / 10);
  }

  host::Image drawForm(double now) {
    beginOverlayFrame(frame->target(), now);
    drawFormScreen(screens, layout, *frame, now);
    return host::readPixels(frame->target());
  }
  host::Image drawState(const netplay::NetplayGuestStatus& status, const netplay::NetplayPadRecord& record,
                        const std::string& hostText, bool showForm) {
    beginOverlayFrame(frame->target(), 0);
    drawStateScreen(screens, layout, *frame, status, record, hostText, showForm, 0);
    return host::readPixels(frame->target());
  }

  std::optional<host::RenderTarget> frame, alone;
  GuestScreens screens;
  GuestLayout layout;
};

// The form as the window opens it with an address from the command line:
// the password row selected, the address's preview with the default port on
// the connect row, the hint in the panel, the keys in the help line. At
// 0.75 s the cursor is in the off half of its one-second blink.
TEST_F(GuestScreensDrawn, TheFormShowsItsRowsTheHintAndTheKeys) {
  struct Case {
    const char* name;
    bool keyboard;
  } cases[] = {{"keyboard", true}, {"pad", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screens.form = {};
    screens.form.address = "10.0.0.5";
    screens.form.password = "abc";
    screens.form.selectedRow = 2;
    screens.keyboardHelp = c.keyboard;
    const host::Image screen = drawForm(0.75);

    std::vector<Expected> texts = heading();
    texts.push_back(label(0, "DIRECCIÓN DEL ANFITRIÓN", false));
    texts.push_back(label(1, "PUERTO", false));
    texts.push_back(label(2, "CONTRASEÑA", true));
    texts.push_back(label(3, "CONECTAR", false));
    texts.push_back(value(0, "10.0.0.5"));
    texts.push_back(value(2, "***"));
    texts.push_back(value(3, "10.0.0.5:50650"));
    float top = 0;
    for (const Expected& line : message(kHint, top)) texts.push_back(line);
    if (c.keyboard) {
      texts.push_back(help("TAB CAMBIAR, CTRL V PEGAR, F4 VER CONTRASEÑA, INTRO CONECTAR."));
    } else {
      HelpKey up, down, cross;
      up.icon = PadIcon::Up;
      down.icon = PadIcon::Down;
      cross.icon = PadIcon::Cross;
      HelpBar bar;
      bar.left = {{{up, down}, "cambiar"}};
      bar.right = {{{cross}, "conectar"}};
      texts.push_back(help(upperCaseForGameFont(helpBarText(bar, false))));
    }
    for (const Expected& e : texts) expectShown(screen, e);
    // No red mark beside the hint.
    EXPECT_FALSE(near(atUnit(screen, 16, top + 4), kRed));
  }
}

// Each of the form's refusals shows its text in the panel, upper-cased, with
// the red mark; an empty address shows the connect row's own text.
TEST_F(GuestScreensDrawn, ARefusedFormShowsWhyWithARedMark) {
  struct Case {
    const char* address;
    const char* port;
    const char* password;
    const char* shown;
  } cases[] = {
      {"", "", "", "ESCRIBE LA DIRECCIÓN IP DEL ANFITRIÓN."},
      {"10.0.0.5", "70000", "caballo", "PUERTO NO VÁLIDO (DE 1 A 65535): 70000"},
      {"10.0.0.5", "", "abc", "LA CONTRASEÑA DEBE TENER ENTRE 4 Y 256 CARACTERES."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    screens.form = {};
    screens.form.address = c.address;
    screens.form.port = c.port;
    screens.form.password = c.password;
    screens.form.selectedRow = 3;
    netplay::NetplayGuestConfig config;
    ASSERT_FALSE(netplay::validateConnectionForm(screens.form, config));
    const host::Image screen = drawForm(0.75);
    float top = 0;
    for (const Expected& line : message(c.shown, top)) expectShown(screen, line);
    EXPECT_TRUE(near(atUnit(screen, 16, top + 4), kRed)) << "the red mark";
    expectShown(screen, label(3, "CONECTAR", true));
    if (std::string(c.address).empty()) expectShown(screen, value(3, "PULSA PARA CONECTAR"));
  }
}

// The state screen in each state: the state's name in its box's colour, the
// host, while connected the round trip, the pad's buttons and sticks and the
// wait for the picture; an ended session's text with the red mark, and with
// the form behind it the way back.
TEST_F(GuestScreensDrawn, TheStateScreenShowsTheStateTheHostAndThePad) {
  struct Case {
    uint32_t state;
    const char* text;
    const char* name;
    HostOverlayColor box;
    const char* shownMessage;  // empty: no panel
    bool redMark;
  } cases[] = {
      {netplay::kGuestIdle, "", "SIN CONEXIÓN", kGrey, "", false},
      {1, "Conectando con 192.168.1.20:50650", "CONECTANDO", kOrange, "CONECTANDO CON 192.168.1.20:50650", false},
      {2, "", "COMPROBANDO LA CONTRASEÑA", kOrange, "", false},
      {netplay::kGuestConnected, "", "CONECTADO", kGreen, "ESPERANDO LA IMAGEN DEL ANFITRIÓN...", false},
      {4, "El anfitrion rechaza la conexion: contrasena incorrecta", "RECHAZADO", kRed,
       "EL ANFITRION RECHAZA LA CONEXION: CONTRASENA INCORRECTA", true},
      {5, "Desconectado: cerrado por el invitado", "DESCONECTADO", kRed, "DESCONECTADO: CERRADO POR EL INVITADO",
       true},
      {6, "Saludo fallido: clave", "ERROR", kRed, "SALUDO FALLIDO: CLAVE", true},
  };
  netplay::NetplayPadRecord record;
  record.buttons = (1u << 4) | (1u << 14);  // up and cross
  record.leftX = 0;
  record.leftY = 255;
  record.rightX = 128;
  record.rightY = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    netplay::NetplayGuestStatus status;
    status.state = c.state;
    status.text = c.text;
    status.roundTripMs = 23;
    const host::Image screen = drawState(status, record, "192.168.1.20:50650", true);

    std::vector<Expected> texts = heading();
    texts.push_back(label(0, "ESTADO", false));
    texts.push_back(label(1, "ANFITRIÓN", false));
    texts.push_back(value(0, c.name, false));
    texts.push_back(value(1, "192.168.1.20:50650"));
    if (c.state == netplay::kGuestConnected) {
      texts.push_back(label(2, "IDA Y VUELTA", false));
      texts.push_back(label(3, "BOTONES", false));
      texts.push_back(label(4, "STICKS", false));
      texts.push_back(value(2, "23 MS"));
      texts.push_back(value(3, "ARRIBA CRUZ"));
      texts.push_back(value(4, "0 255 / 128 7"));
    }
    float top = 448;
    if (*c.shownMessage != '\0')
      for (const Expected& line : message(c.shownMessage, top)) texts.push_back(line);
    if (c.redMark) texts.push_back(help("INTRO VOLVER."));
    for (const Expected& e : texts) expectShown(screen, e);
    // The name's box, at its pointed left end where no text reaches.
    EXPECT_TRUE(near(atUnit(screen, 283.5f, 150), c.box)) << "the state's box";
    if (*c.shownMessage != '\0') {
      EXPECT_EQ(near(atUnit(screen, 16, top + 4), kRed), c.redMark) << "the red mark";
    }
    if (c.state != netplay::kGuestConnected) {
      // Rows 2 to 4 only while connected.
      expectNotShown(screen, label(2, "IDA Y VUELTA", false));
      expectNotShown(screen, label(4, "STICKS", false));
    }
    if (!c.redMark) expectNotShown(screen, help("INTRO VOLVER."));
  }
}

// A host text of two-byte letters too long for its box loses whole letters
// from its start, behind "...", never half of one (a lone byte would show as
// "?", narrower than a letter); ends of different widths leave different
// room beside the kept letters.
TEST_F(GuestScreensDrawn, ALongHostTextLosesWholeLettersFromItsStart) {
  // With DejaVu Sans the last two leave room for a "?" beside the kept letters.
  for (const char* end : {":50650", ":1.", ":1..."}) {
    SCOPED_TRACE(end);
    std::string hostText;
    for (int i = 0; i < 60; ++i) hostText += "ñ";
    hostText += end;
    netplay::NetplayGuestStatus status;
    status.state = 1;
    const host::Image screen = drawState(status, {}, hostText, false);
    const Expected shown = value(1, hostText);
    ASSERT_EQ(shown.text.rfind("...ñ", 0), 0u) << shown.text;
    ASSERT_LT(shown.text.size(), hostText.size());
    expectShown(screen, shown);
  }
}

}  // namespace
}  // namespace velk
