// The span forms of the triangle renderers: four candidate pixels of a row at
// a time, their weights, coverage and colours in vector lanes, the depth test
// first, then the texel (sampler inline) and the standard pipeline's later
// steps for the pixels that passed. Every value is computed by the operations
// of the one-pixel walk (gs_triangle_walk.h) in the same order, so the result
// is the same; fastPathAllowed makes testing depth first safe.
//
// Small triangles spend as much on their rows as on their pixels, so the
// span estimates of a run of rows are made four rows at a time before the
// rows are drawn, and the groups start at multiples of four columns: a
// group's frame and depth words are then two 64-bit pairs each, which the
// plain-store pipeline reads and writes whole. The body is built twice
// (gs_triangle_span_body.inc): for any x86-64 processor, and for AVX2, where
// a group's depths, Gouraud channels, bilinear filter and texture function
// take half the instructions; both sample a group's four texels at once
// (gs_texel_lanes.h). The choice is made at run time.

#include <immintrin.h>

#include <atomic>

#include "gs/gs.h"
#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_four_lanes.h"
#include "gs/raster/gs_sampler_inline.h"
#include "gs/raster/gs_span.h"
#include "gs/raster/gs_texel_lanes.h"
#include "gs/raster/gs_triangle_span.h"
#include "gs/raster/gs_triangle_walk.h"

namespace {

template <GsSpanTexture T>
constexpr gs_sampling::TexFormat formatOf() {
  if constexpr (T == GsSpanTexture::CT16) return gs_sampling::TexFormat::CT16;
  else if constexpr (T == GsSpanTexture::T8) return gs_sampling::TexFormat::T8;
  else if constexpr (T == GsSpanTexture::T4) return gs_sampling::TexFormat::T4;
  else return gs_sampling::TexFormat::CT32;
}

struct DepthTerms {
  __m128d z0, z1, z2;
};

// The depth of four lanes as the walk makes it, (z1 w1 + z0 w0) + z2 w2 in
// double plus 0.5, converted with saturation and then limited to the 24 bits
// of the depth format: trunc(min(max(v, 0), 2^24 - 1)) is both steps at once
// (NaN gives 0, as the conversion does).
inline __m128i depthHalf(const DepthTerms& z, __m128d w0, __m128d w1, __m128d w2) {
  const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(z.z1, w1), _mm_mul_pd(z.z0, w0)), _mm_mul_pd(z.z2, w2));
  const __m128d rounded = _mm_add_pd(sum, _mm_set1_pd(0.5));
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(rounded, _mm_setzero_pd()), _mm_set1_pd(16777215.0)));
}
inline __m128i depthVector(const DepthTerms& z, __m128 w0, __m128 w1, __m128 w2) {
  const __m128i low = depthHalf(z, _mm_cvtps_pd(w0), _mm_cvtps_pd(w1), _mm_cvtps_pd(w2));
  const __m128i high = depthHalf(z, _mm_cvtps_pd(_mm_movehl_ps(w0, w0)), _mm_cvtps_pd(_mm_movehl_ps(w1, w1)),
                                 _mm_cvtps_pd(_mm_movehl_ps(w2, w2)));
  return _mm_unpacklo_epi64(low, high);
}

// Lane masks of a four-bit lane set, all ones in the 32-bit lanes of the set.
struct LaneMasks {
  __m128i mask[16];
  LaneMasks() {
    for (uint32_t m = 0; m < 16; ++m)
      mask[m] = _mm_setr_epi32(m & 1 ? -1 : 0, m & 2 ? -1 : 0, m & 4 ? -1 : 0, m & 8 ? -1 : 0);
  }
};
const LaneMasks kLaneMasks;

