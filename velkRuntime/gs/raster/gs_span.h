#pragma once
// What the span forms of the specialised renderers share: the span context
// (addressing of the PSMCT32 frame and the PSMZ32-laid-out depth buffer, the
// pixel constants), the steps of the standard pipeline after the depth test
// for one pixel at known addresses, the texture function on one pixel in
// 16-bit vector lanes, and exact vector forms of the scalar conversions.
//
// The span forms run only for draws with fastPathAllowed (frame, depth
// and texture blocks do not overlap), and their pixels lie inside the scissor
// rectangle; so they may test depth first and read a group's memory before
// writing it, and still leave memory exactly as the standard pipeline.

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

#include "gs/raster/gs_pixel_pipeline_inline.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_swizzle.h"

// Pixel state of the standard pipeline, worked out once per renderer call.
struct GsPixelConstants {
  uint8_t alphaTestMethod = 1;     // ATST when ATE, else ALWAYS
  uint8_t alphaRef = 0;
  uint8_t failWritesFrame = 0;     // AFAIL FB_ONLY or RGB_ONLY
  uint8_t failWritesFrameAlpha = 0;  // AFAIL FB_ONLY (RGB_ONLY keeps the PSMCT32 alpha)
  uint8_t failWritesZ = 0;         // AFAIL ZB_ONLY
  uint8_t fogEnable = 0, alphaBlend = 0, pabe = 0, fba = 0;
  uint8_t destAlphaTest = 0, datm = 0;
  uint8_t needsDestination = 0;    // FBMSK or blending
  uint8_t writesZ = 0;             // ZMSK clear
  uint8_t hasFrameMask = 0;
  uint8_t blendC = 0, blendFix = 0;
  // Nothing but the colour and depth stores: no fog, alpha test, DATE,
  // blending, frame mask or FBA.
  uint8_t plainStore = 0;
};
GsPixelConstants buildPixelConstants(const GsPrimitiveSetup& setup);

struct GsSpanContext {
  const uint16_t* frameSwizzleRow = nullptr;  // PSMCT32 table of the frame's start block
  uint32_t framePageBase = 0, frameWidth = 1;
  const uint16_t* zSwizzleRow = nullptr;  // PSMZ32 table of the depth buffer's start block
  uint32_t zPageBase = 0, zWidth = 1;     // the depth buffer uses the frame's width
  GsPixelConstants pixel;
  // The pixel state of the four-lane stage (gs_four_lanes.h) in vector form.
  // Blend operand masks in 16-bit lanes, two pixels of R, G, B, A each: all
  // ones in the R, G and B lanes where ALPHA.A (B, D) selects Cs (the *Cs
  // masks) or Cd (the *Cd masks), zero in the alpha lanes.
  __m128i blendACsMask2, blendACdMask2, blendBCsMask2, blendBCdMask2, blendDCsMask2, blendDCdMask2;
  __m128i fogColorX2;   // FCR, FCG, FCB, 0 in 16-bit lanes, twice
  __m128i frameMaskX4;  // FBMSK in four 32-bit lanes
  __m128i alphaRefX4;   // AREF in four 32-bit lanes
  // The blend operands of one pixel: all ones where ALPHA.A (B, D) selects
  // Cs (the *Cs masks) or Cd (the *Cd masks), else zero.
  uint32_t blendACsMask = 0, blendACdMask = 0, blendBCsMask = 0, blendBCdMask = 0, blendDCsMask = 0, blendDCdMask = 0;
};
GsSpanContext& initSpanContext(GsSpanContext& out, const GsPrimitiveSetup& setup);

inline uint32_t spanAddress(const uint16_t* row, uint32_t pageBase, uint32_t width, uint32_t x, uint32_t y) {
  const uint32_t page = (y >> 5) * width + pageBase + (x >> 6);
  return ((page * 2048u + row[(y & 31) * 64 + (x & 63)]) * 4u) & 0x3F'FFFCu;
}
inline uint32_t spanFrameAddress(const GsSpanContext& c, uint32_t x, uint32_t y) {
  return spanAddress(c.frameSwizzleRow, c.framePageBase, c.frameWidth, x, y);
}
inline uint32_t spanZAddress(const GsSpanContext& c, uint32_t x, uint32_t y) {
  return spanAddress(c.zSwizzleRow, c.zPageBase, c.zWidth, x, y);
}
// The addresses of pixels x .. x + 3 of one row (the swizzle row of y, and
// its row of pages (y >> 5) * width + pageBase), as spanAddress: the four
// table entries in one load when they lie in one page column, as they mostly do.
inline void spanAddresses4(uint32_t* out, const uint16_t* row, uint32_t pageRow, uint32_t x) {
  if ((x & 63) <= 60) {
    const __m128i entries = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (x & 63))),
                                               _mm_setzero_si128());
    const __m128i base = _mm_set1_epi32(int32_t((pageRow + (x >> 6)) * 2048u));
    const __m128i address = _mm_and_si128(_mm_slli_epi32(_mm_add_epi32(base, entries), 2), _mm_set1_epi32(0x3F'FFFC));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), address);
    return;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t px = x + i;
    out[i] = (((pageRow + (px >> 6)) * 2048u + row[px & 63]) * 4u) & 0x3F'FFFCu;
  }
}

