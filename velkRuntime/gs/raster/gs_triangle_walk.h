#pragma once
// The walk of a triangle, shared by the generic renderer and the specialised
// ones that sample and finish one pixel at a time: rows of the band, the span
// estimate of each row, the barycentric weights of every candidate pixel
// evaluated afresh (nothing is stepped along a row) in single precision, the
// coverage test against the edge biases, and the interpolated attributes (Z in
// double). The sampler and the pixel step are template parameters.

#include <cmath>
#include <cstdint>

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texture_function.h"

// The weighted sum of a vertex attribute, always in this order.
inline float triangleWeighted(const float* a, float w0, float w1, float w2) {
  return (a[1] * w1 + a[0] * w0) + a[2] * w2;
}

// One row of a triangle: the terms of the weights that depend on the row,
// and the candidate span [xStart, xEnd] from the weights at x = 0 and their
// slopes, widened by a pixel on each side. False: nothing to test in this row.
struct GsTriangleRow {
  float rowTerm0, rowTerm1;
  int64_t xStart, xEnd;
};
inline bool triangleRow(const GsPrimitiveSetup* s, int64_t y, GsTriangleRow& row) {
  const float x0 = s->triX0, x1 = s->triX1, x2 = s->triX2, y2 = s->triY2;
  const float slopes[3] = {s->triDw0dx, s->triDw1dx, s->triDw2dx};
  const float dy = (float(y) + 0.5f) - y2;
  row.rowTerm0 = (x2 - x1) * dy;
  row.rowTerm1 = (x0 - x2) * dy;
  const float e0 = (row.rowTerm0 - s->triDy12 * x2) * s->triInvArea;
  const float e1 = (row.rowTerm1 - s->triDy20 * x2) * s->triInvArea;
  const float e[3] = {e0, e1, (1.0f - e0) - e1};
  float left = float(s->triMinX) + 0.5f, right = float(s->triMaxX) + 0.5f;
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(slopes[k]) < 1e-12f) {
      if (e[k] < -0.0001f) return false;
      continue;
    }
    const float c = (-0.0001f - e[k]) / slopes[k];
    if (slopes[k] > 0) {
      if (c > left) left = c;
    } else if (c < right) {
      right = c;
    }
  }
  if (right + 2.0f < left) return false;
  row.xStart = int64_t(gsFloorToInt32(left - 0.5f)) - 1;
  row.xEnd = int64_t(gsCeilToInt32(right - 0.5f)) + 1;
  if (row.xStart < s->triMinX) row.xStart = s->triMinX;
  if (row.xEnd > s->triMaxX) row.xEnd = s->triMaxX;
  return true;
}

template <class Sampler, class Pixel>
inline void walkTriangle(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex,
                         Sampler sampler, Pixel writer) {
  bandCount = gsNormalBandCount(bandCount);
  const float x2 = s->triX2;
  const float dy12 = s->triDy12, dy20 = s->triDy20;
  const float orientation = s->triOrientation, invAbsArea = s->triInvAbsArea;
  const float bias0 = s->triEdgeBias[0], bias1 = s->triEdgeBias[1], bias2 = s->triEdgeBias[2];
  const GsTexSource* source = &s->texSource;

  for (int64_t y = gsBandFirstRow(s->triMinY, bandShift, bandCount, bandIndex); y <= s->triMaxY;
       y = gsBandNextRow(y, bandShift, bandCount)) {
    GsTriangleRow row;
    if (!triangleRow(s, y, row)) continue;
    const float rowTerm0 = row.rowTerm0, rowTerm1 = row.rowTerm1;
    const int64_t xStart = row.xStart, xEnd = row.xEnd;

    for (int64_t x = xStart; x <= xEnd; ++x) {
      const float dx = (float(x) + 0.5f) - x2;
      const float w0 = ((dy12 * dx + rowTerm0) * orientation) * invAbsArea;
      const float w1 = ((dy20 * dx + rowTerm1) * orientation) * invAbsArea;
      const float w2 = (1.0f - w0) - w1;
      // Only a weight below its bias rejects: NaN weights do not.
      if (w0 < bias0 || w1 < bias1 || w2 < bias2) continue;

      // Depth: rounded to nearest and limited to 0..2^32-1 before the
      // conversion, so a slight overshoot of a 32-bit Z does not wrap to 0
      // and an edge pixel does not undershoot below 0.
      const double zf = (s->triZ[1] * double(w1) + s->triZ[0] * double(w0)) +
                        s->triZ[2] * double(w2);
      const uint32_t z = gsDoubleToUint32(zf + 0.5);

      uint32_t colour = s->triFlatColor;
      if (s->triGouraud)
        colour = gsFloatToChannel(triangleWeighted(s->triR, w0, w1, w2)) |
                 gsFloatToChannel(triangleWeighted(s->triG, w0, w1, w2)) << 8 |
                 gsFloatToChannel(triangleWeighted(s->triB, w0, w1, w2)) << 16 |
                 gsFloatToChannel(triangleWeighted(s->triA, w0, w1, w2)) << 24;
      const uint32_t fog = gsFloatToChannel(triangleWeighted(s->triFog, w0, w1, w2));

      if (s->triTextured) {
        uint32_t texel;
        if (s->triFst) {
          const float u = triangleWeighted(s->triU, w0, w1, w2) + s->triTexelOffset;
          const float v = triangleWeighted(s->triV, w0, w1, w2) + s->triTexelOffset;
          texel = sampler(source, 0.0f, 0.0f, 1.0f, uint32_t(gsFloatToInt32(u)) & 0xFFFF,
                                  uint32_t(gsFloatToInt32(v)) & 0xFFFF);
        } else {
          texel = sampler(source, triangleWeighted(s->triS, w0, w1, w2),
                                  triangleWeighted(s->triT, w0, w1, w2), triangleWeighted(s->triQ, w0, w1, w2),
                                  0, 0);
        }
        colour = applyTextureFunction(s->tfx, texel, colour);
      }
      writer(s, int32_t(x), int32_t(y), z, colour, fog);
    }
  }
}