// The byte addresses of pixels x .. x + 3 of one row, x a multiple of four:
// the four table entries lie in one page column, and pixels x, x + 1 and
// x + 2, x + 3 in adjacent words (PSMCT32 and PSMZ32 keep each even-odd pair
// of a row together), so that a group is two 64-bit words.
inline __m128i groupAddresses(const uint16_t* row, uint32_t pageRow, uint32_t x) {
  const __m128i entries =
      _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (x & 63))), _mm_setzero_si128());
  const __m128i base = _mm_set1_epi32(int32_t((pageRow + (x >> 6)) * 2048u));
  return _mm_and_si128(_mm_slli_epi32(_mm_add_epi32(base, entries), 2), _mm_set1_epi32(0x3F'FFFC));
}
struct PairAddresses {
  uint32_t low, high;  // the words of pixels x, x + 1 and x + 2, x + 3
};
inline PairAddresses pairsOf(__m128i addresses) {
  return {uint32_t(_mm_cvtsi128_si32(addresses)),
          uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(addresses, addresses)))};
}
inline __m128i loadPairs(const uint8_t* vram, PairAddresses a) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vram + a.low));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(vram + a.high)));
}
inline void storePairs(uint8_t* vram, PairAddresses a, __m128i words) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(vram + a.low), words);
  _mm_storeh_pd(reinterpret_cast<double*>(vram + a.high), _mm_castsi128_pd(words));
}
inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Any x86-64 processor: the depth in two pairs of doubles, the four colour
// channels one after the other.
namespace narrow {

class GroupDepth {
public:
  explicit GroupDepth(const GsPrimitiveSetup* s)
      : m_z{_mm_set1_pd(s->triZ[0]), _mm_set1_pd(s->triZ[1]), _mm_set1_pd(s->triZ[2])} {}
  __m128i operator()(__m128 w0, __m128 w1, __m128 w2) const { return depthVector(m_z, w0, w1, w2); }

private:
  DepthTerms m_z;
};

class GroupColour {
public:
  explicit GroupColour(const GsPrimitiveSetup* s) : m_r(s->triR), m_g(s->triG), m_b(s->triB), m_a(s->triA) {}
  __m128i operator()(__m128 w0, __m128 w1, __m128 w2) const {
    const __m128i r = floatToChannelVector(m_r.weighted(w0, w1, w2));
    const __m128i g = floatToChannelVector(m_g.weighted(w0, w1, w2));
    const __m128i b = floatToChannelVector(m_b.weighted(w0, w1, w2));
    const __m128i a = floatToChannelVector(m_a.weighted(w0, w1, w2));
    return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                        _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(a, 24)));
  }

private:
  GsAttributeTerms m_r, m_g, m_b, m_a;
};

// The texels of a group's four lanes at once (gs_texel_lanes.h), each
// through the texture function, two pixels to a register.
template <GsSpanTexture T>
class GroupTexture {
public:
  explicit GroupTexture(const GsPrimitiveSetup* s)
      : m_sample(s->texSource), m_tfx(s->tfx), m_s(s->triS), m_t(s->triT), m_q(s->triQ) {}
  __m128i operator()(__m128 w0, __m128 w1, __m128 w2, __m128i rgba) const {
    const __m128i texels =
        m_sample(m_s.weighted(w0, w1, w2), m_t.weighted(w0, w1, w2), m_q.weighted(w0, w1, w2), gsBilinearLanes);
    return m_tfx(texels, rgba);
  }

private:
  GsTexelLanes<formatOf<T>()> m_sample;
  GsTfxLanes m_tfx;
  GsAttributeTerms m_s, m_t, m_q;
};

#include "gs/raster/gs_triangle_span_body.inc"

}  // namespace narrow

// AVX2: the four depths in one register of four doubles, two colour channels
// per register of eight floats (red and green, blue and alpha). The
// operations per lane and their order are those of the narrow build.
// Every function of this namespace is built for AVX2 (both compilers' forms).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide {

