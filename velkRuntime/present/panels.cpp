// Panels under host text: the game's ribbon filling a rectangle, the game's
// bottom border band continued as a panel beside or under the picture, and
// the photo caption (a badge box beside a title box over a subtitle box,
// just above the help bar) in the colours of the game's own caption. Plain
// boxes in fixed colours stand in for missing graphics. Main thread only.

#include "present.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

// Turns 512-unit picture coordinates into window pixels. w and h are pixels per unit and differ
// unless the picture is square: a 1024 x 768 picture gives w = 2 and h = 1.5, so a box 50 x 10
// units in size covers 100 x 15 pixels.
struct PictureUnits {
  host::Rect picture;
  float w = 1, h = 1;
  host::Rect window(float x, float y, float width, float height) const {
    return {picture.x + x * w, picture.y + y * h, width * w, height * h};
  }
};

// Rebuilt on every draw call, so the panels follow a resized window or a newly published picture
// rectangle.
PictureUnits pictureUnits() {
  const host::Size size = overlayTargetSize();
  PictureUnits units;
  units.picture = pictureRect(size.width, size.height);
  units.w = units.picture.width / 512;
  units.h = units.picture.height / 512;
  return units;
}

void fillUnits(const PictureUnits& u, float x, float y, float width, float height, HostOverlayColor colour,
               float opacity) {
  const host::Rect r = u.window(x, y, width, height);
  fillOverlayRect(r.x, r.y, r.width, r.height, colorWithAlpha(colour, opacity));
}

// One colour per unit row, top to bottom. The six rows fill the gap between the title box (18
// high) and the subtitle box, which starts 24 below the title's top.
constexpr HostOverlayColor kTitleRows[6] = {{220, 219, 220, 255}, {157, 156, 158, 255}, {106, 104, 105, 255},
                                            {144, 145, 150, 255}, {124, 126, 160, 255}, {92, 95, 132, 255}};
// The last three unit rows of the caption, under the badge and subtitle boxes alike; both boxes
// end 39 units below the caption's top.
constexpr HostOverlayColor kDarkRows[3] = {{69, 67, 82, 255}, {32, 32, 32, 255}, {32, 32, 32, 255}};
constexpr HostOverlayColor kTitleBox{251, 251, 251, 255}, kDarkBox{78, 79, 111, 255};
constexpr HostOverlayColor kFocusAccent{252, 1, 1, 255};
// The vertical middle of the built-in font's capitals (rows 2 to 8 of 10).
constexpr float kBuiltinInkCentre = 0.55f;

// A loaded family 1 font with the exact name wins at once. Otherwise the family 1 font nearest to
// size 16 is taken, and with no such font the general lookup decides, which may give null.
GameFont* captionFont() {
  refreshGameFonts();
  std::vector<GameFont*> fruit;
  std::vector<int32_t> sizes;
  for (GameFont& font : gameFontList()) {
    if (!font.loaded || font.family != 1) continue;
    if (font.name == "Fonts/fruitigerMedium.bft") return &font;
    fruit.push_back(&font);
    sizes.push_back(font.pixelSize);
  }
  // fruit and sizes are filled in step, so an index into one is valid in the other; a negative
  // index means both are empty.
  const int32_t index = nearestSizeIndex(sizes, 16);
  return index >= 0 ? fruit[size_t(index)] : findGameFont(16);
}

}  // namespace

void drawGamePanel(const PanelRect& rect, float opacity) {
  if (opacity <= 0 || rect.width <= 0 || rect.height <= 0) return;
  refreshGameGraphics();
  const GameGraphics& g = gameGraphics();
  const PictureUnits u = pictureUnits();
  const host::Rect r = u.window(rect.x, rect.y, rect.width, rect.height);
  // The source rectangle starts at the panel's own x, one texel per unit, so panels side by side
  // show adjoining parts of the ribbon.
  if (g.ribbon.loaded())
    drawOverlayTexture(*g.ribbon.texture, {rect.x, 0, rect.width, rect.height}, r,
                       colorWithAlpha({255, 255, 255, 255}, opacity));
  else
    fillOverlayRect(r.x, r.y, r.width, r.height, colorWithAlpha({14, 14, 14, 255}, opacity));
}

