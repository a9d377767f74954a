// The help bar: a strip across the bottom of the picture naming what keys or
// pad buttons do, drawn on the game's bottom border band with the game's pad
// icons, its grey key caps for keyboard keys and labels in the game font.
// When any of those graphics or the font is missing, the same content is one
// sentence in a bottom-centre notice. Main thread only.

#include "present.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

constexpr float kBarWidth = 476;  // 512 less 18 units on each side
// Layout units, in which the picture is 512 by 512 whatever the window size. placeGroup multiplies
// the key and label gaps by the layout's scale, and layoutHelpBar does so for the group gap.
constexpr float kGroupGap = 18, kKeyGap = 2, kLabelGap = 10;

// Indexed by the PadIcon value, Spanish first and English second, so the rows must keep the order
// of that enum.
constexpr const char* kIconNames[kPadIconCount][2] = {
    {"cruz", "cross"},  {"círculo", "circle"}, {"cuadrado", "square"},         {"triángulo", "triangle"},
    {"L1", "L1"},       {"L2", "L2"},          {"R1", "R1"},                   {"R2", "R2"},
    {"arriba", "up"},   {"abajo", "down"},     {"izquierda", "left"},          {"derecha", "right"},
    {"START", "START"}, {"SELECT", "SELECT"},  {"stick izquierdo", "left stick"}, {"stick derecho", "right stick"},
    {"L3", "L3"},       {"R3", "R3"},
};

// One group measured at scale 1. It points into the caller's HelpBar, which must stay unchanged
// while the layout is being made.
struct GroupLayout {
  const HelpGroup* group = nullptr;
  int32_t index = 0, side = 0;
  std::vector<HelpKeySize> keys;
  float labelWidth = 0, total = 0;
};

// Two keys of 20 and a label of 50 total 20 + 2 + 20 + 10 + 50 = 102. The label gap counts only
// when the group has both keys and a label of some width.
std::vector<GroupLayout> measureGroups(const std::vector<HelpGroup>& groups, int32_t side, const LabelMeasure& label,
                                       const KeyMeasure& key) {
  std::vector<GroupLayout> out;
  for (size_t i = 0; i < groups.size(); ++i) {
    GroupLayout g;
    g.group = &groups[i];
    g.index = int32_t(i);
    g.side = side;
    for (const HelpKey& k : groups[i].keys) {
      g.keys.push_back(key(k));
      g.total += g.keys.back().width;
    }
    if (g.keys.size() > 1) g.total += kKeyGap * float(g.keys.size() - 1);
    g.labelWidth = groups[i].label.empty() ? 0 : label(groups[i].label);
    if (g.labelWidth > 0) g.total += g.labelWidth + (g.keys.empty() ? 0 : kLabelGap);
    out.push_back(std::move(g));
  }
  return out;
}

// Covers the groups from `from` up to but not including `to`, with gaps only between them; an
// empty range is 0 wide.
float groupsWidth(const std::vector<GroupLayout>& groups, size_t from, size_t to) {
  float width = 0;
  for (size_t i = from; i < to; ++i) width += groups[i].total + (i > from ? kGroupGap : 0);
  return width;
}

