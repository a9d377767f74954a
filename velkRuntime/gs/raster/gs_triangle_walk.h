#pragma once
// The walk of a triangle, shared by the generic renderer and the specialised
// ones outside their span forms: rows of the band, the span estimate of each
// row, the barycentric weights of every candidate pixel evaluated afresh
// (nothing is stepped along a row) in single precision, the coverage test
// against the edge biases, and the interpolated attributes (Z in double).
// Two forms make the same pixels by the same operations in the same order:
// one pixel at a time (experiments 41 and 44), and four candidate pixels at a
// time in vector lanes, the covered ones then handed over lowest x first.
// The sampler and the pixel step are template parameters.

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_span.h"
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

// The span estimates of four rows at once: the operations of triangleRow
// on four rows in vector lanes, with what does not depend on the row (which
// edges keep their weight along a row, which narrow the span from the left)
// worked out once per triangle. The rows, terms and spans are the ones
// triangleRow gives. Rows are whole numbers inside the scissor rectangle.
struct GsTriangleRows4 {
  alignas(16) float rowTerm0[4];
  alignas(16) float rowTerm1[4];
  alignas(16) int32_t xStart[4];
  alignas(16) int32_t xEnd[4];
  uint32_t drawn = 0;  // bit i: row i has a candidate span
};

class GsTriangleRowEstimate {
public:
  explicit GsTriangleRowEstimate(const GsPrimitiveSetup* s)
      : m_y2(_mm_set1_ps(s->triY2)), m_x21(_mm_set1_ps(s->triX2 - s->triX1)),
        m_x02(_mm_set1_ps(s->triX0 - s->triX2)), m_dy12x2(_mm_set1_ps(s->triDy12 * s->triX2)),
        m_dy20x2(_mm_set1_ps(s->triDy20 * s->triX2)), m_invArea(_mm_set1_ps(s->triInvArea)),
        m_left(_mm_set1_ps(float(s->triMinX) + 0.5f)), m_right(_mm_set1_ps(float(s->triMaxX) + 0.5f)),
        m_minX1(_mm_set1_epi32(s->triMinX + 1)), m_maxX1(_mm_set1_epi32(s->triMaxX - 1)) {
    const float slopes[3] = {s->triDw0dx, s->triDw1dx, s->triDw2dx};
    for (uint32_t k = 0; k < 3; ++k) {
      m_slope[k] = _mm_set1_ps(slopes[k]);
      if (std::fabs(slopes[k]) < 1e-12f)
        m_flat |= 1u << k;
      else if (slopes[k] > 0)
        m_rising |= 1u << k;
    }
  }
  void rows(__m128i y, GsTriangleRows4& out) const {
    const __m128 bias = _mm_set1_ps(-0.0001f);
    const __m128 dy = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(y), _mm_set1_ps(0.5f)), m_y2);
    const __m128 rowTerm0 = _mm_mul_ps(m_x21, dy), rowTerm1 = _mm_mul_ps(m_x02, dy);
    const __m128 e0 = _mm_mul_ps(_mm_sub_ps(rowTerm0, m_dy12x2), m_invArea);
    const __m128 e1 = _mm_mul_ps(_mm_sub_ps(rowTerm1, m_dy20x2), m_invArea);
    const __m128 e[3] = {e0, e1, _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(1.0f), e0), e1)};
    __m128 skipped = _mm_setzero_ps(), left = m_left, right = m_right;
    for (uint32_t k = 0; k < 3; ++k) {
      if (m_flat & (1u << k)) {
        skipped = _mm_or_ps(skipped, _mm_cmplt_ps(e[k], bias));
        continue;
      }
      // MAXPS and MINPS give their second operand when either is NaN: a NaN
      // bound leaves the span as it is.
      const __m128 c = _mm_div_ps(_mm_sub_ps(bias, e[k]), m_slope[k]);
      if (m_rising & (1u << k))
        left = _mm_max_ps(c, left);
      else
        right = _mm_min_ps(c, right);
    }
    skipped = _mm_or_ps(skipped, _mm_cmplt_ps(_mm_add_ps(right, _mm_set1_ps(2.0f)), left));
    // Floor of left - 0.5 and ceiling of right - 0.5 as gsFloorToInt32 and
    // gsCeilToInt32 make them, then widened by one and limited to the box:
    // max(floor - 1, minX) is max(floor, minX + 1) - 1 without overflow.
    const __m128 l = _mm_sub_ps(left, _mm_set1_ps(0.5f)), r = _mm_sub_ps(right, _mm_set1_ps(0.5f));
    __m128i lo = gsFloatToInt32Vector(l), hi = gsFloatToInt32Vector(r);
    const __m128i minInt = _mm_set1_epi32(INT32_MIN), maxInt = _mm_set1_epi32(INT32_MAX);
    lo = _mm_add_epi32(lo, _mm_andnot_si128(_mm_cmpeq_epi32(lo, minInt),
                                            _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(lo), l))));
    hi = _mm_sub_epi32(hi, _mm_andnot_si128(_mm_cmpeq_epi32(hi, maxInt),
                                            _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(hi), r))));
    lo = gsSelectInt32(_mm_cmpgt_epi32(lo, m_minX1), lo, m_minX1);
    hi = gsSelectInt32(_mm_cmplt_epi32(hi, m_maxX1), hi, m_maxX1);
    _mm_store_ps(out.rowTerm0, rowTerm0);
    _mm_store_ps(out.rowTerm1, rowTerm1);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.xStart), _mm_sub_epi32(lo, _mm_set1_epi32(1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.xEnd), _mm_add_epi32(hi, _mm_set1_epi32(1)));
    out.drawn = ~uint32_t(_mm_movemask_ps(skipped)) & 0xF;
  }

