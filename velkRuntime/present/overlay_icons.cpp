// The 18 pad icons and the two key-cap halves, cut from the game's own
// pictures. Eight icons have no picture of their own in the game: circle and
// square are repainted from the cross button (its blue symbol erased and a
// ring or square outline painted in the colour the pad layout gives that
// button), START and SELECT are the L1 key without its label, and the sticks,
// L3 and R3 are the up key blanked with a ring painted on.

#include "overlays.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace velk {
namespace {

// Builds the icon set from whatever pictures the lookup can supply. buildGameIcons walks the
// source table, crops each icon to its visible part and, for the derived ones, sends it through
// blankKeyPicture, makeStickIcon or makeShapeIcon. Pixels hold red in the lowest byte and alpha in
// the highest. Failure is passed on as an empty picture or a colour with alpha 0, and costs only
// the icons that depend on it.
constexpr std::string_view kCross = "FrontEnd/Textures/Btn_Cross.pct";
constexpr std::string_view kTriangle = "FrontEnd/Textures/Btn_Triangle.pct";
constexpr std::string_view kLayout = "Frontend/Textures/Dualshock_Btn_Layout.pct";
constexpr std::string_view kKeyEnd = "Frontend/Textures/Btn_Grey_End.pct";
constexpr std::string_view kKeyMid = "Frontend/Textures/Btn_Grey_Mid.pct";

// The order must follow PadIcon, because the enum value is the index. The third field marks icons
// that are repainted; the last rectangle is where circle and square sample their colour and is not
// used by the others.
constexpr IconSource kIconSources[kPadIconCount] = {
    {kCross, {0, 0, 32, 32}, false, {}},
    {kCross, {0, 0, 32, 32}, true, {218, 104, 17, 20}},
    {kCross, {0, 0, 32, 32}, true, {218, 128, 17, 20}},
    {kTriangle, {0, 0, 32, 32}, false, {}},
    {kLayout, {16, 34, 25, 17}, false, {}},
    {kLayout, {16, 58, 25, 17}, false, {}},
    {kLayout, {214, 34, 25, 17}, false, {}},
    {kLayout, {214, 58, 25, 17}, false, {}},
    {kLayout, {20, 80, 17, 20}, false, {}},
    {kLayout, {20, 104, 17, 20}, false, {}},
    {kLayout, {20, 152, 17, 20}, false, {}},
    {kLayout, {20, 128, 17, 20}, false, {}},
    {kLayout, {16, 34, 25, 17}, true, {}},
    {kLayout, {16, 34, 25, 17}, true, {}},
    {kLayout, {20, 80, 17, 20}, true, {}},
    {kLayout, {20, 80, 17, 20}, true, {}},
    {kLayout, {20, 80, 17, 20}, true, {}},
    {kLayout, {20, 80, 17, 20}, true, {}},
};

uint32_t alphaOf(uint32_t p) { return p >> 24; }
// Swaps red and blue and drops alpha, so 0xFF302010 becomes 0x102030. Keys therefore sort by red,
// then green, then blue.
uint32_t keyOf(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }
// The inverse of keyOf, always with full alpha.
uint32_t colourOfKey(uint32_t key) { return 0xFF00'0000u | ((key >> 16) & 0xFF) | (key & 0xFF00) | ((key & 0xFF) << 16); }

GameTexture cropVisible(const GameTexture& picture, PictureRect rect) {
  return cropPicture(picture, opaqueBounds(picture, rect));
}

// The most frequent key among `counts`, ties to the smallest.
uint32_t mostFrequent(const std::map<uint32_t, uint32_t>& counts) {
  uint32_t best = 0, bestCount = 0;
  for (const auto& [key, count] : counts)
    if (count > bestCount) best = key, bestCount = count;
  return best;
}

}  // namespace

float luma(uint32_t pixel) {
  return 0.299f * float(pixel & 0xFF) + 0.587f * float((pixel >> 8) & 0xFF) + 0.114f * float((pixel >> 16) & 0xFF);
}

// An icon value outside the table gets the cross entry instead of reading past the end.
IconSource iconSource(PadIcon icon) {
  const size_t index = size_t(icon);
  return index < kPadIconCount ? kIconSources[index] : kIconSources[0];
}

// Returns 0 if no pixel qualifies. Its alpha of 0 sets it apart from a real result, which is
// always opaque, and buildGameIcons relies on that.
uint32_t dominantSaturatedColor(const GameTexture& picture, PictureRect r) {
  const int32_t x0 = std::max(0, r.x), x1 = std::min(r.x + r.w, picture.width);
  const int32_t y0 = std::max(0, r.y), y1 = std::min(r.y + r.h, picture.height);
  std::map<uint32_t, uint32_t> counts;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t p = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
      if (alphaOf(p) != 255) continue;
      const uint32_t r8 = p & 0xFF, g8 = (p >> 8) & 0xFF, b8 = (p >> 16) & 0xFF;
      // A pixel needs a spread of at least 80 between its strongest and weakest channel: (200, 60,
      // 60) counts, the greyish (120, 100, 90) does not.
      if (std::max({r8, g8, b8}) - std::min({r8, g8, b8}) > 79) ++counts[keyOf(p)];
    }
  return counts.empty() ? 0 : colourOfKey(mostFrequent(counts));
}