// Moves x to the group's right end without a trailing gap, which the caller adds. The distance
// covered must equal scale times g.total, because layoutHelpBar places the right side by that sum.
void placeGroup(const GroupLayout& g, float scale, float centre, float& x, std::vector<HelpBarItem>& items) {
  auto keys = [&] {
    for (size_t k = 0; k < g.keys.size(); ++k) {
      HelpBarItem item;
      item.side = g.side;
      item.group = g.index;
      item.icon = g.group->keys[k].icon;
      item.keyText = g.group->keys[k].text;
      item.width = scale * g.keys[k].width;
      item.height = scale * g.keys[k].height;
      item.x = x;
      item.y = centre - item.height / 2;
      items.push_back(item);
      x += item.width + (k + 1 < g.keys.size() ? scale * kKeyGap : 0);
    }
  };
  auto label = [&] {
    if (g.labelWidth <= 0) return;
    HelpBarItem item;
    item.isLabel = true;
    item.side = g.side;
    item.group = g.index;
    item.label = g.group->label;
    item.width = scale * g.labelWidth;
    item.height = scale * 15;
    item.x = x;
    item.y = centre - item.height / 2;
    items.push_back(item);
    x += item.width;
  };
  const float gap = !g.keys.empty() && g.labelWidth > 0 ? scale * kLabelGap : 0;
  // Left groups run keys then label, right groups label then keys, so the keys face the outer edge
  // of the bar.
  if (g.side == 0) {
    keys();
    x += gap;
    label();
  } else {
    label();
    x += gap;
    keys();
  }
}

// Icons not taken from these two pictures count as cut from the pad layout, and iconKeySize draws
// them a tenth larger.
bool isPadLayoutIcon(PadIcon icon) {
  const std::string_view picture = iconSource(icon).picture;
  return picture != "FrontEnd/Textures/Btn_Cross.pct" && picture != "FrontEnd/Textures/Btn_Triangle.pct";
}

}  // namespace

// Six units of padding on each side of the text, with a minimum width of about 18.6: a text of 30
// gives 42, while one of 5 gets the minimum.
HelpKeySize textKeySize(float textWidth) { return {std::max(540.0f / 29.0f, std::max(0.0f, textWidth) + 12), 18}; }

HelpKeySize iconKeySize(PadIcon icon, float textureWidth, float textureHeight) {
  const float f = isPadLayoutIcon(icon) ? 1.1f : 1.0f;
  // The width follows from the height, not the texture, to leave room for the word drawn on the
  // button. A texture 10 high with factor 1.1 becomes 28.6 by 11.
  if (icon == PadIcon::Start || icon == PadIcon::Select) return {textureHeight * f * 2.6f, textureHeight * f};
  return {textureWidth * f, textureHeight * f};
}

// Tries everything on one row first, then breaks the left groups over two rows, and shrinks only
// when that is still too wide. The right groups stay on the lower row. Positions are in the
// 512-unit space, and no groups gives a layout without items.
HelpBarLayout layoutHelpBar(const HelpBar& bar, const LabelMeasure& label, const KeyMeasure& key) {
  const std::vector<GroupLayout> left = measureGroups(bar.left, 0, label, key);
  const std::vector<GroupLayout> right = measureGroups(bar.right, 1, label, key);
  HelpBarLayout layout;
  if (left.empty() && right.empty()) return layout;
  const float L = groupsWidth(left, 0, left.size()), R = groupsWidth(right, 0, right.size());
  size_t split = 0;
  if (L + R + (L > 0 && R > 0 ? kGroupGap : 0) > kBarWidth) {
    layout.rows = 2;
    float best = 0;
    // The first s left groups go to the upper row and the widest row is the cost. Left groups of
    // 200 and 200 with a right one of 150 need 586 on one row; the costs for s = 0, 1, 2 are 586,
    // 368 and 418, so one group moves up.
    for (size_t s = 0; s <= left.size(); ++s) {
      const float lower = groupsWidth(left, s, left.size());
      const float lowerRow = lower + R + (lower > 0 && R > 0 ? kGroupGap : 0);
      const float cost = std::max(lowerRow, groupsWidth(left, 0, s));
      // On a tie the later split wins, which puts more groups on the upper row.
      if (s == 0 || cost <= best) best = cost, split = s;
    }
    // A best width of 595 gives scale 0.8, which brings the widest row to exactly 476.
    if (best > kBarWidth) layout.scale = kBarWidth / best;
  }
  // 448 for one row and 422 for two. The rows are centred at 493 and 467, the same 26 units apart.
  layout.top = 448 - float(layout.rows - 1) * 26;
  const float scale = layout.scale;
  float x = 18;
  if (layout.rows == 2) {
    for (size_t i = 0; i < split; ++i) {
      placeGroup(left[i], scale, 467, x, layout.items);
      x += scale * kGroupGap;
    }
    x = 18;
  }
  for (size_t i = split; i < left.size(); ++i) {
    placeGroup(left[i], scale, 493, x, layout.items);
    x += scale * kGroupGap;
  }
  // Starts far enough left for the last right group to end at 494, 18 units from the edge.
  x = 494 - scale * R;
  for (const GroupLayout& g : right) {
    placeGroup(g, scale, 493, x, layout.items);
    x += scale * kGroupGap;
  }
  return layout;
}