private:
  __m128 m_y2, m_x21, m_x02, m_dy12x2, m_dy20x2, m_invArea, m_left, m_right;
  __m128i m_minX1, m_maxX1;
  __m128 m_slope[3];
  uint32_t m_flat = 0, m_rising = 0;
};

// How many times each form of the triangle walks ran on this thread: the
// experiment switches choose among them, and the tests that compare the forms
// check with these that the form they meant is the one that drew.
struct GsTriangleFormCounts {
  uint64_t onePixel = 0;            // the one-pixel walk
  uint64_t fourPixel = 0;           // four candidate pixels at a time
  uint64_t spanFourLanes = 0;       // span form, the four-lane pipeline
  uint64_t spanByLane = 0;          // span form, lane by lane with the span context (80)
  uint64_t spanWithoutContext = 0;  // span form without a span context (61)
};
extern constinit thread_local GsTriangleFormCounts gsTriangleFormCounts;

// A vertex attribute's three values, broadcast once per call.
struct GsAttributeTerms {
  __m128 a0, a1, a2;
  explicit GsAttributeTerms(const float* a) : a0(_mm_set1_ps(a[0])), a1(_mm_set1_ps(a[1])), a2(_mm_set1_ps(a[2])) {}
  // (a1 w1 + a0 w0) + a2 w2 on four lanes, the order of triangleWeighted.
  __m128 weighted(__m128 w0, __m128 w1, __m128 w2) const {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a1, w1), _mm_mul_ps(a0, w0)), _mm_mul_ps(a2, w2));
  }
};

