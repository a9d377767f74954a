#pragma once
// The samplers of PSMCT32, PSMCT16, PSMT8 and PSMT4 textures on four pixels
// at once, for the textured span forms of the triangle renderers: texel-space
// coordinates (1 / Q, a true division), nearest or bilinear texel positions,
// the four wrap modes and the texel addresses of the format's swizzle layout
// in SSE2 lanes, every lane by the operations of gs_sampling::sample in their
// order; then the texels, read one lane at a time and expanded by the
// format's rule (TEXA for PSMCT16, the colour table for the
// indexed formats). Only SSE2 is used, so the build for any x86-64 processor
// and the AVX2 build sample alike; the AVX2 build brings its own filter.

#include <emmintrin.h>

#include <cstdint>

#include "gs/raster/gs_sampler_inline.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_span.h"
#include "gs/raster/gs_swizzle.h"

// The four lanes into integer registers, two at a time.
[[gnu::always_inline]] inline void gsLanesOf(__m128i v, uint32_t (&out)[4]) {
  const uint64_t low = uint64_t(_mm_cvtsi128_si64(v)), high = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  out[0] = uint32_t(low);
  out[1] = uint32_t(low >> 32);
  out[2] = uint32_t(high);
  out[3] = uint32_t(high >> 32);
}
inline __m128i gsMaxInt32(__m128i a, __m128i b) { return gsSelectInt32(_mm_cmpgt_epi32(a, b), a, b); }
inline __m128i gsMinInt32(__m128i a, __m128i b) { return gsSelectInt32(_mm_cmplt_epi32(a, b), a, b); }

// wrapTexelCoordinate on four lanes for one mode. Sizes and region bounds are
// at most 10 bits, so the 64-bit comparisons of REGION_CLAMP are the 32-bit
// signed ones, and every wrapped coordinate lies in 0..1023.
class GsWrapLanes {
public:
  GsWrapLanes(uint32_t mode, uint32_t size, uint32_t minimum, uint32_t maximum)
      : m_mode(mode), m_sizeMask(_mm_set1_epi32(int32_t(size - 1))), m_minimum(_mm_set1_epi32(int32_t(minimum))),
        m_maximum(_mm_set1_epi32(int32_t(maximum))) {}
  [[gnu::always_inline]] __m128i operator()(__m128i c) const {
    switch (m_mode) {
      case 0:  // REPEAT
        return _mm_and_si128(c, m_sizeMask);
      case 1:  // CLAMP
        return gsMinInt32(gsMaxInt32(c, _mm_setzero_si128()), m_sizeMask);
      case 2:  // REGION_CLAMP: MAX wins when MIN exceeds it
        return gsMinInt32(gsMaxInt32(c, m_minimum), m_maximum);
      default:  // REGION_REPEAT: MIN is the mask, MAX the fixed bits
        return _mm_or_si128(_mm_and_si128(c, m_minimum), m_maximum);
    }
  }

private:
  uint32_t m_mode;
  __m128i m_sizeMask, m_minimum, m_maximum;
};

// bilinearBlend on four pixels, one channel of the four at a time.
[[gnu::always_inline]] inline __m128i gsBilinearLanes(__m128i t00, __m128i t10, __m128i t01, __m128i t11, __m128 fx, __m128 fy) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  __m128i out = _mm_setzero_si128();
  for (int shift = 0; shift < 32; shift += 8) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto channel = [&](__m128i t) { return _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(t, count), byte)); };
    const __m128 c00 = channel(t00), c10 = channel(t10), c01 = channel(t01), c11 = channel(t11);
    const __m128 top = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(c10, c00), fx), c00);
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(c11, c01), fx), c01);
    const __m128 value = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(bottom, top), fy), top), _mm_set1_ps(0.5f));
    out = _mm_or_si128(out, _mm_sll_epi32(floatToChannelVector(value), count));
  }
  return out;
}

// The sampler of one of the four formats on four pixels with STQ addressing.
template <gs_sampling::TexFormat F>
class GsTexelLanes {
  static_assert(F == gs_sampling::TexFormat::CT32 || F == gs_sampling::TexFormat::CT16 ||
                F == gs_sampling::TexFormat::T8 || F == gs_sampling::TexFormat::T4);
  // The layout (gs_swizzle.h): page width and height, units per page.
  static constexpr bool kIndexed = F == gs_sampling::TexFormat::T8 || F == gs_sampling::TexFormat::T4;
  static constexpr int kPageWidthShift = kIndexed ? 7 : 6;
  static constexpr int kPageHeightShift = F == gs_sampling::TexFormat::CT32 ? 5 : F == gs_sampling::TexFormat::T4 ? 7 : 6;
  static constexpr int kUnitsPerPageShift = kPageWidthShift + kPageHeightShift;

public:
  explicit GsTexelLanes(const GsTexSource& t)
      : m_source(&t),
        m_slice(t.swizzleTable ? t.swizzleTable + (t.tbp & 31) * (1u << kUnitsPerPageShift) : nullptr),
        m_width(_mm_set1_ps(float(t.width))), m_height(_mm_set1_ps(float(t.height))),
        m_u(t.wms, t.width, t.minU, t.maxU), m_v(t.wmt, t.height, t.minV, t.maxV),
        m_pageBase(_mm_set1_epi32(int32_t(t.tbp >> 5))),
        m_pagesPerRow(_mm_set1_epi32(int32_t(kIndexed ? t.tbw >> 1 : t.tbw))), m_linear(t.linearFilter != 0) {}

