// renderTriangleGeneric: barycentric coverage with a per-row span estimate.
// Every weight is evaluated afresh from the pixel position (nothing is stepped
// along a row), in single precision; only Z is interpolated in double.

#include <cmath>

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_texture_function.h"

namespace {

inline float weighted(const float* a, float w0, float w1, float w2) {
  return (a[1] * w1 + a[0] * w0) + a[2] * w2;
}

}  // namespace

void renderTriangleGeneric(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount,
                           uint32_t bandIndex) {
  bandCount = gsNormalBandCount(bandCount);
  const float x0 = s->triX0, x1 = s->triX1, x2 = s->triX2, y2 = s->triY2;
  const float dy12 = s->triDy12, dy20 = s->triDy20;
  const float orientation = s->triOrientation, invAbsArea = s->triInvAbsArea;
  const float invArea = s->triInvArea;
  const float slopes[3] = {s->triDw0dx, s->triDw1dx, s->triDw2dx};
  const float bias0 = s->triEdgeBias[0], bias1 = s->triEdgeBias[1], bias2 = s->triEdgeBias[2];
  const int32_t minX = s->triMinX, maxX = s->triMaxX;
  const GsPixelWriterFn writer = s->pixelWriter;
  const GsTexSource* source = &s->texSource;

  for (int64_t y = gsBandFirstRow(s->triMinY, bandShift, bandCount, bandIndex); y <= s->triMaxY;
       y = gsBandNextRow(y, bandShift, bandCount)) {
    const float dy = (float(y) + 0.5f) - y2;
    const float rowTerm0 = (x2 - x1) * dy;
    const float rowTerm1 = (x0 - x2) * dy;

    // Span estimate from the weights at x = 0 and their slopes.
    const float e0 = (rowTerm0 - dy12 * x2) * invArea;
    const float e1 = (rowTerm1 - dy20 * x2) * invArea;
    const float e[3] = {e0, e1, (1.0f - e0) - e1};
    float left = float(minX) + 0.5f, right = float(maxX) + 0.5f;
    bool skipRow = false;
    for (int k = 0; k < 3; ++k) {
      if (std::fabs(slopes[k]) < 1e-12f) {
        if (e[k] < -0.0001f) skipRow = true;
        continue;
      }
      const float c = (-0.0001f - e[k]) / slopes[k];
      if (slopes[k] > 0) {
        if (c > left) left = c;
      } else if (c < right) {
        right = c;
      }
    }
    if (skipRow || right + 2.0f < left) continue;
    int64_t xStart = int64_t(gsFloatToInt32(std::floor(left - 0.5f))) - 1;
    int64_t xEnd = int64_t(gsFloatToInt32(std::ceil(right - 0.5f))) + 1;
    if (xStart < minX) xStart = minX;
    if (xEnd > maxX) xEnd = maxX;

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
        colour = gsFloatToChannel(weighted(s->triR, w0, w1, w2)) |
                 gsFloatToChannel(weighted(s->triG, w0, w1, w2)) << 8 |
                 gsFloatToChannel(weighted(s->triB, w0, w1, w2)) << 16 |
                 gsFloatToChannel(weighted(s->triA, w0, w1, w2)) << 24;
      const uint32_t fog = gsFloatToChannel(weighted(s->triFog, w0, w1, w2));

      if (s->triTextured) {
        uint32_t texel;
        if (s->triFst) {
          const float u = weighted(s->triU, w0, w1, w2) + s->triTexelOffset;
          const float v = weighted(s->triV, w0, w1, w2) + s->triTexelOffset;
          texel = source->sampler(source, 0.0f, 0.0f, 1.0f, uint32_t(gsFloatToInt32(u)) & 0xFFFF,
                                  uint32_t(gsFloatToInt32(v)) & 0xFFFF);
        } else {
          texel = source->sampler(source, weighted(s->triS, w0, w1, w2),
                                  weighted(s->triT, w0, w1, w2), weighted(s->triQ, w0, w1, w2),
                                  0, 0);
        }
        colour = applyTextureFunction(s->tfx, texel, colour);
      }
      writer(s, int32_t(x), int32_t(y), z, colour, fog);
    }
  }
}
