// What the guest window draws while it shows no picture of the host: the
// connection form and the state screen, laid out on 512 x 512 units over the
// window's 4:3 area, in the game's font when this PC has it cached and in
// our own otherwise; and the statistics and sound lines over the picture.

#include "netplay_guest_window.h"

#include "host/host.h"
#include "present/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velk {
namespace {

constexpr HostOverlayColor kNearWhite{251, 251, 252, 255};
constexpr HostOverlayColor kRed{252, 1, 1, 255};
constexpr HostOverlayColor kGreen{60, 200, 60, 255};
constexpr HostOverlayColor kOrange{255, 150, 0, 255};
constexpr HostOverlayColor kGrey{123, 123, 123, 255};
constexpr HostOverlayColor kBlack{0, 0, 0, 255};
constexpr HostOverlayColor kShadow{0, 0, 0, 160};

const char* const kTitle = "Juego en red PC - Invitado";
const char* const kSubtitle = "Juegas como jugador 2 en el PC del anfitrión. Cierra la ventana para salir.";
const char* const kFormHint =
    "El anfitrión ve su dirección y la contraseña en OPCIONES > OPCIONES PC > JUEGO EN RED PC.";

// Takes the status.state number that drawStateScreen passes on; a value outside 1 to 6 falls back
// to grey.
HostOverlayColor stateColour(uint32_t state) {
  switch (state) {
    case 1:
    case 2:
      return kOrange;
    case 3:
      return kGreen;
    case 4:
    case 5:
    case 6:
      return kRed;
    default:
      return kGrey;
  }
}

// The font without the game's: the fallback font with one pixel between
// glyphs, else the built-in pixel font.
GameFontView layoutFont(const GuestLayout& layout, float pixels) {
  // The spacing is a fraction of the text size, so 1 / pixels comes to one pixel: at 20 pixels it
  // is 0.05. The lower limit of 1 keeps the division from blowing up on tiny windows.
  if (layout.font != nullptr) return {layout.font, 1.0f / std::max(pixels, 1.0f), 1.0f};
  return {&builtinFont(), 0.1f, 1.0f};
}

// Text in layout units; y is the text's vertical centre.
void drawLayoutText(const GuestLayout& layout, const std::string& text, float x, float y, float size,
                    HostOverlayColor colour, bool shadow) {
  // The game font takes layout units as they are; the code below has to convert to window pixels
  // itself.
  if (hasGameFont()) {
    drawGameText(text, x, y, size, colour, 1.0f, shadow);
    return;
  }
  // Size 15 at sy 1.5 becomes 24.75 pixels, and the top lies 0.55 of that, about 13.6 pixels,
  // above the centre y. measureLayoutText repeats this formula, so change both together or fitted
  // text will no longer match what is drawn.
  const float pixels = size * 1.1f * layout.sy;
  const GameFontView font = layoutFont(layout, pixels);
  // Rounding starts the text on a whole pixel.
  const float left = std::round(x * layout.sx + layout.x0);
  const float top = std::round(y * layout.sy + layout.y0 - pixels * 0.55f);
  if (shadow) {
    // At least one pixel, so the shadow does not vanish under the text in small windows. It is
    // drawn first so that the text covers it.
    const float step = std::max(1.0f, std::round(layout.sy));
    drawFontText(font, text, left + step, top + step, pixels, kShadow);
  }
  drawFontText(font, text, left, top, pixels, colour);
}

// Returns a width in layout units, whichever font is in use, so callers can compare it with
// positions on the 512-unit grid.
float measureLayoutText(const GuestLayout& layout, const std::string& text, float size) {
  if (hasGameFont()) return measureGameText(text, size).width;
  const float pixels = size * 1.1f * layout.sy;
  return measureFontText(layoutFont(layout, pixels), text, pixels).width / layout.sx;
}

// Maps layout units to window pixels. Coordinates below 0 or above 512 are allowed and reach the
// area beside the 4:3 picture.
ShapePoint unitPoint(const GuestLayout& layout, float x, float y) {
  return {layout.x0 + x * layout.sx, layout.y0 + y * layout.sy};
}

// Two parallelograms meeting at the tip (x + L, y), each `s` units thick
// across; pointing left mirrors it within x .. x + L.
void drawChevron(const GuestLayout& layout, float x, float y, float length, float half, float stroke, bool right,
                 HostOverlayColor colour) {
  // Without a shape drawer the chevrons are simply left out.
  if (layout.shapes == nullptr) return;
  // Pointing left reflects px about the middle of x .. x + length: with x 254 and length 9, 254
  // becomes 263 and 263 becomes 254.
  const auto at = [&](float px, float py) { return unitPoint(layout, right ? px : 2 * x + length - px, py); };
  // The two halves share the edge from (x + length - stroke, y) to the tip, so they join without a
  // gap.
  const ShapePolygon upper = {at(x, y - half), at(x + stroke, y - half), at(x + length, y), at(x + length - stroke, y)};
  const ShapePolygon lower = {at(x + length - stroke, y), at(x + length, y), at(x + stroke, y + half), at(x, y + half)};
  layout.shapes->fill({upper, lower}, colour);
}

void fillUnits(const GuestLayout& layout, float x, float y, float width, float height, HostOverlayColor colour) {
  fillOverlayRect(layout.x0 + x * layout.sx, layout.y0 + y * layout.sy, width * layout.sx, height * layout.sy, colour);
}

// Removes whole UTF-8 characters from the end (or the start) until the text
// with "..." fits.
std::string fitLayoutText(const GuestLayout& layout, const std::string& text, float size, float width, bool keepEnd) {
  // Text that fits is returned unchanged, without dots.
  if (measureLayoutText(layout, text, size) <= width) return text;
  std::string rest = text;
  while (!rest.empty()) {
    if (keepEnd) {
      // UTF-8 continuation bytes have the form 10xxxxxx, which the mask tests. The cut runs past
      // them, so the two bytes of "é" go together and no broken character is left at the front.
      size_t cut = 1;
      while (cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) ++cut;
      rest.erase(0, cut);
    } else {
      // The same from the other side: step back over continuation bytes to the lead byte and erase
      // from there.
      size_t cut = rest.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
      rest.erase(cut);
    }
    // After the last character is gone this tries "..." alone; the empty result is for a width too
    // small even for the dots.
    const std::string candidate = keepEnd ? "..." + rest : rest + "...";
    if (measureLayoutText(layout, candidate, size) <= width) return candidate;
  }
  return "";
}

// Greedy wrapping at blanks, measured at size 15, so callers must draw the lines at that size. It
// returns at least one line, an empty one for empty text, and a word wider than the limit gets a
// line of its own instead of being split.
std::vector<std::string> wrapLines(const GuestLayout& layout, const std::string& text, float width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  for (;;) {
    const size_t blank = text.find(' ', start);
    const std::string word = text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    const std::string longer = line.empty() ? word : line + " " + word;
    // The test for an empty line stops an overlong first word from pushing a blank line ahead of
    // itself.
    if (!line.empty() && measureLayoutText(layout, longer, 15) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  lines.push_back(line);
  return lines;
}

// Has to run before anything else on the screen, since it clears the whole target.
void drawScreenBackground(const GuestLayout& layout, host::RenderTarget& frame) {
  host::clear(frame.target(), {244 / 255.0f, 244 / 255.0f, 244 / 255.0f, 1});
  // The game's menus: two big light chevrons behind the rows.
  drawChevron(layout, -50, 268, 190, 155, 85, true, {230, 230, 230, 255});
  drawChevron(layout, 150, 268, 105, 120, 55, true, {230, 230, 230, 255});
  // The window's left edge and full width in layout units, so bands reach past the 4:3 area. At
  // 1920 x 1080, x0 is 240 and sx 2.8125, giving left -85.3 and across 682.7.
  const float left = -layout.x0 / layout.sx, across = layout.width / layout.sx;
  // Windows taller than 4:3 have a strip above the layout; it takes the gradient's first colour so
  // the title band seems to continue upwards.
  if (layout.y0 > 0) fillOverlayRect(0, 0, layout.width, std::ceil(layout.y0), {11, 26, 51, 255});
  // The title band: a vertical gradient, one step per window pixel row.
  const int rows = std::max(1, int(std::ceil(60 * layout.sy)));
  for (int row = 0; row < rows; ++row) {
    // t runs from 0 on the first row to 1 on the last, taking the colour from (11, 26, 51) to (30,
    // 59, 102). A single row would divide by zero, hence the test.
    const float t = rows > 1 ? row / float(rows - 1) : 0.0f;
    const HostOverlayColor colour{uint8_t(std::lround(11 + t * 19)), uint8_t(std::lround(26 + t * 33)),
                                  uint8_t(std::lround(51 + t * 51)), 255};
    // The extra 0.01 makes neighbouring rows overlap slightly, so rounding leaves no seams.
    fillUnits(layout, left, row / layout.sy, across, 1 / layout.sy + 0.01f, colour);
  }
  const HostOverlayColor rules[4] = {
      {228, 230, 236, 255}, {194, 198, 208, 255}, {152, 158, 174, 255}, {106, 114, 136, 255}};
  // Four lines one unit high, each darker than the one before, close the band at y 60 to 64.
  for (int i = 0; i < 4; ++i) fillUnits(layout, left, 60.0f + i, across, 1.0f, rules[i]);
  drawLayoutText(layout, upperCaseForGameFont(kTitle), 20, 32, 25, kNearWhite, true);
  // Converted to upper case before wrapping, because the widths must be those of the text that is
  // drawn. 472 leaves a margin of 20 on both sides.
  const std::vector<std::string> lines = wrapLines(layout, upperCaseForGameFont(kSubtitle), 472);
  for (size_t i = 0; i < lines.size(); ++i) {
    drawLayoutText(layout, lines[i], 20, 84 + 16.0f * i, 15, {122, 122, 122, 255}, false);
  }
}

void drawScreenRow(const GuestLayout& layout, int index, const std::string& label, const std::string& value,
                   bool selected, bool keepEnd, const HostOverlayColor* valueColour) {
  // Rows are 36 units apart, so index 3 is centred at y 258.
  const float y = 150 + 36.0f * index;
  if (selected) drawChevron(layout, 18, y, 16, 9, 7, true, kRed);
  const std::string upper = upperCaseForGameFont(label);
  const float labelWidth = measureLayoutText(layout, upper, 20);
  // 3880 is 20 * 194: a label too wide at size 20 shrinks until it takes 194 units. One of 250
  // gets size 15.52 and ends at 56 + 194 = 250, just before the left arrows at 254.
  const float labelSize = labelWidth > 194 ? 3880 / labelWidth : 20;
  drawLayoutText(layout, upper, 56, y, labelSize, selected ? kBlack : HostOverlayColor{140, 140, 140, 255}, false);
  // The value box: a bar with pointed caps, between two pairs of small
  // chevrons (the game's left and right arrows).
  const HostOverlayColor box = valueColour ? *valueColour : selected ? kBlack : kGrey;
  if (layout.shapes != nullptr) {
    layout.shapes->fill({{unitPoint(layout, 280, y), unitPoint(layout, 286, y - 9), unitPoint(layout, 456, y - 9),
                          unitPoint(layout, 462, y), unitPoint(layout, 456, y + 9), unitPoint(layout, 286, y + 9)}},
                        box);
  } else {
    // A plain bar with the same extent, so the value stays readable without the pointed caps.
    fillUnits(layout, 280, y - 9, 182, 18, box);
  }
  const HostOverlayColor arrows = selected ? kRed : HostOverlayColor{154, 154, 154, 255};
  // The left pair ends at 273 and the right pair begins at 469, each 7 units from the box at 280
  // .. 462.
  for (int k = 0; k < 2; ++k) {
    drawChevron(layout, 254 + 10.0f * k, y, 9, 8, 4.5f, false, arrows);
    drawChevron(layout, 469 + 10.0f * k, y, 9, 8, 4.5f, true, arrows);
  }
  const float valueWidth = measureLayoutText(layout, value, 15);
  // 2490 is 15 * 166, the same shrinking as for the label but not below size 12. A width of 200
  // gives 12.45; beyond 207.5 the limit holds and fitLayoutText has to trim the text.
  const float valueSize = valueWidth > 166 ? std::max(2490 / valueWidth, 12.0f) : 15;
  const std::string shown = fitLayoutText(layout, value, valueSize, 166, keepEnd);
  // 742 / 2 = 371 is the middle of the box, so a value 100 units wide starts at 321. It is
  // measured again because size and text may have changed.
  drawLayoutText(layout, shown, (742 - measureLayoutText(layout, shown, valueSize)) / 2, y, valueSize, kNearWhite,
                 false);
}

void drawMessagePanel(const GuestLayout& layout, const std::string& text, bool redMark, float bottom) {
  const std::vector<std::string> lines = wrapLines(layout, upperCaseForGameFont(text), 468);
  // The panel grows upwards from bottom: three lines need 56 units, so with bottom at 448 it
  // starts at 392.
  const float panelHeight = 16.0f * lines.size() + 8, top = bottom - panelHeight;
  // The panel spans the whole window while its text stays within the 4:3 area.
  drawGamePanel({-layout.x0 / layout.sx, top, layout.width / layout.sx, panelHeight}, 1.0f);
  if (redMark) fillUnits(layout, 14, top, 4, panelHeight, kRed);
  for (size_t j = 0; j < lines.size(); ++j)
    drawLayoutText(layout, lines[j], 24, top + 12 + 16.0f * j, 15, kNearWhite, true);
}

// The footer and its help: the game's help bar when this PC has the game's
// graphics (the panels above then end where it begins), else one line of text.
void drawFooter(const GuestLayout& layout, const HelpBar& help, float& helpTop) {
  drawHostPanel(-layout.x0 / layout.sx, layout.width / layout.sx, 448, 1.0f);
  // Fills the strip below the layout in windows taller than 4:3.
  if (layout.height > layout.y0 + layout.h43) {
    fillOverlayRect(0, layout.y0 + layout.h43, layout.width, layout.height - layout.y0 - layout.h43, {12, 20, 36, 255});
  }
  // Default for a footer without a help bar. The caller keeps helpTop between draws, because the
  // message panel is drawn before the footer and so uses the height stored by the previous draw.
  helpTop = 448;
  if (help.left.empty() && help.right.empty()) return;
  if (hasGameFont()) {
    const HostOverlayBox box = drawHostHelpBar(help, 1.0f);
    // When the bar is as wide as the 4:3 area, give or take a pixel, the sides of a wide window
    // are still bare at its height, so panels extend it to both window edges.
    if (box.width > 0 && std::abs(box.width - layout.w43) < 1) {
      // box is in window pixels; helpTop is wanted in layout units.
      helpTop = (box.y - layout.y0) / layout.sy;
      drawHostPanel(-layout.x0 / layout.sx, layout.x0 / layout.sx, helpTop, 1.0f);
      drawHostPanel(512, (layout.width - layout.x0) / layout.sx - 512, helpTop, 1.0f);
    }
    return;
  }
  const std::string upper = upperCaseForGameFont(helpBarText(help, false));
  const float width = measureLayoutText(layout, upper, 15);
  const float size = std::min(7140 / std::max(width, 1.0f), 15.0f);
  drawLayoutText(layout, upper, 256 - measureLayoutText(layout, upper, size) / 2, 493, size, kNearWhite, true);
}

HelpKey keyNamed(const char* name) {
  HelpKey key;
  key.text = name;
  return key;
}

HelpKey padKey(PadIcon icon) {
  HelpKey key;
  key.icon = icon;
  return key;
}

// The hints have to match the keys handled in handleFormKeys.
HelpBar formHelpBar(bool keyboard) {
  HelpBar bar;
  if (keyboard) {
    bar.left = {{{keyNamed("TAB")}, "cambiar"}, {{keyNamed("CTRL"), keyNamed("V")}, "pegar"},
                {{keyNamed("F4")}, "ver contraseña"}};
    bar.right = {{{keyNamed("INTRO")}, "conectar"}};
  } else {
    bar.left = {{{padKey(PadIcon::Up), padKey(PadIcon::Down)}, "cambiar"}};
    bar.right = {{{padKey(PadIcon::Cross)}, "conectar"}};
  }
  return bar;
}

}  // namespace

// Centres the largest 4:3 area in the window: 1920 x 1080 gives 1440 x 1080 at x0 240, and 600 x
// 800 gives 600 x 450 at y0 175. Units are wider than high, since both axes have 512. Width and
// height must be above zero, because the drawing code divides by sx and sy. The font and shapes
// are not set here.
GuestLayout guestLayout(int width, int height) {
  GuestLayout layout;
  layout.width = float(width);
  layout.height = float(height);
  layout.w43 = std::min(height * 4.0f / 3.0f, float(width));
  layout.h43 = layout.w43 * 0.75f;
  layout.x0 = std::floor((width - layout.w43) / 2);
  layout.y0 = std::floor((height - layout.h43) / 2);
  layout.sx = layout.w43 / 512;
  layout.sy = layout.h43 / 512;
  return layout;
}

// Changes the form in place and returns true when the user asks to connect; connecting is left to
// the caller.
bool handleFormKeys(netplay::GuestConnectionForm& form, const host::KeyboardState& keys, host::Window& window) {
  using host::Key;
  const bool control = keys.isDown(Key::LeftCtrl) || keys.isDown(Key::RightCtrl);
  if (control && keys.wasPressed(Key::V)) {
    std::string pasted = window.clipboardText();  // may be the password
    netplay::typeIntoForm(form, pasted);
    netplay::wipeSecret(pasted);
  }
  const bool shift = keys.isDown(Key::LeftShift) || keys.isDown(Key::RightShift);
  const bool next = (keys.wasPressed(Key::Tab) && !shift) || keys.wasPressed(Key::Down);
  const bool previous = (keys.wasPressed(Key::Tab) && shift) || keys.wasPressed(Key::Up);
  // Opposite keys in the same frame cancel out. Adding 3 modulo 4 steps back one row without going
  // negative: row 0 goes to row 3.
  if (next && !previous) form.selectedRow = (form.selectedRow + 1) % 4;
  if (previous && !next) form.selectedRow = (form.selectedRow + 3) % 4;
  if (keys.wasPressed(Key::F4)) form.showPassword = !form.showPassword;
  return keys.wasPressed(Key::Enter) || keys.wasPressed(Key::KeypadEnter);
}

void drawFormScreen(GuestScreens& screens, const GuestLayout& layout, host::RenderTarget& frame, double now) {
  netplay::GuestConnectionForm& form = screens.form;
  drawScreenBackground(layout, frame);
  // With now in seconds the cursor is on for half a second and off for the next: 0.3 gives 0,
  // shown; 0.7 gives 1, hidden.
  const bool cursor = int64_t(now * 2) % 2 == 0;
  std::string password = form.showPassword ? form.password : std::string(form.password.size(), '*');
  std::string fields[3] = {form.address, form.port, password};
  const char* labels[3] = {"Dirección del anfitrión", "Puerto", "Contraseña"};
  for (int row = 0; row < 3; ++row) {
    const bool selected = form.selectedRow == row;
    // keepEnd is true so that a long entry is cut at its start, leaving the last characters and
    // the cursor in view.
    drawScreenRow(layout, row, labels[row], fields[row] + (selected && cursor ? "_" : ""), selected, true, nullptr);
  }
  std::string connect = "PULSA PARA CONECTAR";
  if (!form.address.empty()) {
    // Works on a copy, so the form keeps its own password. The fixed text put there means the
    // preview depends on the other fields, not on what has been typed as the password so far.
    netplay::GuestConnectionForm preview = form;
    preview.password = "xxxx";
    netplay::NetplayGuestConfig config;
    connect = netplay::validateConnectionForm(preview, config) ? netplay::formatHostPort(config.address, config.port)
                                                               : form.address;
  }
  drawScreenRow(layout, 3, "Conectar", connect, form.selectedRow == 3, true, nullptr);
  // The shown password's copies (the text itself with F4) go with the frame.
  netplay::wipeSecret(password);
  netplay::wipeSecret(fields[2]);
  // The hint fills in when there is no message, and the red mark is kept for real messages.
  drawMessagePanel(layout, form.message.empty() ? kFormHint : form.message, !form.message.empty(), screens.helpTop);
  drawFooter(layout, formHelpBar(screens.keyboardHelp), screens.helpTop);
}

// Rows 2 to 4 appear only while connected; in other states the status text is all the panel shows.
void drawStateScreen(GuestScreens& screens, const GuestLayout& layout, host::RenderTarget& frame,
                     const netplay::NetplayGuestStatus& status, const netplay::NetplayPadRecord& record,
                     const std::string& hostText, bool showForm, double) {
  drawScreenBackground(layout, frame);
  const HostOverlayColor colour = stateColour(status.state);
  drawScreenRow(layout, 0, "Estado", netplay::guestStateScreenName(status.state), false, false, &colour);
  drawScreenRow(layout, 1, "Anfitrión", hostText, false, true, nullptr);
  std::string message = status.text;
  if (status.state == netplay::kGuestConnected) {
    char text[64];
    std::snprintf(text, sizeof text, "%u MS", status.roundTripMs);
    drawScreenRow(layout, 2, "Ida y vuelta", text, false, false, nullptr);
    drawScreenRow(layout, 3, "Botones", netplay::pressedButtonsText(record), false, false, nullptr);
    // The buffer can be reused because drawScreenRow received its own string made from it.
    std::snprintf(text, sizeof text, "%u %u / %u %u", record.leftX, record.leftY, record.rightX, record.rightY);
    drawScreenRow(layout, 4, "Sticks", text, false, false, nullptr);
    message += (message.empty() ? "" : " ") + std::string("Esperando la imagen del anfitrión...");
  }
  // A range test: it relies on the state numbers from kGuestRejected to kGuestError being
  // consecutive and all meaning an ended connection.
  const bool ended = status.state >= netplay::kGuestRejected && status.state <= netplay::kGuestError;
  if (!message.empty()) drawMessagePanel(layout, message, ended, screens.helpTop);
  HelpBar help;
  // Going back is offered only when there is a form to return to and the connection has ended;
  // otherwise the help stays empty and drawFooter draws no hints.
  if (showForm && ended) help.right = {{{screens.keyboardHelp ? keyNamed("INTRO") : padKey(PadIcon::Cross)}, "volver"}};
  drawFooter(layout, help, screens.helpTop);
}

// Returns one line, or two when a sound codec is known. volume is a fraction: 0.5 prints as 50 %.
// snprintf cuts an overlong line at the buffer's size.
std::vector<std::string> statisticsLines(const netplay::NetplayGuestStatus& status, float volume, bool muted) {
  std::vector<std::string> lines;
  char line[256];
  std::snprintf(
      line, sizeof line, "%ux%u %s  %.0f img/s  %.1f Mbit/s  ida y vuelta %u ms  latencia ~%u ms  perdidas %llu  (F3)",
      status.pictureWidth, status.pictureHeight, status.pictureCodec.c_str(), status.picturesPerSecond,
      status.pictureMbps, status.roundTripMs, status.latencyMs, static_cast<unsigned long long>(status.picturesLost));
  lines.push_back(line);
  if (status.soundCodec.empty()) return lines;
  // Stays empty when no valid offset exists, so its %s below prints nothing.
  char offset[48] = "";
  if (status.soundPictureOffsetValid)
    std::snprintf(offset, sizeof offset, "  sonido-imagen %+d ms", status.soundPictureOffsetMs);
  std::snprintf(line, sizeof line,
                "sonido %s  %.0f kbit/s  buffer %u ms  cortes %llu%s  volumen %d %%%s  (M, Re/Av Pag)",
                status.soundCodec.c_str(), status.soundKbps, status.soundBufferMs,
                static_cast<unsigned long long>(status.soundUnderruns), offset, int(std::lround(volume * 100)),
                muted ? "  SILENCIO" : "");
  lines.push_back(line);
  return lines;
}

void drawStatisticsLines(const std::vector<std::string>& lines) {
  const GameFontView font{&builtinFont(), 0.1f, 1.0f};
  // Line 1 on a band 24 pixels high, line 2 on one of 22 below it.
  const float bandTop[2] = {0, 24}, bandHeight[2] = {24, 22}, textTop[2] = {4, 27};
  // The arrays above have two entries, so further lines are ignored. The band is 16 pixels wider
  // than the text, 8 on each side.
  for (size_t i = 0; i < lines.size() && i < 2; ++i) {
    const float width = measureFontText(font, lines[i], 16).width;
    fillOverlayRect(0, bandTop[i], width + 16, bandHeight[i], {0, 0, 0, 160});
    drawFontText(font, lines[i], 8, textTop[i], 16, {245, 245, 245, 255});
  }
}

// The test for presented comes before it is dereferenced, so the first frame is drawn without a
// comparison. An unchanged view is still redrawn once kRefreshSeconds have passed.
bool PictureViewPacing::needsDrawing(const PictureView& view, double now) const {
  // A notice is drawn every frame: its text follows the volume keys.
  return view.notice || !presented || !(*presented == view) || now - presentedAt >= kRefreshSeconds;
}

// Call this after a view has really been shown: it restarts the refresh interval and sets what
// needsDrawing compares with.
void PictureViewPacing::presentedView(PictureView view, double now) {
  presented = std::move(view);
  presentedAt = now;
}

// Works in window pixels, not layout units, so the notice keeps its size in every window.
void drawSoundNotice(const GuestLayout& layout, float volume, bool muted) {
  const GameFontView font{&builtinFont(), 0.1f, 1.0f};
  char text[48];
  if (muted) {
    std::snprintf(text, sizeof text, "Sonido: silencio (M)");
  } else {
    std::snprintf(text, sizeof text, "Sonido: %d %%", int(std::lround(volume * 100)));
  }
  // 12 pixels of margin on each side: text 200 wide gives a box of 224, which starts at x 848 in a
  // window 1920 wide.
  const int boxWidth = int(measureFontText(font, text, 24).width) + 24;
  const int x = (int(layout.width) - boxWidth) / 2;
  fillOverlayRect(float(x), layout.height - 64, float(boxWidth), 36, {0, 0, 0, 180});
  drawFontText(font, text, float(x + 12), layout.height - 58, 24, {245, 245, 245, 255});
}

}  // namespace velk
