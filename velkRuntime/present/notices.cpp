// Notices: one line, or a few wrapped lines, of capitals on the game's ribbon
// graphic with a coloured accent bar at the left; at the top right, the top
// left or the bottom centre, moving aside for the frame counter or the help
// bar. The frame counter: the guest's frame rate and "FPS" in two boxes at
// the top right. And the game-language flag that picks the Spanish or the
// English host texts. Drawing and the remembered boxes belong to the main
// thread; the language is an atomic any thread may read.

#include "present.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

// Lays out and draws the notices and the frame counter, and keeps them from covering each other.
// wrapNoticeText computes a box from a measuring function without drawing, and drawNotice paints
// that box. Whatever is drawn at the top right, and the help bar, leaves its box here with the
// time; drawHostNotice looks these up to place a notice at the top left or bottom centre. The
// lookup sees only what has been drawn already, so the counter and the help bar have to come
// before the notices that make way for them.
struct RememberedBox {
  HostOverlayBox box;
  double time = -1;  // window seconds; -1 until drawn
};
// Main thread only.
RememberedBox g_topRight, g_helpBar;

// -1 until the game layer reports its language; then its index as an
// unsigned 32-bit number, so never negative again.
std::atomic<int64_t> g_gameLanguage{-1};

std::optional<HostOverlayBox> recent(const RememberedBox& remembered) {
  const double now = overlaySeconds();
  if (remembered.time < 0 || now - remembered.time > 0.25 || !remembered.box.present()) return std::nullopt;
  return remembered.box;
}

// The comparisons are strict, so boxes that merely share an edge do not overlap.
bool overlaps(const HostOverlayBox& a, const HostOverlayBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

constexpr HostOverlayColor kNoticeText{251, 251, 252, 255};

}  // namespace

// Integer division throughout. A window 720 high gives font 18, margin 3, inset 3 and box height
// 24; at 400 and below the font stays at 10.
OverlayMetrics overlayMetrics(int32_t windowHeight) {
  OverlayMetrics m;
  m.fontSize = std::max(10, windowHeight / 40);
  m.margin = m.fontSize / 5;
  m.inset = m.fontSize / 5;
  m.boxHeight = m.fontSize + 2 * (m.fontSize / 5);
  return m;
}

// Tries the full size first, then a smaller size on one line, and wraps only when the smallest
// size is still too wide. The result has at least one line, and its width comes from the widest
// line actually measured.
HostOverlayBox wrapNoticeText(const std::string& text, HostOverlayPlace place, int32_t windowWidth,
                              int32_t windowHeight, const TextMeasure& measure, const HostOverlayBox* avoid) {
  const OverlayMetrics m = overlayMetrics(windowHeight);
  const float S = float(m.fontSize);
  HostOverlayBox box;
  box.inset = float(m.inset);
  box.accentWidth = float(std::max(2, nearestInt(S / 6)));
  // In a window 1280 by 720 this is 1280 - 6 - 3 - 6 = 1265. The floor of 1 keeps the width
  // positive in a tiny window.
  const float available = std::max(1.0f, float(windowWidth) - 2 * float(m.margin) - box.accentWidth - 2 * box.inset);
  // Text shrinks to three quarters at most and not below 10: size 18 may go down to 13.5, while
  // size 10 cannot shrink at all.
  const float smallest = std::max(0.75f * S, 10.0f);
  float size = S;
  const float whole = measure(text, S);
  if (whole > available) {
    // The first guess assumes that width grows in proportion to size: 1500 wide at 18 with 1265
    // available gives 15. The loop then steps down by one, since real glyph widths need not scale
    // exactly.
    size = std::max(std::floor(S * available / whole), smallest);
    while (size > smallest && measure(text, size) > available) size = std::max(size - 1, smallest);
  }
  box.lineHeight = size;

  if (measure(text, size) <= available) {
    box.lines.push_back(text);
  } else {
    std::string line;
    bool closed = false;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && text[i] == ' ') ++i;
      if (i >= text.size()) break;
      // find returns npos for the last word, and min turns that into the end of the text.
      const size_t end = std::min(text.find(' ', i), text.size());
      const std::string word = text.substr(i, end - i);
      i = end;
      const std::string candidate = line.empty() ? word : line + " " + word;
      // A line is closed only if it already holds something, so a word wider than the room gets a
      // line of its own and is not split.
      if (!line.empty() && measure(candidate, size) > available) {
        box.lines.push_back(line);
        closed = true;
        line = word;
      } else {
        line = candidate;
      }
    }
    // The second condition covers text made of spaces only: one empty line is stored, so the list
    // of lines is not left empty.
    if (!line.empty() || !closed) box.lines.push_back(line);
  }
  float widest = 0;
  for (const std::string& line : box.lines) widest = std::max(widest, measure(line, size));
  box.width = std::ceil(2 * box.inset + box.accentWidth + widest);
  box.height = float(box.lines.size()) * size + 2 * box.inset;

  const float W = float(windowWidth), H = float(windowHeight), M = float(m.margin);
  switch (place) {
    case HostOverlayPlace::TopRight:
      box.x = std::max(0.0f, W - M - box.width);
      box.y = M;
      break;
    case HostOverlayPlace::TopLeft:
      box.x = M;
      box.y = M;
      // Moves below the other box: with that box at y 3, height 24 and margin 3, the notice goes
      // to y 30.
      if (avoid && overlaps(box, *avoid)) box.y = avoid->y + avoid->height + M;
      break;
    case HostOverlayPlace::BottomCentre:
      box.x = std::max(0.0f, std::floor((W - box.width) / 2));
      box.y = std::max(0.0f, H - 2 * M - box.height);
      // Moves above the help bar: with the bar at y 680 and a notice 24 high, the notice goes to
      // 653. It stops at the top edge.
      if (avoid && overlaps(box, *avoid)) box.y = std::max(0.0f, avoid->y - M - box.height);
      break;
    default:
      box.x = 0;
      box.y = 0;
  }
  return box;
}