// Asks for the cache lines of the frame and depth pixels of rows y and y + 1
// of columns first..last (a 64-byte line of the 32-bit layouts holds 8
// columns of two rows) ahead of their use: the block order of GS memory
// leaves the processor's own prefetching little to follow.
inline void prefetchRowPair(const uint8_t* vram, const GsSpanContext& c, uint32_t y, int64_t first, int64_t last) {
  for (int64_t x = first & ~int64_t(7); x <= last; x += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(vram + spanFrameAddress(c, uint32_t(x), y)), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(vram + spanZAddress(c, uint32_t(x), y)), _MM_HINT_T0);
  }
}

// The early depth test of the span forms on a depth already saturated to 24
// bits, against the stored 24 bits.
inline bool spanDepthPasses(const GsPrimitiveSetup* s, uint32_t zAddress, uint32_t z) {
  switch (s->zTest) {
    case 1: return true;
    case 2: return z >= (vramLoad32(s->vram, zAddress) & 0xFF'FFFFu);
    case 3: return z > (vramLoad32(s->vram, zAddress) & 0xFF'FFFFu);
    default: return false;
  }
}

// The standard pipeline after its scissor and depth tests, for one pixel of
// a PSMCT32 frame and a PSMZ24 depth buffer at known addresses: fog, alpha
// test with AFAIL, destination read, destination alpha test, blending, FBA,
// frame mask, kept alpha, stores. z is already saturated to 24 bits.
// The depth store of PSMZ24: bits 0-23, the top byte kept (written without
// reading the word: a depth buffer that is only written is not read).
inline void storeDepth24(uint8_t* vram, uint32_t zAddress, uint32_t z) {
  vramStore16(vram, zAddress, z);
  vram[zAddress + 2] = uint8_t(z >> 16);
}

// ByMasks: the blend operands through the one-pixel masks of the span
// context (the same colours as the setup's selectors give).
template <bool ByMasks = false>
inline void finishStandardPixelSlow(const GsPrimitiveSetup* s, const GsPixelConstants& k, uint32_t frameAddress,
                                    uint32_t zAddress, uint32_t z, uint32_t rgba, uint32_t fog,
                                    const GsSpanContext* masks = nullptr);

inline void finishStandardPixel(const GsPrimitiveSetup* s, const GsPixelConstants& k, uint32_t frameAddress,
                                uint32_t zAddress, uint32_t z, uint32_t rgba, uint32_t fog) {
  if (k.plainStore) {
    vramStore32(s->vram, frameAddress, rgba);
    if (k.writesZ) storeDepth24(s->vram, zAddress, z);
    return;
  }
  finishStandardPixelSlow(s, k, frameAddress, zAddress, z, rgba, fog);
}

template <bool ByMasks>
inline void finishStandardPixelSlow(const GsPrimitiveSetup* s, const GsPixelConstants& k, uint32_t frameAddress,
                                    uint32_t zAddress, uint32_t z, uint32_t rgba, uint32_t fog,
                                    [[maybe_unused]] const GsSpanContext* masks) {
  uint8_t* vram = s->vram;
  uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF, as = rgba >> 24;
  if (k.fogEnable) {
    const uint32_t f = fog & 0xFF;
    r = ((s->fogColorR * (255 - f)) >> 8) + ((r * f) >> 8);
    g = ((s->fogColorG * (255 - f)) >> 8) + ((g * f) >> 8);
    b = ((s->fogColorB * (255 - f)) >> 8) + ((b * f) >> 8);
  }
  bool frameWrite = true, alphaWrite = true, zWrite = true;
  if (!gs_pipeline::alphaTestPasses(k.alphaTestMethod, as, k.alphaRef)) {
    frameWrite = k.failWritesFrame;
    alphaWrite = k.failWritesFrameAlpha;
    zWrite = k.failWritesZ;
    if (!frameWrite && !zWrite) return;
  }
  const bool keepDestAlpha = frameWrite && !alphaWrite;
  uint32_t dest = 0;
  if (k.destAlphaTest || (frameWrite && (k.needsDestination || keepDestAlpha))) dest = vramLoad32(vram, frameAddress);
  if (k.destAlphaTest && (dest >> 31) != k.datm) return;
  if (frameWrite) {
    if (k.alphaBlend && (!k.pabe || (as & 0x80))) {
      const int32_t c = k.blendC == 0 ? int32_t(as) : k.blendC == 1 ? int32_t(dest >> 24) : int32_t(k.blendFix);
      uint32_t* channels[3] = {&r, &g, &b};
      for (int i = 0; i < 3; ++i) {
        const int32_t cs = int32_t(*channels[i]), cd = int32_t((dest >> (8 * i)) & 0xFF);
        int32_t a, bb, d;
        if constexpr (ByMasks) {
          a = int32_t((masks->blendACsMask & uint32_t(cs)) | (masks->blendACdMask & uint32_t(cd)));
          bb = int32_t((masks->blendBCsMask & uint32_t(cs)) | (masks->blendBCdMask & uint32_t(cd)));
          d = int32_t((masks->blendDCsMask & uint32_t(cs)) | (masks->blendDCdMask & uint32_t(cd)));
        } else {
          a = gs_pipeline::blendSelect(s->alphaA, cs, cd);
          bb = gs_pipeline::blendSelect(s->alphaB, cs, cd);
          d = gs_pipeline::blendSelect(s->alphaD, cs, cd);
        }
        const int32_t v = d + (((a - bb) * c) >> 7);
        *channels[i] = uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
    if (alphaWrite && k.fba) as |= 0x80;
    uint32_t out = as << 24 | b << 16 | g << 8 | r;
    if (k.hasFrameMask) out = (dest & s->frameMask) | (out & ~s->frameMask);
    if (keepDestAlpha) out = (out & 0xFF'FFFFu) | (dest & 0xFF00'0000u);
    vramStore32(vram, frameAddress, out);
  }
  if (zWrite && k.writesZ) storeDepth24(vram, zAddress, z);
}

// The texture-function masks of a setup in vector form (lanes 0-3 R, G, B, A).
struct GsTfxVector {
  __m128i modulate, texel, vertexAlpha, highlight;
};
inline GsTfxVector loadTfxVector(const GsTfxMasks& m) {
  return {_mm_load_si128(reinterpret_cast<const __m128i*>(m.modulate.lane)),
          _mm_load_si128(reinterpret_cast<const __m128i*>(m.texel.lane)),
          _mm_load_si128(reinterpret_cast<const __m128i*>(m.vertexAlpha.lane)),
          _mm_load_si128(reinterpret_cast<const __m128i*>(m.highlight.lane))};
}
// applyTextureFunction of gs_texture_function.h in 16-bit lanes: the same
// products, masks, sum and limit.
inline uint32_t applyTextureFunctionVector(const GsTfxVector& m, uint32_t texel, uint32_t colour) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(texel)), zero);
  const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(colour)), zero);
  const __m128i p = _mm_srli_epi16(_mm_mullo_epi16(t, c), 7);
  __m128i r = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, m.modulate), _mm_and_si128(t, m.texel)),
                           _mm_and_si128(c, m.vertexAlpha));
  const __m128i af = _mm_shufflelo_epi16(c, 0xFF);
  r = _mm_add_epi16(r, _mm_and_si128(af, m.highlight));
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(r, zero)));
}

