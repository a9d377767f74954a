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
// a group's depths and Gouraud channels take half the instructions; the
// choice is made at run time.

#include <immintrin.h>

#include <atomic>

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_sampler_inline.h"
#include "gs/raster/gs_span.h"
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

// A vertex attribute's three values, broadcast once per call.
struct AttributeTerms {
  __m128 a0, a1, a2;
  explicit AttributeTerms(const float* a) : a0(_mm_set1_ps(a[0])), a1(_mm_set1_ps(a[1])), a2(_mm_set1_ps(a[2])) {}
  // (a1 w1 + a0 w0) + a2 w2 on four lanes, the order of triangleWeighted.
  __m128 weighted(__m128 w0, __m128 w1, __m128 w2) const {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a1, w1), _mm_mul_ps(a0, w0)), _mm_mul_ps(a2, w2));
  }
};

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
  AttributeTerms m_r, m_g, m_b, m_a;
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