HostOverlayBox drawNotice(const std::string& text, HostOverlayPlace place, float opacity, HostOverlayColor accent,
                          size_t upperCaseBytes, const HostOverlayBox* avoid) {
  // Nothing drawn means nothing remembered, so an earlier top-right box simply runs out.
  if (opacity <= 0 || text.empty()) return {};
  const host::Size window = overlayTargetSize();
  const GameFontView font = overlayFont(float(overlayMetrics(window.height).fontSize));
  const TextMeasure measure = [&](const std::string& t, float size) { return measureFontText(font, t, size).width; };
  HostOverlayBox box =
      wrapNoticeText(upperCaseForGameFont(text, upperCaseBytes), place, window.width, window.height, measure, avoid);

  refreshGameGraphics();
  const GameGraphics& graphics = gameGraphics();
  if (graphics.ribbon.loaded()) {
    const UnitScale unit = overlayUnitScale(window.height);
    // The source area is the box divided by the unit scale, so a wider notice shows more of the
    // ribbon instead of stretching it.
    drawOverlayTexture(*graphics.ribbon.texture, {0, 0, box.width / unit.x, box.height / unit.y},
                       {box.x, box.y, box.width, box.height}, colorWithAlpha({255, 255, 255, 255}, opacity));
  } else {
    fillOverlayRect(box.x, box.y, box.width, box.height, colorWithAlpha({14, 14, 14, 200}, opacity));
  }
  // Painted after the background, which covers the whole box including this strip.
  fillOverlayRect(box.x, box.y, box.accentWidth, box.height, colorWithAlpha(accent, opacity));
  // The shadow offset follows the final line height, 2 for a line of 24, and is at least 1 so that
  // small text keeps one. Each line's shadow must be drawn before its text.
  const float shadow = float(std::max(1, nearestInt(box.lineHeight / 12)));
  for (size_t i = 0; i < box.lines.size(); ++i) {
    const float left = float(nearestInt(box.x + box.accentWidth + box.inset));
    const float top = float(nearestInt(box.y + box.inset + float(i) * box.lineHeight));
    drawFontText(font, box.lines[i], left + shadow, top + shadow, box.lineHeight,
                 colorWithAlpha({0, 0, 0, 160}, opacity));
    drawFontText(font, box.lines[i], left, top, box.lineHeight, colorWithAlpha(kNoticeText, opacity));
  }
  if (place == HostOverlayPlace::TopRight) g_topRight = {box, overlaySeconds()};
  return box;
}

// A top-right notice gets no box to avoid; the others make way for it. The optional lives in this
// function, so the pointer stays valid during the call.
HostOverlayBox drawHostNotice(const std::string& text, HostOverlayPlace place, float opacity, HostOverlayColor accent,
                              size_t upperCaseBytes) {
  std::optional<HostOverlayBox> avoid;
  if (place == HostOverlayPlace::TopLeft) avoid = recentTopRightBox();
  if (place == HostOverlayPlace::BottomCentre) avoid = recentHelpBarBox();
  return drawNotice(text, place, opacity, accent, upperCaseBytes, avoid ? &*avoid : nullptr);
}

// Rises over the first 0.15 s and falls over the last 0.4 s. With a duration of 4, 0.075 gives
// 0.5, 2 gives 1 and 3.8 gives 0.5.
float noticeFadeAlpha(double elapsed, double duration) {
  if (duration <= 0 || elapsed < 0 || elapsed >= duration) return 0;
  return float(std::clamp(std::min(elapsed / 0.15, (duration - elapsed) / 0.4), 0.0, 1.0));
}

