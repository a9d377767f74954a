// What the GPU rasteriser draws, and the record it draws it from: the
// software GS's own setup of the primitive, word for word.
#include "gpu_raster.h"

#include "gs/gs_raster_backend.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_triangle_walk.h"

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

}  // namespace

bool describeGpuPrimitive(const GsPrimitive& p, const GsPrimitiveSetup& s, GpuPrimitive& record, GpuTarget& target,
                          std::vector<uint32_t>& data) {
  const GsDrawState& st = p.state;
  const uint32_t prim = st.prim & 7;
  if (prim < 3 || prim > 6 || s.framePsm != 0) return false;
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
  const bool triangle = prim != 6;
  uint32_t* w = record.words;
  std::memset(w, 0, sizeof record.words);
  w[0] = (triangle ? 1u : 0u) | (triangle && s.triGouraud ? 2u : 0u) | (s.fogEnable ? 4u : 0u) |
         (s.alphaBlend ? 8u : 0u) | (s.pabe ? 16u : 0u) | (s.fba ? 32u : 0u) | (s.destAlphaTest ? 64u : 0u) |
         (s.zMask ? 128u : 0u) | (st.tme ? kGpuTexturedFlag : 0u);
  target.x0 = triangle ? s.triMinX : s.spriteClipX0;
  target.x1 = triangle ? s.triMaxX : s.spriteClipX1;
  target.y0 = triangle ? s.triMinY : s.spriteClipY0;
  target.y1 = triangle ? s.triMaxY : s.spriteClipY1;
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
  data.clear();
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
  target.zBlock = s.zBlock;
  target.depth = depth;
  target.readFirst = 1;
  target.readLast = 0;
  return !st.tme || describeGpuTexture(s, st.context.tex0, record, target, data);
}