class GroupDepth {
public:
  explicit GroupDepth(const GsPrimitiveSetup* s)
      : m_z0(_mm256_set1_pd(s->triZ[0])), m_z1(_mm256_set1_pd(s->triZ[1])), m_z2(_mm256_set1_pd(s->triZ[2])) {}
  __m128i operator()(__m128 w0, __m128 w1, __m128 w2) const {
    const __m256d sum =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m_z1, _mm256_cvtps_pd(w1)), _mm256_mul_pd(m_z0, _mm256_cvtps_pd(w0))),
                      _mm256_mul_pd(m_z2, _mm256_cvtps_pd(w2)));
    const __m256d rounded = _mm256_add_pd(sum, _mm256_set1_pd(0.5));
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(rounded, _mm256_setzero_pd()), _mm256_set1_pd(16777215.0)));
  }

private:
  __m256d m_z0, m_z1, m_z2;
};

class GroupColour {
public:
  explicit GroupColour(const GsPrimitiveSetup* s)
      : m_rg0(pair(s->triR[0], s->triG[0])),
        m_rg1(pair(s->triR[1], s->triG[1])),
        m_rg2(pair(s->triR[2], s->triG[2])),
        m_ba0(pair(s->triB[0], s->triA[0])),
        m_ba1(pair(s->triB[1], s->triA[1])),
        m_ba2(pair(s->triB[2], s->triA[2])) {}
  __m128i operator()(__m128 w0, __m128 w1, __m128 w2) const {
    const __m256 v0 = _mm256_set_m128(w0, w0), v1 = _mm256_set_m128(w1, w1), v2 = _mm256_set_m128(w2, w2);
    // Red in bits 0-7 and green in 8-15, blue in 16-23 and alpha in 24-31.
    const __m256i rg =
        _mm256_sllv_epi32(channels(m_rg0, m_rg1, m_rg2, v0, v1, v2), _mm256_setr_epi32(0, 0, 0, 0, 8, 8, 8, 8));
    const __m256i ba =
        _mm256_sllv_epi32(channels(m_ba0, m_ba1, m_ba2, v0, v1, v2), _mm256_setr_epi32(16, 16, 16, 16, 24, 24, 24, 24));
    const __m256i both = _mm256_or_si256(rg, ba);
    return _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
  }

private:
  static __m256 pair(float low, float high) { return _mm256_set_m128(_mm_set1_ps(high), _mm_set1_ps(low)); }
  // (a1 w1 + a0 w0) + a2 w2, limited to 0..255 and truncated, as
  // floatToChannelVector.
  static __m256i channels(__m256 a0, __m256 a1, __m256 a2, __m256 w0, __m256 w1, __m256 w2) {
    const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a1, w1), _mm256_mul_ps(a0, w0)), _mm256_mul_ps(a2, w2));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
  }
  __m256 m_rg0, m_rg1, m_rg2, m_ba0, m_ba1, m_ba2;
};

// The texels of a group's four lanes at once: the coordinates, wrap and
// addresses of gs_texel_lanes.h, then the bilinear filter with two channels
// of the four pixels to a 256-bit register and the texture function with
// the four pixels in one, each lane by the scalar operations in their order.
template <GsSpanTexture T>
class GroupTexture {
public:
  explicit GroupTexture(const GsPrimitiveSetup* s)
      : m_sample(s->texSource), m_s(s->triS), m_t(s->triT), m_q(s->triQ) {
    const GsTfxMasks& m = s->tfx;
    m_modulate = laneMask(m.modulate);
    m_texel = laneMask(m.texel);
    m_vertexAlpha = laneMask(m.vertexAlpha);
    m_highlight = laneMask(m.highlight);
  }