// The barycentric weights and coverage of four candidate pixels x .. x + 3 of
// one row, as the one-pixel walk makes them for each.
class GsTriangleGroupWeights {
public:
  explicit GsTriangleGroupWeights(const GsPrimitiveSetup* s)
      : m_x2(_mm_set1_ps(s->triX2)), m_dy12(_mm_set1_ps(s->triDy12)), m_dy20(_mm_set1_ps(s->triDy20)),
        m_orientation(_mm_set1_ps(s->triOrientation)), m_invAbsArea(_mm_set1_ps(s->triInvAbsArea)),
        m_bias0(_mm_set1_ps(s->triEdgeBias[0])), m_bias1(_mm_set1_ps(s->triEdgeBias[1])),
        m_bias2(_mm_set1_ps(s->triEdgeBias[2])) {}
  // Lanes outside first..last are not covered; only a weight below its bias
  // rejects, so NaN weights do not. Returns the covered lanes.
  uint32_t operator()(__m128i xs, __m128 rowTerm0, __m128 rowTerm1, __m128i first, __m128i last, __m128& w0,
                      __m128& w1, __m128& w2) const {
    const __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(xs), _mm_set1_ps(0.5f)), m_x2);
    w0 = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(m_dy12, dx), rowTerm0), m_orientation), m_invAbsArea);
    w1 = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(m_dy20, dx), rowTerm1), m_orientation), m_invAbsArea);
    w2 = _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(1.0f), w0), w1);
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(xs, first), _mm_cmpgt_epi32(xs, last));
    const __m128 rejected = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(w0, m_bias0), _mm_cmplt_ps(w1, m_bias1)),
                                      _mm_or_ps(_mm_cmplt_ps(w2, m_bias2), _mm_castsi128_ps(outside)));
    return uint32_t(~_mm_movemask_ps(rejected)) & 0xF;
  }

private:
  __m128 m_x2, m_dy12, m_dy20, m_orientation, m_invAbsArea, m_bias0, m_bias1, m_bias2;
};