// A key with text is a keyboard key and its icon is ignored. An icon value outside the table gives
// an empty name.
std::string helpKeyName(const HelpKey& key, bool english) {
  if (!key.text.empty()) return key.text;
  const size_t index = size_t(key.icon);
  return index < kPadIconCount ? kIconNames[index][english ? 1 : 0] : "";
}

// A title "Menu" and a group with L1 and the label "Zoom" give "Menu: L1 Zoom."; further groups
// follow after a comma, left side first.
std::string helpBarText(const HelpBar& bar, bool english) {
  std::string text = bar.title.empty() ? "" : bar.title + ": ";
  bool first = true;
  for (const auto* groups : {&bar.left, &bar.right})
    for (const HelpGroup& group : *groups) {
      if (!first) text += ", ";
      first = false;
      for (const HelpKey& key : group.keys) text += helpKeyName(key, english) + " ";
      text += group.label;
    }
  return text + ".";
}

HostOverlayBox drawHostHelpBar(const HelpBar& bar, float opacity) {
  if (opacity <= 0 || (bar.left.empty() && bar.right.empty())) return {};
  // Must come before the loaded checks, since it may replace or clear the textures they look at.
  refreshGameGraphics();
  const GameGraphics& graphics = gameGraphics();
  GameFont* font = findGameFont(15);
  // One missing graphic turns the whole bar into text, so the loops at the end can use the
  // textures without checking again.
  bool graphic = graphics.band.loaded() && font;
  for (const auto* groups : {&bar.left, &bar.right})
    for (const HelpGroup& group : *groups)
      for (const HelpKey& key : group.keys) {
        if (!key.text.empty() && !(graphics.keyEnd.loaded() && graphics.keyMid.loaded())) graphic = false;
        if (key.text.empty() && !(size_t(key.icon) < kPadIconCount && graphics.icons[size_t(key.icon)].loaded()))
          graphic = false;
      }
  if (!graphic) {
    const HostOverlayBox box = drawNotice(helpBarText(bar, useEnglishTexts()), HostOverlayPlace::BottomCentre, opacity,
                                          {252, 1, 1, 255}, size_t(-1), nullptr);
    rememberHelpBarBox(box);
    return box;
  }

  // Measures in layout units at ratio 1. The view used for drawing carries the picture's own
  // ratio, unitW / unitH, because the units may not be square on screen.
  const GameFontView measureView{&font->font, 0, 1};
  // Texts are put in upper case here exactly as when drawn; otherwise the measured widths would
  // not match the letters.
  const HelpBarLayout layout = layoutHelpBar(
      bar, [&](const std::string& label) { return measureFontText(measureView, upperCaseForGameFont(label), 15).width; },
      [&](const HelpKey& key) {
        if (!key.text.empty())
          return textKeySize(measureFontText(measureView, upperCaseForGameFont(key.text), 15).width);
        const OverlayTexture& icon = graphics.icons[size_t(key.icon)];
        return iconKeySize(key.icon, float(icon.width()), float(icon.height()));
      });

  const host::Size window = overlayTargetSize();
  const host::Rect picture = pictureRect(window.width, window.height);
  // A picture of 640x480 gives 1.25 and 0.9375 pixels per unit.
  const float unitW = picture.width / 512, unitH = picture.height / 512;
  const HostOverlayColor white = colorWithAlpha({255, 255, 255, 255}, opacity);
  const host::Texture& band = *graphics.band.texture;
  drawOverlayTexture(band, {0, 0, float(band.width()), float(band.height())},
                     {picture.x, picture.y + layout.top * unitH, 512 * unitW, 64 * unitH}, white);
  const uint8_t alpha = uint8_t(nearestInt(opacity * 255));
  // With two rows the bar starts at 422 and the band ends at 486. The 26 units left down to 512
  // are filled with the band's last rows, dimmed by bandShade.
  if (layout.rows == 2) {
    const auto k = uint8_t(nearestInt(graphics.bandShade * 255));
    const float rows = float(std::min(24, band.height()));
    drawOverlayTexture(band, {0, float(band.height()) - rows, float(band.width()), rows},
                       {picture.x, picture.y + (layout.top + 64) * unitH, 512 * unitW, (448 - layout.top) * unitH},
                       {k, k, k, alpha});
  }

  const GameFontView view{&font->font, 0, unitW / unitH};
  const float z = layout.scale * 15 * unitH;
  // Where the ink's centre lies as a share of the text size. Taking size * e from a row's centre
  // line puts the visible letters, not their line box, in the middle.
  const float e = inkCentre(*font);
  // The shadow is moved by whole pixels and by at least one, so it still shows in a small window.
  const float s = float(std::max(1, nearestInt(unitH)));
  auto text = [&](const std::string& t, float left, float top, float size) {
    // The shadow goes first, as the text has to cover it.
    drawFontText(view, t, left + s, top + s, size, colorWithAlpha({0, 0, 0, 192}, opacity));
    drawFontText(view, t, left, top, size, colorWithAlpha({251, 251, 252, 255}, opacity));
  };
  auto centred = [&](const std::string& t, float X, float Wd, float Yc, float size) {
    const float width = measureFontText(view, t, size).width;
    text(t, float(nearestInt(X + (Wd - width) / 2)), float(nearestInt(Yc - size * e)), size);
  };
  for (const HelpBarItem& item : layout.items) {
    const float X = picture.x + item.x * unitW, Y = picture.y + item.y * unitH;
    const float Wd = item.width * unitW, Ht = item.height * unitH, Yc = Y + Ht / 2;
    if (item.isLabel) {
      text(upperCaseForGameFont(item.label), float(nearestInt(X)), float(nearestInt(Yc - z * e)), z);
    } else if (!item.keyText.empty()) {
      const host::Texture& end = *graphics.keyEnd.texture;
      const host::Texture& mid = *graphics.keyMid.texture;
      // The end keeps its proportions, but two ends may not take more than the key's width, or the
      // middle part would be negative. An end of 8x16 drawn 32 high is 16 wide, yet only 12 on a
      // key 24 wide.
      const float cap = std::min(Ht * float(end.width()) / float(end.height()), Wd / 2);
      const auto q = uint8_t(nearestInt(graphics.keyShade * 255));
      const HostOverlayColor tint{q, q, q, alpha};
      const float ew = float(end.width()), eh = float(end.height());
      drawOverlayTexture(end, {0, 0, ew, eh}, {X, Y, cap, Ht}, tint);
      drawOverlayTexture(mid, {0, 0, float(mid.width()), float(mid.height())}, {X + cap, Y, Wd - 2 * cap, Ht}, tint);
      // The negative source width mirrors the left end, so one texture serves both sides.
      drawOverlayTexture(end, {0, 0, -ew, eh}, {X + Wd - cap, Y, cap, Ht}, tint);
      centred(upperCaseForGameFont(item.keyText), X, Wd, Yc, 0.9f * z);
    } else {
      const host::Texture& icon = *graphics.icons[size_t(item.icon)].texture;
      const float w = float(icon.width()), h = float(icon.height());
      if (item.icon == PadIcon::Start || item.icon == PadIcon::Select) {
        // Cut in thirds so that only the middle stretches to the wider button. Rounding down keeps
        // the cuts on whole texels: a width of 32 splits into 10, 12 and 10.
        const float t = std::floor(w / 3), cap = std::min(t * Ht / h, Wd / 2);
        drawOverlayTexture(icon, {0, 0, t, h}, {X, Y, cap, Ht}, white);
        drawOverlayTexture(icon, {t, 0, w - 2 * t, h}, {X + cap, Y, Wd - 2 * cap, Ht}, white);
        drawOverlayTexture(icon, {w - t, 0, t, h}, {X + Wd - cap, Y, cap, Ht}, white);
        centred(item.icon == PadIcon::Start ? "START" : "SELECT", X, Wd, Yc, 0.7f * z);
      } else {
        drawOverlayTexture(icon, {0, 0, w, h}, {X, Y, Wd, Ht}, white);
        const char* letter = item.icon == PadIcon::LeftStick    ? "L"
                             : item.icon == PadIcon::RightStick ? "R"
                             : item.icon == PadIcon::L3         ? "L3"
                             : item.icon == PadIcon::R3         ? "R3"
                                                                : nullptr;
        // A second character means L3 or R3, which need smaller letters than a single L or R.
        if (letter) centred(letter, X, Wd, Yc, (letter[1] ? 0.6f : 0.75f) * z);
      }
    }
  }
  // The box reaches from the bar's top to the bottom of the picture and spans its full width,
  // whatever the items cover.
  HostOverlayBox box;
  box.x = picture.x;
  box.y = picture.y + layout.top * unitH;
  box.width = picture.width;
  box.height = (512 - layout.top) * unitH;
  rememberHelpBarBox(box);
  return box;
}