// Takes the commonest opaque colour as the key's face and paints every brighter part, such as the
// label, with it. Pixels of luma 70 or less stay, and so does each pixel's alpha, which keeps the
// outline and soft edges. Without an opaque pixel there is no face colour and the result is empty.
GameTexture blankKeyPicture(const GameTexture& picture) {
  if (picture.empty()) return {};
  std::map<uint32_t, uint32_t> counts;
  for (uint32_t p : picture.pixels)
    if (alphaOf(p) == 255) ++counts[keyOf(p)];
  if (counts.empty()) return {};
  const uint32_t main = colourOfKey(mostFrequent(counts));
  GameTexture out = picture;
  for (uint32_t& p : out.pixels)
    if (alphaOf(p) != 0 && luma(p) > 70) p = (p & 0xFF00'0000u) | (main & 0xFF'FFFF);
  return out;
}

GameTexture makeStickIcon(const GameTexture& picture) {
  uint32_t colour = 0xFFF5'F5F5u;
  float brightest = -1;
  // The ring colour has to come from the untouched picture, since blanking paints over the bright
  // label it is taken from.
  for (uint32_t p : picture.pixels)
    if (alphaOf(p) == 255 && luma(p) > brightest) brightest = luma(p), colour = p;
  GameTexture out = blankKeyPicture(picture);
  if (out.empty()) return out;
  paintRing(out, colour, float(out.width) / 2, 0.32f * float(out.width), float(out.height) / 2,
            0.32f * float(out.height));
  return out;
}