template <class Sampler, class Pixel>
inline void walkTriangle(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex,
                         Sampler sampler, Pixel writer) {
  bandCount = gsNormalBandCount(bandCount);
  const float x2 = s->triX2;
  const float dy12 = s->triDy12, dy20 = s->triDy20;
  const float orientation = s->triOrientation, invAbsArea = s->triInvAbsArea;
  const float bias0 = s->triEdgeBias[0], bias1 = s->triEdgeBias[1], bias2 = s->triEdgeBias[2];
  const GsTexSource* source = &s->texSource;
  ++gsTriangleFormCounts.onePixel;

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

// The four-pixel form: the weights, coverage and every attribute of a group
// of four candidate pixels in vector lanes by the operations of walkTriangle,
// then the sampler and the pixel step for its covered pixels, lowest x first.
// Z is summed in double lanes and converted per pixel, as walkTriangle does.
template <class Sampler, class Pixel>
inline void walkTriangleFourPixels(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount,
                                   uint32_t bandIndex, Sampler sampler, Pixel writer) {
  bandCount = gsNormalBandCount(bandCount);
  ++gsTriangleFormCounts.fourPixel;
  const GsTriangleGroupWeights weightsOf(s);
  const __m128i laneOffsets = _mm_setr_epi32(0, 1, 2, 3);
  const __m128d z0 = _mm_set1_pd(s->triZ[0]), z1 = _mm_set1_pd(s->triZ[1]), z2 = _mm_set1_pd(s->triZ[2]);
  const GsAttributeTerms r(s->triR), g(s->triG), b(s->triB), a(s->triA), fogTerms(s->triFog);
  const GsAttributeTerms u(s->triU), v(s->triV), sTerms(s->triS), tTerms(s->triT), qTerms(s->triQ);
  const __m128 texelOffset = _mm_set1_ps(s->triTexelOffset);
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  const bool gouraud = s->triGouraud, textured = s->triTextured, fst = s->triFst;
  const uint32_t flat = s->triFlatColor;
  const GsTexSource* source = &s->texSource;
  const auto depthHalf = [&](__m128 w0, __m128 w1, __m128 w2) {
    const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(z1, _mm_cvtps_pd(w1)), _mm_mul_pd(z0, _mm_cvtps_pd(w0))),
                                   _mm_mul_pd(z2, _mm_cvtps_pd(w2)));
    return _mm_add_pd(sum, _mm_set1_pd(0.5));
  };

  for (int64_t y = gsBandFirstRow(s->triMinY, bandShift, bandCount, bandIndex); y <= s->triMaxY;
       y = gsBandNextRow(y, bandShift, bandCount)) {
    GsTriangleRow row;
    if (!triangleRow(s, y, row)) continue;
    const __m128 rowTerm0 = _mm_set1_ps(row.rowTerm0), rowTerm1 = _mm_set1_ps(row.rowTerm1);
    // The box lies inside the scissor rectangle: columns fit 32 bits.
    const __m128i first = _mm_set1_epi32(int32_t(row.xStart)), last = _mm_set1_epi32(int32_t(row.xEnd));
    for (int64_t x = row.xStart; x <= row.xEnd; x += 4) {
      const __m128i xs = _mm_add_epi32(_mm_set1_epi32(int32_t(x)), laneOffsets);
      __m128 w0, w1, w2;
      const uint32_t covered = weightsOf(xs, rowTerm0, rowTerm1, first, last, w0, w1, w2);
      if (!covered) continue;

      alignas(16) double depth[4];
      _mm_store_pd(depth, depthHalf(w0, w1, w2));
      _mm_store_pd(depth + 2, depthHalf(_mm_movehl_ps(w0, w0), _mm_movehl_ps(w1, w1), _mm_movehl_ps(w2, w2)));
      alignas(16) uint32_t colour[4], fog[4];
      if (gouraud) {
        const __m128i rgba = _mm_or_si128(
            _mm_or_si128(floatToChannelVector(r.weighted(w0, w1, w2)),
                         _mm_slli_epi32(floatToChannelVector(g.weighted(w0, w1, w2)), 8)),
            _mm_or_si128(_mm_slli_epi32(floatToChannelVector(b.weighted(w0, w1, w2)), 16),
                         _mm_slli_epi32(floatToChannelVector(a.weighted(w0, w1, w2)), 24)));
        _mm_store_si128(reinterpret_cast<__m128i*>(colour), rgba);
      } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(colour), _mm_set1_epi32(int32_t(flat)));
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(fog), floatToChannelVector(fogTerms.weighted(w0, w1, w2)));
      alignas(16) float ls[4] = {}, lt[4] = {}, lq[4] = {};
      alignas(16) uint32_t lu[4] = {}, lv[4] = {};
      if (textured) {
        if (fst) {
          const __m128 uf = _mm_add_ps(u.weighted(w0, w1, w2), texelOffset);
          const __m128 vf = _mm_add_ps(v.weighted(w0, w1, w2), texelOffset);
          _mm_store_si128(reinterpret_cast<__m128i*>(lu), _mm_and_si128(gsFloatToInt32Vector(uf), low16));
          _mm_store_si128(reinterpret_cast<__m128i*>(lv), _mm_and_si128(gsFloatToInt32Vector(vf), low16));
        } else {
          _mm_store_ps(ls, sTerms.weighted(w0, w1, w2));
          _mm_store_ps(lt, tTerms.weighted(w0, w1, w2));
          _mm_store_ps(lq, qTerms.weighted(w0, w1, w2));
        }
      }
      for (uint32_t m = covered; m; m &= m - 1) {
        const uint32_t l = uint32_t(__builtin_ctz(m));
        uint32_t rgba = colour[l];
        if (textured) {
          const uint32_t texel = fst ? sampler(source, 0.0f, 0.0f, 1.0f, lu[l], lv[l])
                                     : sampler(source, ls[l], lt[l], lq[l], 0, 0);
          rgba = applyTextureFunction(s->tfx, texel, rgba);
        }
        writer(s, int32_t(x) + int32_t(l), int32_t(y), gsDoubleToUint32(depth[l]), rgba, fog[l]);
      }
    }
  }
}

// The form the experiment switch chooses: one pixel at a time under 41 and
// 44, four otherwise.
template <class Sampler, class Pixel>
inline void walkTriangleChosenForm(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount,
                                   uint32_t bandIndex, int32_t mode, Sampler sampler, Pixel writer) {
  if (mode == 41 || mode == 44)
    walkTriangle(s, bandShift, bandCount, bandIndex, sampler, writer);
  else
    walkTriangleFourPixels(s, bandShift, bandCount, bandIndex, sampler, writer);
}
