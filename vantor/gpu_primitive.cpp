// What the GPU rasteriser draws, and the record it draws it from: the
// software GS's own setup of the primitive, word for word.
#include "gpu_raster.h"

#include "gs/gs_raster_backend.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_line_walk.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_triangle_walk.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t bits(float value) {
  uint32_t word;
  std::memcpy(&word, &value, 4);
  return word;
}

uint32_t packedColour(const GsVertex& v) {
  return uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16 | uint32_t(v.a) << 24;
}

// A point's or a line's pixels inside the scissor, as the software GS places
// and shades them, one entry per step of the major axis (minor coordinate,
// depth, colour, fog) in ascending order; the record's words 15 to 17 say
// which axis is major and its first and last coordinate. False when a step
// does not advance the major axis by exactly one (the program finds a
// pixel's entry by its major coordinate).
bool describePixels(const GsPrimitive& p, const GsPrimitiveSetup& s, uint32_t* w, GpuTarget& target,
                    std::vector<uint32_t>& data) {
  struct Entry {
    int32_t x, y;
    uint32_t z, rgba, fog;
  };
  std::vector<Entry> entries;
  auto keep = [&](int32_t x, int32_t y, uint32_t z, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t fog) {
    if (x < s.scissorX0 || x > s.scissorX1 || y < s.scissorY0 || y > s.scissorY1) return;
    entries.push_back({x, y, z, uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24, fog});
  };
  if ((p.state.prim & 7) == 0) {
    const GsVertex& v = p.vertices[0];
    const GSContext& c = p.state.context;
    keep(int32_t(int64_t(gsFloatToInt32(v.x)) - (c.xyoffset.ofx >> 4)),
         int32_t(int64_t(gsFloatToInt32(v.y)) - (c.xyoffset.ofy >> 4)), gsDoubleToUint32(v.z), v.r, v.g, v.b, v.a,
         v.fog);
  } else {
    walkLine(p, keep);
  }
  if (entries.empty()) return true;  // target stays empty: nothing to draw
  auto advancesByOne = [&](bool vertical) {
    for (size_t i = 1; i < entries.size(); ++i) {
      const int32_t step = vertical ? entries[i].y - entries[i - 1].y : entries[i].x - entries[i - 1].x;
      const int32_t first = vertical ? entries[1].y - entries[0].y : entries[1].x - entries[0].x;
      if (step != first || (step != 1 && step != -1)) return false;
    }
    return true;
  };
  const bool vertical = entries.size() > 1 && !advancesByOne(false);
  if (vertical && !advancesByOne(true)) return false;
  if (entries.size() > 1 && (vertical ? entries[1].y < entries[0].y : entries[1].x < entries[0].x))
    std::reverse(entries.begin(), entries.end());
  target.x0 = target.y0 = INT32_MAX;
  target.x1 = target.y1 = INT32_MIN;
  for (const Entry& e : entries) {
    target.x0 = std::min(target.x0, e.x), target.x1 = std::max(target.x1, e.x);
    target.y0 = std::min(target.y0, e.y), target.y1 = std::max(target.y1, e.y);
    data.insert(data.end(), {uint32_t(vertical ? e.x : e.y), e.z, e.rgba, e.fog});
  }
  w[15] = vertical ? 1 : 0;
  w[16] = uint32_t(vertical ? entries.front().y : entries.front().x);
  w[17] = uint32_t(vertical ? entries.back().y : entries.back().x);
  return true;
}

// One axis of a sprite: its edges in sixteenths of a pixel from the two
// vertex coordinates (pixels, exact in sixteenths) less the offset's whole
// pixels. The GS draws the whole pixels from the truncated coordinates, at
// least one; an axis that does not reach past that one pixel keeps it
// whole. Returns the last pixel the edges reach (the last whole one, or the
// next when an edge cuts into it).
int64_t spriteEdges(float a, float b, int64_t offset, uint32_t* edges) {
  const int64_t ta = int64_t(gsFloatToInt32(a)) - offset, tb = int64_t(gsFloatToInt32(b)) - offset;
  int64_t low = int64_t(gsFloatToInt32(a * 16.0f)) - offset * 16;
  int64_t high = int64_t(gsFloatToInt32(b * 16.0f)) - offset * 16;
  if (low > high) std::swap(low, high);
  if (ta == tb) {
    low = ta * 16;
    high = low + 16;
  }
  edges[0] = uint32_t(int32_t(low));
  edges[1] = uint32_t(int32_t(high));
  return ((high + 15) >> 4) - 1;
}

}  // namespace