  __m128i operator()(__m128 w0, __m128 w1, __m128 w2, __m128i rgba) const {
    const __m128i texel =
        m_sample(m_s.weighted(w0, w1, w2), m_t.weighted(w0, w1, w2), m_q.weighted(w0, w1, w2), bilinear);
    return textureFunction(texel, rgba);
  }

private:
  static __m256i laneMask(const GsLaneMask& m) {
    return _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m.lane)));
  }

  // bilinearBlend on four pixels, two channels of each per register (red
  // and green, blue and alpha) as GroupColour holds them.
  static __m128i bilinear(__m128i t00, __m128i t10, __m128i t01, __m128i t11, __m128 fx, __m128 fy) {
    const __m256 fx2 = _mm256_set_m128(fx, fx), fy2 = _mm256_set_m128(fy, fy);
    const __m256i low = _mm256_setr_epi32(0, 0, 0, 0, 8, 8, 8, 8), high = _mm256_setr_epi32(16, 16, 16, 16, 24, 24, 24, 24);
    const __m256i rg = _mm256_sllv_epi32(blendChannels(t00, t10, t01, t11, low, fx2, fy2), low);
    const __m256i ba = _mm256_sllv_epi32(blendChannels(t00, t10, t01, t11, high, fx2, fy2), high);
    const __m256i both = _mm256_or_si256(rg, ba);
    return _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
  }
  static __m256 channelOf(__m128i texels, __m256i shifts) {
    return _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_set_m128i(texels, texels), shifts), _mm256_set1_epi32(0xFF)));
  }
  static __m256i blendChannels(__m128i t00, __m128i t10, __m128i t01, __m128i t11, __m256i shifts, __m256 fx,
                               __m256 fy) {
    const __m256 c00 = channelOf(t00, shifts), c10 = channelOf(t10, shifts);
    const __m256 c01 = channelOf(t01, shifts), c11 = channelOf(t11, shifts);
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(c10, c00), fx), c00);
    const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(c11, c01), fx), c01);
    const __m256 value =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(bottom, top), fy), top), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
  }

  // applyTextureFunctionVector on four pixels: the channels of each in four
  // 16-bit lanes, the same products, masks, sum and limit.
  __m128i textureFunction(__m128i texel, __m128i colour) const {
    const __m256i t = _mm256_cvtepu8_epi16(texel), c = _mm256_cvtepu8_epi16(colour);
    const __m256i p = _mm256_srli_epi16(_mm256_mullo_epi16(t, c), 7);
    __m256i r = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(p, m_modulate), _mm256_and_si256(t, m_texel)),
                                _mm256_and_si256(c, m_vertexAlpha));
    const __m256i af = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, 0xFF), 0xFF);
    r = _mm256_add_epi16(r, _mm256_and_si256(af, m_highlight));
    const __m256i packed = _mm256_packus_epi16(r, r);
    return _mm_unpacklo_epi64(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
  }

  GsTexelLanes<formatOf<T>()> m_sample;
  GsAttributeTerms m_s, m_t, m_q;
  __m256i m_modulate, m_texel, m_vertexAlpha, m_highlight;  // a pixel's four lanes, for each of four pixels
};

#include "gs/raster/gs_triangle_span_body.inc"

}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

std::atomic<bool> g_narrowForTest{false};

}  // namespace

void gsUseNarrowTriangleSpansForTest(bool narrow) { g_narrowForTest.store(narrow, std::memory_order_relaxed); }

template <GsSpanTexture T>
void renderTriangleSpan(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  static const bool wideAvailable = __builtin_cpu_supports("avx2");
  if (wideAvailable && !g_narrowForTest.load(std::memory_order_relaxed))
    wide::spanForm<T>(s, bandShift, bandCount, bandIndex);
  else
    narrow::spanForm<T>(s, bandShift, bandCount, bandIndex);
}

template void renderTriangleSpan<GsSpanTexture::None>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
template void renderTriangleSpan<GsSpanTexture::CT32>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
template void renderTriangleSpan<GsSpanTexture::CT16>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
template void renderTriangleSpan<GsSpanTexture::T8>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
template void renderTriangleSpan<GsSpanTexture::T4>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
