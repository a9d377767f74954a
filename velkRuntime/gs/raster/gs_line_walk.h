#pragma once
// The walk of a line (PRIM 1 and 2): Bresenham from vertex 0 to vertex 1 in
// whole pixels after XYOFFSET, every step's colour (vertex 1's, or shaded
// from vertex 0 under IIP), fog and depth interpolated at t = step / steps
// in single precision (depth in double). The reference path draws each pixel
// it gives; the GPU bridge's host makes its pixel lists from it, so both
// place and shade alike. Pixels outside the 32-bit range are not given.

#include <cstdint>

#include "gs/gs_raster_backend.h"
#include "gs/raster/gs_convert.h"

// pixel(x, y, z, r, g, b, a, fog) for each pixel in order, from vertex 0 on.
template <class Pixel>
inline void walkLine(const GsPrimitive& p, Pixel pixel) {
  const GsDrawState& st = p.state;
  const GsVertex& p0 = p.vertices[0];
  const GsVertex& p1 = p.vertices[1];
  const int64_t ofx = st.context.xyoffset.ofx >> 4, ofy = st.context.xyoffset.ofy >> 4;
  const int64_t x0 = gsFloatToInt32(p0.x) - ofx, y0 = gsFloatToInt32(p0.y) - ofy;
  const int64_t x1 = gsFloatToInt32(p1.x) - ofx, y1 = gsFloatToInt32(p1.y) - ofy;
  const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  const int64_t n = dx > dy ? dx : dy;
  int64_t e = dx - dy, x = x0, y = y0;
  for (int64_t k = 0;; ++k) {
    float t = float(k) / float(n > 1 ? n : 1);
    auto lerp = [&](uint8_t c0, uint8_t c1) {
      return uint8_t(gsFloatToChannel((float(c1) - float(c0)) * t + float(c0)));
    };
    uint8_t r = p1.r, g = p1.g, b = p1.b, a = p1.a;
    if (st.iip) {
      r = lerp(p0.r, p1.r);
      g = lerp(p0.g, p1.g);
      b = lerp(p0.b, p1.b);
      a = lerp(p0.a, p1.a);
    }
    uint8_t fog = lerp(p0.fog, p1.fog);
    uint32_t z = gsDoubleToUint32((p1.z - p0.z) * double(t) + p0.z);
    if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
      pixel(int32_t(x), int32_t(y), z, r, g, b, a, fog);
    if (x == x1 && y == y1) break;
    int64_t e2 = 2 * e;
    if (e2 >= -dy) {
      e -= dy;
      x += x1 > x0 ? 1 : -1;
    }
    if (e2 <= dx) {
      e += dx;
      y += y1 > y0 ? 1 : -1;
    }
  }
}
