// The span forms of the triangle renderers: four candidate pixels of a row at
// a time, their weights, coverage and colours in vector lanes, the depth test
// first, then the texel (sampler inline) and the standard pipeline's later
// steps for the pixels that passed. Every value is computed by the operations
// of the one-pixel walk (gs_triangle_walk.h) in the same order, so the result
// is the same; fastPathAllowed makes testing depth first safe.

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
  const __m128 x2 = _mm_set1_ps(s->triX2), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  const __m128 dy12 = _mm_set1_ps(s->triDy12), dy20 = _mm_set1_ps(s->triDy20);
  const __m128 orientation = _mm_set1_ps(s->triOrientation), invAbsArea = _mm_set1_ps(s->triInvAbsArea);
  const __m128 bias0 = _mm_set1_ps(s->triEdgeBias[0]), bias1 = _mm_set1_ps(s->triEdgeBias[1]);
  const __m128 bias2 = _mm_set1_ps(s->triEdgeBias[2]);
  const __m128i laneOffsets = _mm_set_epi32(3, 2, 1, 0);
  const bool gouraud = s->triGouraud;
  const __m128i flatColour = _mm_set1_epi32(int32_t(s->triFlatColor));
  const AttributeTerms red(s->triR), green(s->triG), blue(s->triB), alpha(s->triA), fogTerms(s->triFog);
  const AttributeTerms sTerms(s->triS), tTerms(s->triT), qTerms(s->triQ);
  const DepthTerms zv = {_mm_set1_pd(s->triZ[0]), _mm_set1_pd(s->triZ[1]), _mm_set1_pd(s->triZ[2])};
  // The fog coefficient only matters to a pipeline with fog on.
  const bool fogUsed = !k.plainStore && k.fogEnable;

  for (int64_t yy = gsBandFirstRow(s->triMinY, bandShift, bandCount, bandIndex); yy <= lastRow;
       yy = gsBandNextRow(yy, bandShift, bandCount)) {
    GsTriangleRow row;
    if (!triangleRow(s, yy, row)) continue;
    const uint32_t y = uint32_t(yy);
    const __m128 rowTerm0 = _mm_set1_ps(row.rowTerm0), rowTerm1 = _mm_set1_ps(row.rowTerm1);
    const uint32_t framePageRow = (y >> 5) * frameWidth + framePageBase;
    const uint32_t zPageRow = (y >> 5) * zWidth + zPageBase;
    const uint16_t* frameRow = frameSwizzle + (y & 31) * 64;
    const uint16_t* zRow = zSwizzle + (y & 31) * 64;
    if (!(y & 1) && int64_t(y) + 2 <= lastRow) prefetchRowPair(vram, ctx, y + 2, row.xStart, row.xEnd);
    for (int64_t x = row.xStart; x <= row.xEnd; x += 4) {
      const __m128i xs = _mm_add_epi32(_mm_set1_epi32(int32_t(x)), laneOffsets);
      const __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(xs), half), x2);
      const __m128 w0 = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(dy12, dx), rowTerm0), orientation), invAbsArea);
      const __m128 w1 = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(dy20, dx), rowTerm1), orientation), invAbsArea);
      const __m128 w2 = _mm_sub_ps(_mm_sub_ps(one, w0), w1);
      // Only a weight below its bias rejects: NaN weights do not.
      const __m128 rejected =
          _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(w0, bias0), _mm_cmplt_ps(w1, bias1)), _mm_cmplt_ps(w2, bias2));
      uint32_t covered = uint32_t(~_mm_movemask_ps(rejected)) & 0xF;
      const int64_t liveLanes = row.xEnd - x + 1;
      if (liveLanes < 4) covered &= (1u << liveLanes) - 1;
      if (!covered) continue;

      alignas(16) uint32_t z[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(z), depthVector(zv, w0, w1, w2));
      alignas(16) uint32_t zAddress[4];
      spanAddresses4(zAddress, zRow, zPageRow, uint32_t(x));
      uint32_t passed = covered;
      if (zTest != 1) {  // ALWAYS passes every covered pixel
        passed = 0;
        if (zTest == 2 || zTest == 3)
          for (uint32_t m = covered; m; m &= m - 1) {
            const uint32_t i = uint32_t(__builtin_ctz(m));
            const uint32_t stored = vramLoad32(vram, zAddress[i]) & 0xFF'FFFFu;
            if (zTest == 2 ? z[i] >= stored : z[i] > stored) passed |= 1u << i;
          }
      }
      if (!passed) continue;
      alignas(16) uint32_t frameAddress[4];
      spanAddresses4(frameAddress, frameRow, framePageRow, uint32_t(x));

      alignas(16) uint32_t colour[4], fog[4] = {};
      if (gouraud) {
        const __m128i r = floatToChannelVector(red.weighted(w0, w1, w2));
        const __m128i g = floatToChannelVector(green.weighted(w0, w1, w2));
        const __m128i b = floatToChannelVector(blue.weighted(w0, w1, w2));
        const __m128i a = floatToChannelVector(alpha.weighted(w0, w1, w2));
        const __m128i rgba = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                                          _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(a, 24)));
        _mm_store_si128(reinterpret_cast<__m128i*>(colour), rgba);
      } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(colour), flatColour);
      }
      if (fogUsed) _mm_store_si128(reinterpret_cast<__m128i*>(fog), floatToChannelVector(fogTerms.weighted(w0, w1, w2)));
      alignas(16) float ls[4], lt[4], lq[4];
      if constexpr (T != GsSpanTexture::None) {
        _mm_store_ps(ls, sTerms.weighted(w0, w1, w2));
        _mm_store_ps(lt, tTerms.weighted(w0, w1, w2));
        _mm_store_ps(lq, qTerms.weighted(w0, w1, w2));
      }
      for (uint32_t m = passed; m; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        uint32_t c = colour[i];
        if constexpr (T != GsSpanTexture::None) {
          const uint32_t texel = gs_sampling::sample<formatOf<T>()>(&s->texSource, ls[i], lt[i], lq[i], 0, 0);
          c = applyTextureFunctionVector(tfx, texel, c);
        }
        if (k.plainStore) {
          vramStore32(vram, frameAddress[i], c);
          if (k.writesZ) storeDepth24(vram, zAddress[i], z[i]);
        } else {
          finishStandardPixelSlow(s, k, frameAddress[i], zAddress[i], z[i], c, fog[i]);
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