// Fills from y down to the picture's bottom at 512. x may lie outside 0 to 512, for the areas
// beside the picture.
void drawHostPanel(float x, float width, float y, float opacity) {
  if (opacity <= 0 || width <= 0 || y >= 512) return;
  refreshGameGraphics();
  const GameGraphics& g = gameGraphics();
  const PictureUnits u = pictureUnits();
  if (!g.band.loaded()) {
    fillUnits(u, x, y, width, 512 - y, {12, 20, 36, 255}, opacity);
    return;
  }
  const host::Texture& band = *g.band.texture;
  const float tw = float(band.width()), th = float(band.height());
  // Under the picture the middle fifth of the band is stretched across. A panel wholly to the left
  // or right repeats the two outermost texel columns of that side, so the border's edge carries on
  // outwards.
  float sourceX = 0.4f * tw, sourceW = 0.2f * tw;
  if (x + width <= 0) sourceX = 0, sourceW = 2;
  if (x >= 512) sourceX = tw - 2, sourceW = 2;
  // The band graphic is 64 units high on screen. With y = 480 only 32 units fit, so just the top
  // half of the texture is drawn and its scale stays the same.
  const float upper = std::min(512 - y, 64.0f);
  drawOverlayTexture(band, {sourceX, 0, sourceW, th * upper / 64}, u.window(x, y, width, upper),
                     colorWithAlpha({255, 255, 255, 255}, opacity));
  // With y = 400 the band ends at 464 and the remaining 48 units are stretched from its lowest
  // texel rows, tinted by bandShade.
  if (512 - y - 64 > 0) {
    const auto k = uint8_t(nearestInt(g.bandShade * 255));
    const float rows = std::min(24.0f, th);
    drawOverlayTexture(band, {sourceX, th - rows, sourceW, rows}, u.window(x, y + 64, width, 512 - y - 64),
                       {k, k, k, uint8_t(nearestInt(opacity * 255))});
  }
}

// Works in units only and draws nothing. With bottomLimit 512 the caption's top is 483 - 42 = 441;
// with a help bar at 460 it is 454 - 42 = 412, which leaves a 6-unit gap above the bar.
CaptionLayout captionLayout(float bottomLimit, float badgeWidth, float titleWidth, float subtitleWidth) {
  const float m = std::min(bottomLimit - 6, 483.0f), o = m - 42;
  CaptionLayout layout;
  float aw = 0;
  if (badgeWidth > 0) {
    aw = std::max(badgeWidth + 8, 18.0f);
    layout.badge = {20, o, aw, 39};
  }
  // The title starts 2 units after the badge, or at the left margin of 20 without one: a badge
  // text 30 wide gives a box of 38 and a title at 60.
  const float bx = aw > 0 ? aw + 22 : 20;
  // Title and subtitle boxes share the width of the longer text plus 4 units of padding on each
  // side, and never go below 115.
  const float t = std::max(std::max(titleWidth, subtitleWidth) + 8, 115.0f);
  layout.title = {bx, o, t, 18};
  layout.subtitle = {bx, o + 24, t, 15};
  return layout;
}

