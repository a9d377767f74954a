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
// plain-store pipeline reads and writes whole.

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

}  // namespace

template <GsSpanTexture T>
void renderTriangleSpan(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  bandCount = gsNormalBandCount(bandCount);
  GsSpanContext ctx;
  initSpanContext(ctx, *s);
  // What the loop reads of the setup and the context is held in locals: the
  // pixel stores go through byte pointers, which may alias both, so every
  // field would otherwise be read again after each store.
  const GsPixelConstants k = ctx.pixel;
  uint8_t* const vram = s->vram;
  const uint32_t zTest = s->zTest;
  const int64_t lastRow = s->triMaxY;
  const uint16_t* const frameSwizzle = ctx.frameSwizzleRow;
  const uint16_t* const zSwizzle = ctx.zSwizzleRow;
  const uint32_t frameWidth = ctx.frameWidth, framePageBase = ctx.framePageBase;
  const uint32_t zWidth = ctx.zWidth, zPageBase = ctx.zPageBase;
  const GsTfxVector tfx = loadTfxVector(s->tfx);
  const GsTriangleRowEstimate estimate(s);
  const __m128 x2 = _mm_set1_ps(s->triX2), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  const __m128 dy12 = _mm_set1_ps(s->triDy12), dy20 = _mm_set1_ps(s->triDy20);
  const __m128 orientation = _mm_set1_ps(s->triOrientation), invAbsArea = _mm_set1_ps(s->triInvAbsArea);
  const __m128 bias0 = _mm_set1_ps(s->triEdgeBias[0]), bias1 = _mm_set1_ps(s->triEdgeBias[1]);
  const __m128 bias2 = _mm_set1_ps(s->triEdgeBias[2]);
  const __m128i laneOffsets = _mm_set_epi32(3, 2, 1, 0);
  const __m128i depthBits = _mm_set1_epi32(0xFF'FFFF);
  const bool gouraud = s->triGouraud;
  const __m128i flatColour = _mm_set1_epi32(int32_t(s->triFlatColor));
  const AttributeTerms red(s->triR), green(s->triG), blue(s->triB), alpha(s->triA), fogTerms(s->triFog);
  const AttributeTerms sTerms(s->triS), tTerms(s->triT), qTerms(s->triQ);
  const DepthTerms zv = {_mm_set1_pd(s->triZ[0]), _mm_set1_pd(s->triZ[1]), _mm_set1_pd(s->triZ[2])};
  // The fog coefficient only matters to a pipeline with fog on.
  const bool fogUsed = !k.plainStore && k.fogEnable;
  const bool plainStore = k.plainStore, writesZ = k.writesZ;

  // The band's rows in runs of up to 16: the span estimates of a run in
  // vector lanes first, then its rows, the lines of each row's frame and
  // depth pixels asked for two rows ahead.
  constexpr uint32_t kRun = 16;
  int64_t nextRow = gsBandFirstRow(s->triMinY, bandShift, bandCount, bandIndex);
  while (nextRow <= lastRow) {
    alignas(16) int32_t rows[kRun];
    uint32_t count = 0;
    for (; count < kRun && nextRow <= lastRow; ++count, nextRow = gsBandNextRow(nextRow, bandShift, bandCount))
      rows[count] = int32_t(nextRow);
    for (uint32_t i = count; i % 4; ++i) rows[i] = rows[count - 1];
    GsTriangleRows4 spans[kRun / 4];
    for (uint32_t q = 0; q * 4 < count; ++q)
      estimate.rows(_mm_load_si128(reinterpret_cast<const __m128i*>(rows + 4 * q)), spans[q]);
    const auto drawn = [&](uint32_t i) { return (spans[i / 4].drawn >> (i % 4)) & 1; };
    const auto prefetch = [&](uint32_t i) {
      if (i < count && drawn(i))
        prefetchRowPair(vram, ctx, uint32_t(rows[i]), spans[i / 4].xStart[i % 4], spans[i / 4].xEnd[i % 4]);
    };
    prefetch(0);
    prefetch(1);
    for (uint32_t i = 0; i < count; ++i) {
      prefetch(i + 2);
      if (!drawn(i)) continue;
      const GsTriangleRows4& span = spans[i / 4];
      const uint32_t lane = i % 4;
      const GsTriangleRow row{span.rowTerm0[lane], span.rowTerm1[lane], span.xStart[lane], span.xEnd[lane]};
      const uint32_t y = uint32_t(rows[i]);
      const __m128 rowTerm0 = _mm_set1_ps(row.rowTerm0), rowTerm1 = _mm_set1_ps(row.rowTerm1);
      const uint32_t framePageRow = (y >> 5) * frameWidth + framePageBase;
      const uint32_t zPageRow = (y >> 5) * zWidth + zPageBase;
      const uint16_t* frameRow = frameSwizzle + (y & 31) * 64;
      const uint16_t* zRow = zSwizzle + (y & 31) * 64;
      // Groups start at multiples of four; the lanes outside the candidate
      // span are masked off like the uncovered ones. The bounds lie inside
      // the scissor rectangle, so they fit 32 bits and are not negative.
      const __m128i spanFirst = _mm_set1_epi32(int32_t(row.xStart)), spanLast = _mm_set1_epi32(int32_t(row.xEnd));
      for (int64_t x = row.xStart & ~int64_t(3); x <= row.xEnd; x += 4) {
        const __m128i xs = _mm_add_epi32(_mm_set1_epi32(int32_t(x)), laneOffsets);
        const __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(xs), half), x2);
        const __m128 w0 = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(dy12, dx), rowTerm0), orientation), invAbsArea);
        const __m128 w1 = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(dy20, dx), rowTerm1), orientation), invAbsArea);
        const __m128 w2 = _mm_sub_ps(_mm_sub_ps(one, w0), w1);
        // Only a weight below its bias rejects: NaN weights do not.
        const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(xs, spanFirst), _mm_cmpgt_epi32(xs, spanLast));
        const __m128 rejected = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(w0, bias0), _mm_cmplt_ps(w1, bias1)),
                                          _mm_or_ps(_mm_cmplt_ps(w2, bias2), _mm_castsi128_ps(outside)));
        const uint32_t covered = uint32_t(~_mm_movemask_ps(rejected)) & 0xF;
        if (!covered) continue;

        const __m128i z = depthVector(zv, w0, w1, w2);
        const PairAddresses zPairs = pairsOf(groupAddresses(zRow, zPageRow, uint32_t(x)));
        uint32_t passed = covered;
        __m128i storedDepth = _mm_setzero_si128();
        const bool depthRead = zTest != 1 || (plainStore && writesZ);
        if (depthRead) storedDepth = loadPairs(vram, zPairs);
        if (zTest != 1) {  // ALWAYS passes every covered pixel
          // Both sides are 24-bit values, so the signed comparison is the
          // unsigned one.
          const __m128i stored = _mm_and_si128(storedDepth, depthBits);
          if (zTest == 2)
            passed &= ~uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(stored, z))));
          else if (zTest == 3)
            passed &= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(z, stored))));
          else
            passed = 0;
        }
        if (!passed) continue;
        const __m128i frameAddresses = groupAddresses(frameRow, framePageRow, uint32_t(x));

        __m128i rgba = flatColour;
        if (gouraud) {
          const __m128i r = floatToChannelVector(red.weighted(w0, w1, w2));
          const __m128i g = floatToChannelVector(green.weighted(w0, w1, w2));
          const __m128i b = floatToChannelVector(blue.weighted(w0, w1, w2));
          const __m128i a = floatToChannelVector(alpha.weighted(w0, w1, w2));
          rgba = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                              _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(a, 24)));
        }
        if constexpr (T != GsSpanTexture::None) {
          alignas(16) float ls[4], lt[4], lq[4];
          alignas(16) uint32_t colour[4];
          _mm_store_ps(ls, sTerms.weighted(w0, w1, w2));
          _mm_store_ps(lt, tTerms.weighted(w0, w1, w2));
          _mm_store_ps(lq, qTerms.weighted(w0, w1, w2));
          _mm_store_si128(reinterpret_cast<__m128i*>(colour), rgba);
          for (uint32_t m = passed; m; m &= m - 1) {
            const uint32_t l = uint32_t(__builtin_ctz(m));
            const uint32_t texel = gs_sampling::sample<formatOf<T>()>(&s->texSource, ls[l], lt[l], lq[l], 0, 0);
            colour[l] = applyTextureFunctionVector(tfx, texel, colour[l]);
          }
          rgba = _mm_load_si128(reinterpret_cast<const __m128i*>(colour));
        }
        if (plainStore) {
          // Both buffers as two 64-bit words: the lanes that did not pass keep
          // what they hold (rewritten unchanged: the pixels are this worker's
          // own, and frame and depth are apart), the depth keeps its top byte.
          const __m128i lanes = kLaneMasks.mask[passed];
          const PairAddresses framePairs = pairsOf(frameAddresses);
          if (passed == 0xF)
            storePairs(vram, framePairs, rgba);
          else
            storePairs(vram, framePairs, select(lanes, rgba, loadPairs(vram, framePairs)));
          if (writesZ) storePairs(vram, zPairs, select(_mm_and_si128(lanes, depthBits), z, storedDepth));
          continue;
        }
        alignas(16) uint32_t colour[4], fog[4] = {}, zLanes[4], frameAddress[4], zAddress[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(colour), rgba);
        _mm_store_si128(reinterpret_cast<__m128i*>(zLanes), z);
        _mm_store_si128(reinterpret_cast<__m128i*>(frameAddress), frameAddresses);
        zAddress[0] = zPairs.low;
        zAddress[1] = zPairs.low + 4;
        zAddress[2] = zPairs.high;
        zAddress[3] = zPairs.high + 4;
        if (fogUsed)
          _mm_store_si128(reinterpret_cast<__m128i*>(fog), floatToChannelVector(fogTerms.weighted(w0, w1, w2)));
        for (uint32_t m = passed; m; m &= m - 1) {
          const uint32_t l = uint32_t(__builtin_ctz(m));
          finishStandardPixelSlow(s, k, frameAddress[l], zAddress[l], zLanes[l], colour[l], fog[l]);
        }
      }
    }
  }
}

template void renderTriangleSpan<GsSpanTexture::None>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
template void renderTriangleSpan<GsSpanTexture::CT32>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
template void renderTriangleSpan<GsSpanTexture::CT16>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
template void renderTriangleSpan<GsSpanTexture::T8>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
template void renderTriangleSpan<GsSpanTexture::T4>(const GsPrimitiveSetup*, uint32_t, uint32_t, uint32_t);