  // The four lanes' texels, each filtered: the bilinear blend by
  // filter(t00, t10, t01, t11, fx, fy).
  template <class Filter>
  [[gnu::always_inline]] __m128i operator()(__m128 s, __m128 t, __m128 q, Filter filter) const {
    // texelSpaceCoordinate: a Q of magnitude 1e-8 or less (NaN included,
    // which the ordered comparison rejects) counts as 1.0.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_and_ps(q, _mm_castsi128_ps(_mm_set1_epi32(0x7FFF'FFFF)));
    const __m128 large = _mm_cmpgt_ps(magnitude, _mm_set1_ps(1e-8f));
    const __m128 qq = _mm_or_ps(_mm_and_ps(large, q), _mm_andnot_ps(large, one));
    const __m128 r = _mm_div_ps(one, qq);
    const __m128 x = _mm_mul_ps(_mm_mul_ps(r, s), m_width), y = _mm_mul_ps(_mm_mul_ps(r, t), m_height);
    if (!m_linear) return read(address(m_u(gsFloatToInt32Vector(x)), m_v(gsFloatToInt32Vector(y))));
    // The two columns and two rows of the four texels, each half of the
    // addresses worked out once.
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 xs = _mm_sub_ps(x, half), ys = _mm_sub_ps(y, half);
    const __m128i x0 = gsFloorToInt32Vector(xs), y0 = gsFloorToInt32Vector(ys);
    const __m128 fx = _mm_sub_ps(xs, _mm_cvtepi32_ps(x0)), fy = _mm_sub_ps(ys, _mm_cvtepi32_ps(y0));
    // The neighbour is chosen before wrapping, the increment wrapping around
    // as the lanes' adder does.
    const __m128i x1 = _mm_add_epi32(x0, _mm_set1_epi32(1)), y1 = _mm_add_epi32(y0, _mm_set1_epi32(1));
    const Part c0 = column(m_u(x0)), c1 = column(m_u(x1)), r0 = row(m_v(y0)), r1 = row(m_v(y1));
    return filter(read(address(c0, r0)), read(address(c1, r0)), read(address(c0, r1)), read(address(c1, r1)), fx,
                  fy);
  }

  // The address of each lane's texel at wrapped coordinates (0..1023): the
  // byte address, for PSMT4 the nibble's.
  [[gnu::always_inline]] __m128i address(__m128i x, __m128i y) const { return address(column(x), row(y)); }

private:
  // A column's or a row's share of a texel address: its page term (pages
  // across; the start page and the pages down) and its in-page index bits.
  struct Part {
    __m128i page, index;
  };
  [[gnu::always_inline]] Part column(__m128i x) const {
    return {_mm_srli_epi32(x, kPageWidthShift), _mm_and_si128(x, _mm_set1_epi32((1 << kPageWidthShift) - 1))};
  }
  [[gnu::always_inline]] Part row(__m128i y) const {
    // Rows of pages down are at most 31 (coordinates below 1024) and the
    // buffer width is TEX0's six bits, so the product fits the 16-bit
    // multiply (SSE2 has no 32-bit one).
    const __m128i down = _mm_srli_epi32(y, kPageHeightShift);
    const __m128i pagesDown = _mm_mullo_epi16(down, m_pagesPerRow);
    return {_mm_add_epi32(m_pageBase, pagesDown),
            _mm_slli_epi32(_mm_and_si128(y, _mm_set1_epi32((1 << kPageHeightShift) - 1)), kPageWidthShift)};
  }
  [[gnu::always_inline]] __m128i address(Part column, Part row) const {
    const __m128i page = _mm_add_epi32(row.page, column.page);
    uint32_t index[4];
    gsLanesOf(_mm_or_si128(row.index, column.index), index);
    const __m128i entry = _mm_setr_epi32(m_slice[index[0]], m_slice[index[1]], m_slice[index[2]], m_slice[index[3]]);
    const __m128i unit = _mm_add_epi32(_mm_slli_epi32(page, kUnitsPerPageShift), entry);
    if constexpr (F == gs_sampling::TexFormat::CT32)
      return _mm_and_si128(_mm_slli_epi32(unit, 2), _mm_set1_epi32(0x3F'FFFC));
    else if constexpr (F == gs_sampling::TexFormat::CT16)
      return _mm_and_si128(_mm_slli_epi32(unit, 1), _mm_set1_epi32(0x3F'FFFE));
    else if constexpr (F == gs_sampling::TexFormat::T8)
      return _mm_and_si128(unit, _mm_set1_epi32(int32_t(kGsVramMask)));
    else
      return _mm_and_si128(unit, _mm_set1_epi32(0x7F'FFFF));
  }

public:
  // The texels at the four addresses, as readTexel expands them. Every
  // address lies inside GS memory and every index inside the colour table,
  // so all four lanes are read, without a branch: the lanes that did not
  // pass the depth test are not stored, and the texture lies apart from the
  // frame and depth buffers.
  [[gnu::always_inline]] __m128i read(__m128i addresses) const {
    uint32_t at[4];
    gsLanesOf(addresses, at);
    return _mm_setr_epi32(int32_t(texel(at[0])), int32_t(texel(at[1])), int32_t(texel(at[2])), int32_t(texel(at[3])));
  }

private:
  [[gnu::always_inline]] uint32_t texel(uint32_t at) const { return gs_sampling::expandTexel<F>(m_source, at); }

  const GsTexSource* m_source;
  const uint16_t* m_slice;  // the layout's table of the texture's start block
  __m128 m_width, m_height;
  GsWrapLanes m_u, m_v;
  __m128i m_pageBase, m_pagesPerRow;
  bool m_linear;
};