// Alpha of each of two pixels in all four of its 16-bit lanes.
inline __m128i gsAlphaPair(__m128i channels) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(channels, 0xFF), 0xFF);
}

// applyTextureFunctionVector on two pixels to a register (16-bit lanes): the
// same products, masks, sum and limit.
struct GsTfxLanes {
  __m128i modulate, texel, vertexAlpha, highlight;  // a pixel's four lanes, twice
  explicit GsTfxLanes(const GsTfxMasks& m) : GsTfxLanes(loadTfxVector(m)) {}
  explicit GsTfxLanes(const GsTfxVector& v)
      : modulate(_mm_unpacklo_epi64(v.modulate, v.modulate)), texel(_mm_unpacklo_epi64(v.texel, v.texel)),
        vertexAlpha(_mm_unpacklo_epi64(v.vertexAlpha, v.vertexAlpha)),
        highlight(_mm_unpacklo_epi64(v.highlight, v.highlight)) {}

  // Four pixels' texels and colours (RGBA8).
  [[gnu::always_inline]] __m128i operator()(__m128i texels, __m128i colours) const {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(pair(_mm_unpacklo_epi8(texels, zero), _mm_unpacklo_epi8(colours, zero)),
                            pair(_mm_unpackhi_epi8(texels, zero), _mm_unpackhi_epi8(colours, zero)));
  }
  [[gnu::always_inline]] __m128i pair(__m128i t, __m128i c) const {
    const __m128i p = _mm_srli_epi16(_mm_mullo_epi16(t, c), 7);
    const __m128i r =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(p, modulate), _mm_and_si128(t, texel)), _mm_and_si128(c, vertexAlpha));
    return _mm_add_epi16(r, _mm_and_si128(gsAlphaPair(c), highlight));
  }

  // One colour for every pixel (16-bit lanes, in both halves): its terms
  // worked out once.
  struct Colour {
    __m128i channels, vertexAlpha, highlight;
  };
  Colour colour(__m128i c) const { return {c, _mm_and_si128(c, vertexAlpha), _mm_and_si128(gsAlphaPair(c), highlight)}; }
  [[gnu::always_inline]] __m128i pair(__m128i t, const Colour& c) const {
    const __m128i p = _mm_srli_epi16(_mm_mullo_epi16(t, c.channels), 7);
    const __m128i r = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, modulate), _mm_and_si128(t, texel)), c.vertexAlpha);
    return _mm_add_epi16(r, c.highlight);
  }
};