float helpBarAlpha(const HelpBarVisibility& v, double now) {
  const double e = now - v.start;
  if (v.mode == 1) return v.duration > 0 && e >= 0 && e < v.duration ? noticeFadeAlpha(e, v.duration) : 0.0f;
  if (v.mode == 2) return e + 1e-9 >= 0.15 ? 1.0f : float(std::max(0.0, e / 0.15));
  return 0;
}

void showHelpBar(HelpBarVisibility& v, double now, double duration) {
  // Must be read before the mode and times change. If the bar was visible, the start is set back
  // 0.15 seconds so that it does not fade in again; a duration of 5 then leaves 4.85.
  const float before = helpBarAlpha(v, now);
  v.mode = 1;
  v.duration = duration;
  v.start = before > 0 ? now - 0.15 : now;
}

// Gives a timed bar its duration again and leaves the other modes alone. One that has already run
// out starts from now, fade included.
void restartHelpBar(HelpBarVisibility& v, double now) {
  if (v.mode != 1) return;
  v.start = v.start >= 0 && v.duration > now - v.start ? now - 0.15 : now;
}

void toggleHelpBar(HelpBarVisibility& v, double now) {
  if (v.mode == 0) return;
  // A timed bar that has run out counts as hidden, so the toggle pins it in mode 2. A bar still
  // within its time, or pinned, goes to mode 3.
  const bool visible = v.mode == 2 || (v.mode == 1 && now >= v.start && v.duration > now - v.start);
  v.mode = visible ? 3 : 2;
  v.start = now;
}

// Unlike mode 3, mode 0 makes toggleHelpBar do nothing; showHelpBar brings the bar back.
void hideHelpBar(HelpBarVisibility& v) { v.mode = 0; }

// The last device used decides. Before any input, a connected pad selects pad help and its absence
// keyboard help.
bool preferKeyboardHelp(const LastInputDevice& device, bool padConnected) {
  return device.recorded ? device.keyboard : !padConnected;
}

}  // namespace velk