bool describeGpuPrimitive(const GsPrimitive& p, const GsPrimitiveSetup& s, GpuPrimitive& record, GpuTarget& target,
                          std::vector<uint32_t>& data, bool sampledEdges) {
  const GsDrawState& st = p.state;
  const uint32_t prim = st.prim & 7;
  // PSMCT32 and PSMCT24 frames (one layout), PSMCT16 and PSMCT16S.
  const bool frame24 = s.framePsm == 1;
  if (prim == 7 || (s.framePsm != 0 && !frame24 && s.framePsm != 2 && s.framePsm != 10)) return false;
  // Depth is read by GEQUAL and GREATER and written unless masked; a test of
  // NEVER draws nothing at all.
  const bool depthUsed = s.zTest >= 2 || (s.zTest == 1 && !s.zMask);
  GpuDepth depth = GpuDepth::Untouched;
  if (depthUsed) {
    if (s.zPsm == 48)
      depth = GpuDepth::Z32;
    else if (s.zPsm == 49)
      depth = GpuDepth::Z24;
    else
      return false;
  }
  // Points and lines are drawn untextured, whatever PRIM.TME says.
  const bool pixels = prim <= 2, triangle = prim >= 3 && prim <= 5, textured = st.tme && !pixels;
  uint32_t* w = record.words;
  std::memset(w, 0, sizeof record.words);
  w[0] = (triangle ? 1u : 0u) | (triangle && s.triGouraud ? 2u : 0u) | (s.fogEnable ? 4u : 0u) |
         (s.alphaBlend ? 8u : 0u) | (s.pabe ? 16u : 0u) | (s.fba ? 32u : 0u) | (s.destAlphaTest ? 64u : 0u) |
         (s.zMask ? 128u : 0u) | (textured ? kGpuTexturedFlag : 0u) | (pixels ? kGpuPixelsFlag : 0u) |
         (frame24 ? kGpuCt24Flag : 0u);
  data.clear();
  target.readFirst = 1;
  target.readLast = 0;
  if (pixels) {
    target.x0 = target.y0 = 0;
    target.x1 = target.y1 = -1;
    if (!describePixels(p, s, w, target, data)) return false;
  } else {
    target.x0 = triangle ? s.triMinX : s.spriteClipX0;
    target.x1 = triangle ? s.triMaxX : s.spriteClipX1;
    target.y0 = triangle ? s.triMinY : s.spriteClipY0;
    target.y1 = triangle ? s.triMaxY : s.spriteClipY1;
  }
  if (prim == 6) {
    w[kGpuSpriteBoxWord] = uint32_t(s.spriteClipX0);
    w[kGpuSpriteBoxWord + 1] = uint32_t(s.spriteClipX1);
    w[kGpuSpriteBoxWord + 2] = uint32_t(s.spriteClipY0);
    w[kGpuSpriteBoxWord + 3] = uint32_t(s.spriteClipY1);
    const GSContext& c = st.context;
    const int64_t reachX =
        spriteEdges(p.vertices[0].x, p.vertices[1].x, c.xyoffset.ofx >> 4, &w[kGpuSpriteEdgesWord]);
    const int64_t reachY =
        spriteEdges(p.vertices[0].y, p.vertices[1].y, c.xyoffset.ofy >> 4, &w[kGpuSpriteEdgesWord + 2]);
    if (sampledEdges) {
      target.x1 = int32_t(std::min<int64_t>(reachX, c.scissor.scax1));
      target.y1 = int32_t(std::min<int64_t>(reachY, c.scissor.scay1));
    }
  }
  w[1] = uint32_t(target.x0);
  w[2] = uint32_t(target.x1);
  w[3] = uint32_t(target.y0);
  w[4] = uint32_t(target.y1);
  w[5] = uint32_t(s.scissorX0);
  w[6] = uint32_t(s.scissorX1);
  w[7] = uint32_t(s.scissorY0);
  w[8] = uint32_t(s.scissorY1);
  w[9] = uint32_t(s.test);
  w[10] = uint32_t(s.alphaA) | uint32_t(s.alphaB) << 2 | uint32_t(s.alphaC) << 4 | uint32_t(s.alphaD) << 6 |
          uint32_t(s.alphaFix) << 8;
  w[11] = s.frameMask;
  w[12] = triangle ? s.triFlatColor : s.spriteColor;
  w[13] = s.spriteZ;
  w[14] = uint32_t(s.fogColorR) | uint32_t(s.fogColorG) << 8 | uint32_t(s.fogColorB) << 16 |
          uint32_t(triangle ? 0 : s.spriteFog) << 24;
  if (triangle) {
    const float geometry[11] = {s.triX0,          s.triX1,          s.triX2,          s.triY2,
                                s.triDy12,        s.triDy20,        s.triOrientation, s.triInvAbsArea,
                                s.triEdgeBias[0], s.triEdgeBias[1], s.triEdgeBias[2]};
    for (uint32_t i = 0; i < 11; ++i) w[15 + i] = bits(geometry[i]);
    for (uint32_t i = 0; i < 3; ++i) {
      w[30 + i] = packedColour(p.vertices[i]);
      w[33] |= uint32_t(p.vertices[i].fog) << (8 * i);
      std::memcpy(&w[34 + 2 * i], &s.triZ[i], 8);
    }
    // The candidate span of each row, by the software GS's own estimate (the
    // pixels it tests); a row it skips is stored empty.
    for (int64_t y = s.triMinY; y <= s.triMaxY; ++y) {
      GsTriangleRow row;
      data.push_back(triangleRow(&s, y, row) && row.xStart <= row.xEnd ? uint32_t(row.xStart) | uint32_t(row.xEnd) << 16
                                                                       : kGpuEmptyRow);
    }
  }
  target.frameBlock = s.frameBlock;
  target.frameWidth = s.frameWidth;
  target.frameLayout = s.framePsm == 2 || s.framePsm == 10 ? s.framePsm : 0;
  target.zBlock = s.zBlock;
  target.depth = depth;
  return !textured || describeGpuTexture(s, st.context.tex0, record, target, data);
}