// Returns the covered area in window pixels, or an empty box when nothing was drawn.
HostOverlayBox drawCaptionPanel(const std::string& badge, const std::string& title, const std::string& subtitle,
                                float opacity) {
  if (opacity <= 0) return {};
  GameFont* font = captionFont();
  if (!font || font->pixelSize <= 0) return {};
  const PictureUnits u = pictureUnits();
  float bottom = 512;
  // The help bar's box is in window pixels, while the layout needs units.
  if (const std::optional<HostOverlayBox> bar = recentHelpBarBox()) bottom = (bar->y - u.picture.y) / u.h;
  // Measured unstretched at size 16, the widths come out in units. The drawing view below
  // stretches by w / h at a height of 16 * h pixels, so the drawn text fills the measured width.
  const GameFontView measure{&font->font, 0, 1};
  auto width = [&](const std::string& s) { return s.empty() ? 0.0f : measureFontText(measure, s, 16).width; };
  const float wb = width(badge);
  const CaptionLayout layout = captionLayout(bottom, wb, width(title), width(subtitle));
  const float o = layout.title.y;
  if (layout.badge.width > 0) {
    const PanelRect& a = layout.badge;
    fillUnits(u, a.x, a.y, a.width, a.height, kDarkBox, opacity);
    for (int i = 0; i < 3; ++i) fillUnits(u, a.x, o + 39 + float(i), a.width, 1, kDarkRows[i], opacity);
  }
  const PanelRect& b = layout.title;
  fillUnits(u, b.x, b.y, b.width, b.height, kTitleBox, opacity);
  for (int i = 0; i < 6; ++i) fillUnits(u, b.x, o + 18 + float(i), b.width, 1, kTitleRows[i], opacity);
  const PanelRect& c = layout.subtitle;
  fillUnits(u, c.x, c.y, c.width, c.height, kDarkBox, opacity);
  for (int i = 0; i < 3; ++i) fillUnits(u, c.x, o + 39 + float(i), c.width, 1, kDarkRows[i], opacity);

  const GameFontView view{&font->font, 0, u.w / u.h};
  const float centre = inkCentre(*font);
  // yc is where the middle of the ink goes, in units. Rounding to whole pixels comes last, after
  // scaling.
  auto text = [&](const std::string& s, float x, float yc, HostOverlayColor colour) {
    if (s.empty()) return;
    drawFontText(view, s, float(nearestInt(u.picture.x + x * u.w)),
                 float(nearestInt(u.picture.y + yc * u.h - 16 * u.h * centre)), 16 * u.h, colorWithAlpha(colour, opacity));
  };
  text(title, b.x + 4, o + 9, {0, 0, 0, 255});
  text(subtitle, b.x + 4, o + 31.5f, {251, 251, 252, 255});
  // Centred, because the box has a minimum width: a text 6 wide sits in a box of 18 and starts at
  // 26.
  if (layout.badge.width > 0) text(badge, 20 + (layout.badge.width - wb) / 2, o + 19.5f, {251, 251, 252, 255});

  HostOverlayBox box;
  box.x = u.picture.x + 20 * u.w;
  box.y = u.picture.y + o * u.h;
  box.width = (b.x + b.width - 20) * u.w;
  box.height = 42 * u.h;
  return box;
}

void fillPanel(const PanelRect& rect, HostOverlayColor colour, float opacity) {
  if (opacity <= 0 || rect.width <= 0 || rect.height <= 0) return;
  fillUnits(pictureUnits(), rect.x, rect.y, rect.width, rect.height, colour, opacity);
}

// The accent stripe goes over the translucent wash, and is cut to the row's width when that is
// under 3 units.
void drawFocusRow(const PanelRect& row, float opacity) {
  if (opacity <= 0 || row.width <= 0 || row.height <= 0) return;
  const PictureUnits u = pictureUnits();
  fillUnits(u, row.x, row.y, row.width, row.height, {255, 255, 255, 48}, opacity);
  fillUnits(u, row.x, row.y, std::min(3.0f, row.width), row.height, kFocusAccent, opacity);
}

// Chooses between game font and built-in font by the same test as drawOverlayText; the two must
// stay in step or measured widths won't match the drawn text.
TextSize measureOverlayText(std::string_view text, float size) {
  if (findGameFont(size)) return measureGameText(text, size);
  // The built-in font is drawn unstretched: its width in horizontal units.
  const PictureUnits u = pictureUnits();
  const TextSize pixels = measureFontText({&builtinFont(), 0.1f, 1.0f}, text, size * u.h);
  return {pixels.width / u.w, size};
}

void drawOverlayText(std::string_view text, float x, float y, float size, HostOverlayColor colour, float opacity,
                     bool shadow) {
  if (findGameFont(size)) {
    drawGameText(text, x, y, size, colour, opacity, shadow);
    return;
  }
  if (text.empty() || opacity <= 0) return;
  const PictureUnits u = pictureUnits();
  const GameFontView view{&builtinFont(), 0.1f, 1.0f};
  const float pixels = size * u.h;
  const float left = float(nearestInt(u.picture.x + x * u.w));
  // y marks the middle of the capitals, not the top of the text: at 24 pixels the text starts 13.2
  // pixels above it, before rounding.
  const float top = float(nearestInt(u.picture.y + y * u.h - kBuiltinInkCentre * pixels));
  if (shadow) {
    // The shadow offset grows with the picture but stays at least one pixel, so it doesn't vanish
    // in a small window.
    const float s = float(std::max(1, nearestInt(u.h)));
    drawFontText(view, text, left + s, top + s, pixels, colorWithAlpha({0, 0, 0, 160}, opacity));
  }
  drawFontText(view, text, left, top, pixels, colorWithAlpha(colour, opacity));
}

}  // namespace velk