GameTexture makeShapeIcon(const GameTexture& cross, bool circle, uint32_t colour) {
  if (cross.empty() || cross.width == 0 || cross.height == 0) return {};
  const int32_t w = cross.width, h = cross.height;
  // Reads from the original while the results go to the copy, so an erased pixel never serves as
  // the source for its neighbours.
  auto at = [&](int32_t x, int32_t y) { return cross.pixels[size_t(y) * size_t(w) + size_t(x)]; };
  auto blueness = [&](uint32_t p) {
    const float r = float(p & 0xFF), g = float((p >> 8) & 0xFF), b = float((p >> 16) & 0xFF);
    // Measures how far blue exceeds the stronger of red and green: an excess of 4 or less gives 0,
    // 93 or more gives 1, and 46 + 4 gives about 0.52.
    return std::clamp((b - std::max(r, g) - 4) / 89.0f, 0.0f, 1.0f);
  };
  GameTexture out = cross;
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = at(x, y);
      if (alphaOf(p) == 0) continue;
      const float blue = blueness(p);
      // Only clearly blue pixels set the symbol's bounds, while the lower limit below also erases
      // its faint edge. The edge thus disappears without making the new shape larger.
      if (blue > 0.5f) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      if (blue <= 0.05f) continue;
      // The symbol is erased by blending the plain neighbours on its row.
      auto plain = [&](int32_t from, int32_t step) {
        for (int32_t k = from; k >= 0 && k < w; k += step) {
          const uint32_t q = at(k, y);
          if (alphaOf(q) != 0 && blueness(q) <= 0.05f) return k;
        }
        return -1;
      };
      // The search skips transparent pixels and returns -1 if that side of the row has no plain
      // one.
      const int32_t left = plain(x - 1, -1), right = plain(x + 1, 1);
      float rgb[3] = {0, 0, 0};
      for (int c = 0; c < 3; ++c) {
        const auto channel = [&](int32_t k) { return float((at(k, y) >> (8 * c)) & 0xFF); };
        if (left >= 0 && right >= 0) {
          // With plain pixels at 10 and 20, x = 13 takes 0.3 of the way from left to right. The
          // divisor is at least 2, as x lies strictly between them.
          const float t = float(x - left) / float(right - left);
          rgb[c] = channel(left) + t * (channel(right) - channel(left));
        } else if (left >= 0) {
          rgb[c] = channel(left);
        } else if (right >= 0) {
          rgb[c] = channel(right);
        }
      }
      setPixelRgb(out, x, y, rgb[0], rgb[1], rgb[2]);
    }
  // Without a clearly blue pixel there are no bounds to place a shape in, so no icon is made.
  if (maxX < 0) return {};
  // The bounds are inclusive, hence the + 1: columns 8 to 23 give centre 16 and radius 8. The
  // thickness is then 3.2 and the ring's inner edge lies at 0.6 of the radius.
  const float cx = float(minX + maxX + 1) / 2, cy = float(minY + maxY + 1) / 2;
  const float rx = float(maxX - minX + 1) / 2, ry = float(maxY - minY + 1) / 2;
  const float m = std::min(rx, ry), thickness = std::max(0.4f * m, 1.5f);
  if (circle)
    paintRingBand(out, colour, cx, rx, cy, ry, 1 - thickness / m);
  else
    paintSquareOutline(out, colour, cx, cy, 0.85f * rx, 0.85f * ry, thickness);
  return out;
}

GameIconSet buildGameIcons(const PictureLookup& lookup) {
  std::map<std::string_view, std::optional<GameTexture>> pictures;
  // Looks each picture up once and remembers misses too; an empty picture counts as a miss. The
  // returned pointers stay valid when later pictures are added, because map nodes do not move.
  auto picture = [&](std::string_view name) -> const GameTexture* {
    auto it = pictures.find(name);
    if (it == pictures.end()) {
      std::optional<GameTexture> found = lookup(name);
      if (found && found->empty()) found.reset();
      it = pictures.emplace(name, std::move(found)).first;
    }
    return it->second ? &*it->second : nullptr;
  };
  GameIconSet set;
  for (size_t i = 0; i < kPadIconCount; ++i) {
    const PadIcon icon = PadIcon(i);
    const IconSource source = kIconSources[i];
    const GameTexture* from = picture(source.picture);
    if (!from) continue;
    GameTexture made;
    if (!source.derived) {
      made = cropVisible(*from, source.rect);
    } else if (icon == PadIcon::Circle || icon == PadIcon::Square) {
      const GameTexture* layout = picture(kLayout);
      const uint32_t colour = layout ? dominantSaturatedColor(*layout, source.sample) : 0;
      // Without the layout picture, or a strong colour in it, the icon is skipped rather than
      // painted in a wrong colour.
      if (alphaOf(colour) == 0) continue;
      made = cropVisible(makeShapeIcon(*from, icon == PadIcon::Circle, colour), source.rect);
    } else if (icon == PadIcon::Start || icon == PadIcon::Select) {
      // Cropped before blanking, so the commonest colour is counted within this one key and not
      // across the whole layout picture.
      made = blankKeyPicture(cropVisible(*from, source.rect));
    } else {
      made = makeStickIcon(cropVisible(*from, source.rect));
    }
    // Must be read before the move below, which takes the pixels out of made.
    set.present[i] = !made.empty();
    set.icons[i] = std::move(made);
  }
  const GameTexture* end = picture(kKeyEnd);
  const GameTexture* mid = picture(kKeyMid);
  // A key cap needs both halves, so if either is missing or has nothing visible, keysPresent is
  // not set to true.
  if (end && mid) {
    set.keyEnd = cropVisible(*end, {0, 0, end->width, end->height});
    set.keyMid = cropVisible(*mid, {0, 0, mid->width, mid->height});
    set.keysPresent = !set.keyEnd.empty() && !set.keyMid.empty();
  }
  return set;
}

}  // namespace velk