// With a start at 10 and a duration of 4, a replacement at 12 starts at 11.85 and is fully visible
// at once; at 15 the old notice is over and the result is 15.
double noticeStartTime(double now, double previousStart, double duration) {
  return previousStart >= 0 && duration > now - previousStart ? now - 0.15 : now;
}

std::string formatFps(double framesPerSecond) {
  // Infinity and NaN become 0 before the conversion to an integer, and the clamp limits the text
  // to three digits.
  const double value = std::isfinite(framesPerSecond) ? std::clamp(framesPerSecond, 0.0, 999.0) : 0.0;
  return std::to_string(nearestInt(value));
}

void drawHostFpsCounter(double framesPerSecond) {
  const host::Size window = overlayTargetSize();
  const OverlayMetrics m = overlayMetrics(window.height);
  const float S = float(m.fontSize), M = float(m.margin), P = float(m.inset), B = float(m.boxHeight);
  const float U = float(std::max(1, nearestInt(S / 10)));
  int32_t choice = 2;
  GameFontView font = overlayFont(S, &choice);
  // The built-in font stands in for the game's when it never arrived, so a
  // player who asked for the counter sees it without the disc's fonts too.
  float fontSize = S, inkTop = 0, inkHeight = 0;
  if (choice == 0) {
    for (GameFont& medium : gameFontList())
      if (medium.loaded && medium.name == "Fonts/fruitigerMedium.bft") {
        const UnitScale unit = overlayUnitScale(window.height);
        font = {&medium.font, 0.0f, unit.x / unit.y};
        const int32_t p = medium.pixelSize, t = medium.inkTop, b = medium.inkBottom;
        if (p > 0 && t <= b) {
          // Shrinks the font, and never enlarges it, until its inked rows fit above the underline.
          // The last row is inclusive, hence b + 1 - t. With B 24 and U 2 there is room for 20, so
          // ink 40 high gives k = 0.5.
          const float k = std::min(1.0f, (B - U - 2) / (float(b + 1 - t) * unit.y));
          fontSize = k * float(p) * unit.y;
          inkTop = k * float(t) * unit.y;
          inkHeight = k * float(b + 1 - t) * unit.y;
        }
      }
  }
  const std::string number = formatFps(framesPerSecond);
  const float lw = std::ceil(2 * P + measureFontText(font, "FPS", fontSize).width);
  const float nw = std::ceil(2 * P + measureFontText(font, number, fontSize).width);
  float labelX = float(window.width) - M - lw, numberX = labelX - nw;
  // In a window too narrow for both boxes the number is kept at the left edge and the label may
  // run off the right.
  if (numberX < 0) {
    numberX = 0;
    labelX = nw;
  }
  // With known ink the visible digits are centred and the blank rows above them subtracted: B 24,
  // U 2, ink 20, M 3 and inkTop 4 give 0, which puts the ink at 4. Otherwise the top follows from
  // the inset alone.
  const float top = inkHeight > 0 ? float(nearestInt((B - U - inkHeight) / 2 + M - inkTop))
                                  : float(nearestInt(M + P - U / 2));
  fillOverlayRect(numberX, M, nw, B, {78, 79, 112, 255});
  fillOverlayRect(numberX, M + B - U, nw, U, {128, 128, 128, 255});
  fillOverlayRect(labelX, M, lw, B, {252, 252, 252, 255});
  fillOverlayRect(labelX, M + B - U, lw, U, {128, 128, 128, 255});
  drawFontText(font, number, float(nearestInt(numberX + P)), top, fontSize, {251, 251, 252, 255});
  drawFontText(font, "FPS", float(nearestInt(labelX + P)), top, fontSize, {0, 0, 0, 255});
  HostOverlayBox box;
  box.x = numberX;
  box.y = M;
  box.width = labelX + lw - numberX;
  box.height = B;
  box.lineHeight = fontSize;
  // Shares one slot with the top-right notice, so whichever is drawn last is the box others avoid.
  g_topRight = {box, overlaySeconds()};
}

std::optional<HostOverlayBox> recentTopRightBox() { return recent(g_topRight); }
std::optional<HostOverlayBox> recentHelpBarBox() { return recent(g_helpBar); }
void rememberHelpBarBox(const HostOverlayBox& box) { g_helpBar = {box, overlaySeconds()}; }
void forgetRememberedBoxes() { g_topRight = {}, g_helpBar = {}; }

void setGameLanguage(uint32_t index) { g_gameLanguage.store(int64_t(index)); }

// An unreported language and index 4 both give Spanish; every other index gives English. The value
// is loaded once so both tests see the same language.
bool useEnglishTexts() {
  const int64_t language = g_gameLanguage.load();
  return language >= 0 && uint32_t(language) != 4;
}

void resetGameLanguage() { g_gameLanguage.store(-1); }

}  // namespace velk