// gsFloatToChannel on four lanes: NaN and anything below 0 give 0, anything
// from 255 up gives 255, the rest truncates.
inline __m128i floatToChannelVector(__m128 v) {
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

// gsFloatToInt32 on four lanes: NaN gives 0, the ends saturate.
inline __m128i gsFloatToInt32Vector(__m128 v) {
  const __m128i i = _mm_cvttps_epi32(v);  // 0x80000000 for NaN and beyond the range
  const __m128i big = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(2147483648.0f)));
  const __m128i saturated = _mm_or_si128(_mm_andnot_si128(big, i), _mm_and_si128(big, _mm_set1_epi32(INT32_MAX)));
  return _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(v, v)), saturated);
}
inline __m128i gsSelectInt32(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
// gsFloorToInt32 on four lanes: one less where the truncation lies above the
// value, except at INT32_MIN.
inline __m128i gsFloorToInt32Vector(__m128 v) {
  const __m128i i = gsFloatToInt32Vector(v);
  const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v));
  const __m128i lowest = _mm_cmpeq_epi32(i, _mm_set1_epi32(INT32_MIN));
  return _mm_add_epi32(i, _mm_andnot_si128(lowest, above));
}

// The bilinear blend of bilinearBlend (gs_samplers.cpp) with the four
// channels of one pixel in one vector: the same operations in the same order.
// The four texels are converted once, so that pixels sharing them (a
// magnified texture) only blend.
class GsBilinearQuad {
public:
  GsBilinearQuad() = default;
  GsBilinearQuad(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11)
      : GsBilinearQuad(channels(t00), channels(t10), channels(t01), channels(t11)) {}
  // From texels already widened to four float channels.
  GsBilinearQuad(__m128 c00, __m128 c10, __m128 c01, __m128 c11)
      : m_c00(c00), m_c01(c01), m_top(_mm_sub_ps(c10, c00)), m_bottom(_mm_sub_ps(c11, c01)) {}
  // The horizontal step: the top row's value and the bottom row's minus it.
  // A pixel of a magnified texture shares them with the rows that map onto
  // the same two texel rows.
  void horizontal(__m128 fx, __m128& top, __m128& span) const {
    __m128 bottom;
    horizontal(fx, top, bottom, span);
  }
  void horizontal(__m128 fx, __m128& top, __m128& bottom, __m128& span) const {
    top = _mm_add_ps(_mm_mul_ps(m_top, fx), m_c00);
    bottom = bottomRow(m_c01, m_bottom, fx);
    span = _mm_sub_ps(bottom, top);
  }
  // The bottom row's value alone, from its two texels c01 and c11 - c01:
  // when the rows move down by one texel row, the top row's value is the
  // bottom one of the pair before.
  static __m128 bottomRow(__m128 c01, __m128 difference, __m128 fx) {
    return _mm_add_ps(_mm_mul_ps(difference, fx), c01);
  }
  // The vertical step: the filtered channels plus 0.5, before truncation.
  static __m128 vertical(__m128 top, __m128 span, __m128 fy) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(span, fy), top), _mm_set1_ps(0.5f));
  }
  __m128 value(__m128 fx, __m128 fy) const {
    __m128 top, span;
    horizontal(fx, top, span);
    return vertical(top, span, fy);
  }
  uint32_t blend(__m128 fx, __m128 fy) const {
    const __m128i i = floatToChannelVector(value(fx, fy));
    const __m128i zero = _mm_setzero_si128();
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, zero), zero)));
  }

private:
  static __m128 channels(uint32_t texel) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(texel)), zero), zero));
  }
  __m128 m_c00 = _mm_setzero_ps(), m_c01 = _mm_setzero_ps();
  __m128 m_top = _mm_setzero_ps(), m_bottom = _mm_setzero_ps();  // c10 - c00, c11 - c01
};
