#pragma once
// The four-lane stage of the span forms: the steps of the standard pipeline
// after its scissor and depth tests (fog, alpha test with AFAIL, destination
// read, destination alpha test, blending, FBA, frame mask, kept alpha,
// stores) for a group of four pixels of one row of a PSMCT32 frame with a
// PSMZ24 depth buffer, at once. Colours are held four to a register and
// widened to 16-bit lanes for the arithmetic, two pixels per register.
//
// Lane for lane it leaves exactly the frame and depth words that the one-pixel
// pipeline leaves. Only the order of memory accesses differs: every
// destination read of the group comes before its first store. The callers
// use it only for draws whose frame, depth and texture blocks do not overlap
// (fastPathAllowed), where a group's four pixels have distinct words and no
// store of the group can change a value read for it.

#include <emmintrin.h>

#include <cstdint>

#include "gs/raster/gs_span.h"

// All ones in the 32-bit lanes of a four-bit lane set (bit i: lane i).
inline __m128i gsLaneSetMask(uint32_t lanes) {
  const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
  return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int32_t(lanes)), bits), bits);
}
inline uint32_t gsLaneSetOf(__m128i mask) { return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(mask))); }

// Two pixel pairs of a group in adjacent words (PSMCT32 and PSMZ32 keep each
// even-odd pair of a row together): one 64-bit access per pair.
inline bool gsLanesInPairs(const uint32_t* address) {
  return address[1] == address[0] + 4 && address[3] == address[2] + 4;
}
inline __m128i gsLoadLanePairs(const uint8_t* vram, const uint32_t* address) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vram + address[0]));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(vram + address[2])));
}
inline void gsStoreLanePairs(uint8_t* vram, const uint32_t* address, __m128i words) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(vram + address[0]), words);
  _mm_storeh_pd(reinterpret_cast<double*>(vram + address[2]), _mm_castsi128_pd(words));
}

// Calls f(lane) for each lane of a lane set, lowest first.
template <class F>
inline void gsForEachLane(uint32_t lanes, F&& f) {
  for (uint32_t m = lanes; m; m &= m - 1) f(uint32_t(__builtin_ctz(m)));
}

// The lane's words of a lane set, the others 0.
inline __m128i gsLoadLanes(const uint8_t* vram, const uint32_t* address, uint32_t lanes) {
  if (lanes == 0xF && gsLanesInPairs(address)) return gsLoadLanePairs(vram, address);
  uint32_t word[4] = {0, 0, 0, 0};
  gsForEachLane(lanes, [&](uint32_t l) { word[l] = vramLoad32(vram, address[l]); });
  return _mm_setr_epi32(int32_t(word[0]), int32_t(word[1]), int32_t(word[2]), int32_t(word[3]));
}

// The words of a lane set: in pairs when all four lanes are written and sit
// in pairs, else one by one, lowest lane first.
inline void gsStoreLanes(uint8_t* vram, const uint32_t* address, uint32_t lanes, __m128i words) {
  if (lanes == 0xF && gsLanesInPairs(address)) {
    gsStoreLanePairs(vram, address, words);
    return;
  }
  alignas(16) uint32_t word[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(word), words);
  gsForEachLane(lanes, [&](uint32_t l) { vramStore32(vram, address[l], word[l]); });
}

// (A - B) x C >> 7 in 16-bit lanes, the arithmetic shift of the exact
// product: A - B (within +-255) times 64 and C (0..255) times 8 fit 16
// signed bits, and the high half of their product is the exact product over
// 128, rounded down (within +-508).
inline __m128i gsBlendProduct(__m128i difference, __m128i factor) {
  return _mm_mulhi_epi16(_mm_slli_epi16(difference, 6), _mm_slli_epi16(factor, 3));
}

// The blend of two pixels in 16-bit lanes: D + ((A - B) x C >> 7), the
// limit to 0..255 left to the caller's pack.
inline __m128i gsBlendPair(const GsSpanContext& c, __m128i cs, __m128i cd, __m128i factor) {
  const auto operand = [&](__m128i csMask, __m128i cdMask) {
    return _mm_or_si128(_mm_and_si128(cs, csMask), _mm_and_si128(cd, cdMask));
  };
  const __m128i a = operand(c.blendACsMask2, c.blendACdMask2);
  const __m128i b = operand(c.blendBCsMask2, c.blendBCdMask2);
  const __m128i d = operand(c.blendDCsMask2, c.blendDCdMask2);
  return _mm_add_epi16(gsBlendProduct(_mm_sub_epi16(a, b), factor), d);
}

// The blend factor C of two pairs of pixels in 16-bit lanes: As, Ad or FIX.
struct GsBlendFactors {
  __m128i low, high;
  GsBlendFactors(const GsPixelConstants& k, __m128i csLow, __m128i csHigh, __m128i cdLow, __m128i cdHigh) {
    if (k.blendC == 0) {
      low = gsAlphaPair(csLow);
      high = gsAlphaPair(csHigh);
    } else if (k.blendC == 1) {
      low = gsAlphaPair(cdLow);
      high = gsAlphaPair(cdHigh);
    } else {
      low = high = _mm_set1_epi16(int16_t(k.blendFix));
    }
  }
};

// The depths of a lane set: bits 0-23 of z, the top byte of each word kept.
// storedDepth, when not null, holds the words as read for the depth test:
// with all four lanes in pairs they go back with the new depths in two stores.
inline void gsStoreDepthLanes(uint8_t* vram, const uint32_t* zAddress, uint32_t lanes, __m128i z,
                              const __m128i* storedDepth) {
  if (!lanes) return;
  if (lanes == 0xF && storedDepth && gsLanesInPairs(zAddress)) {
    gsStoreLanePairs(vram, zAddress, _mm_or_si128(_mm_and_si128(*storedDepth, _mm_set1_epi32(int32_t(0xFF00'0000u))), z));
    return;
  }
  alignas(16) uint32_t depth[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(depth), z);
  gsForEachLane(lanes, [&](uint32_t l) { storeDepth24(vram, zAddress[l], depth[l]); });
}

// Finishes lanes (covered and past the depth test) of a group: colours
// RGBA8, fog values 0..255 (read only with fog on), depths already limited
// to 24 bits, and each lane's frame and depth byte address. storedDepth,
// when not null, holds the depth words of the lanes as read for the depth
// test, so that their top bytes can go back with a whole-group store.
__attribute__((always_inline)) inline void finishFourLanes(uint8_t* vram, const GsSpanContext& c, uint32_t lanes, __m128i colours, __m128i fog,
                            __m128i z, const uint32_t* frameAddress, const uint32_t* zAddress,
                            const __m128i* storedDepth = nullptr) {
  const GsPixelConstants k = c.pixel;
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF00'0000u));
  __m128i source = colours;

  // Fog: each product fits 16 bits unsigned; alpha stays.
  if (k.fogEnable) {
    const __m128i rgbLanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i f16 = _mm_packs_epi32(_mm_and_si128(fog, _mm_set1_epi32(0xFF)), zero);
    const __m128i fPairs = _mm_unpacklo_epi16(f16, f16);  // f0 f0 f1 f1 f2 f2 f3 f3
    const __m128i k255 = _mm_set1_epi16(255);
    const auto fogged = [&](__m128i channels, __m128i f) {
      const __m128i v = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(k255, f), c.fogColorX2), 8),
                                      _mm_srli_epi16(_mm_mullo_epi16(channels, f), 8));
      return _mm_or_si128(_mm_and_si128(v, rgbLanes), _mm_andnot_si128(rgbLanes, channels));
    };
    const __m128i low = fogged(_mm_unpacklo_epi8(colours, zero), _mm_unpacklo_epi32(fPairs, fPairs));
    const __m128i high = fogged(_mm_unpackhi_epi8(colours, zero), _mm_unpackhi_epi32(fPairs, fPairs));
    source = _mm_packus_epi16(low, high);
  }

  // Alpha test (8-bit values: the signed comparisons are the unsigned ones).
  const __m128i as = _mm_srli_epi32(colours, 24);
  uint32_t pass;
  switch (k.alphaTestMethod) {
    case 0: pass = 0; break;
    case 1: pass = 0xF; break;
    case 2: pass = gsLaneSetOf(_mm_cmplt_epi32(as, c.alphaRefX4)); break;
    case 3: pass = ~gsLaneSetOf(_mm_cmpgt_epi32(as, c.alphaRefX4)) & 0xF; break;
    case 4: pass = gsLaneSetOf(_mm_cmpeq_epi32(as, c.alphaRefX4)); break;
    case 5: pass = ~gsLaneSetOf(_mm_cmplt_epi32(as, c.alphaRefX4)) & 0xF; break;
    case 6: pass = gsLaneSetOf(_mm_cmpgt_epi32(as, c.alphaRefX4)); break;
    default: pass = ~gsLaneSetOf(_mm_cmpeq_epi32(as, c.alphaRefX4)) & 0xF; break;
  }

  // Write sets: colour, alpha and depth; the AFAIL outcome adds the failing lanes.
  const uint32_t passed = lanes & pass;
  const uint32_t frameLanes = k.failWritesFrame ? lanes : passed;
  const uint32_t alphaLanes = k.failWritesFrameAlpha ? lanes : passed;
  const uint32_t depthLanes = k.failWritesZ ? lanes : passed;
  uint32_t written = frameLanes | alphaLanes | depthLanes;
  if (!written) return;
  uint32_t wordLanes = frameLanes | alphaLanes;
  const uint32_t keepAlphaLanes = frameLanes & ~alphaLanes;  // an RGB_ONLY failure

  // Destination reads, all before any store.
  const uint32_t readLanes = k.destAlphaTest ? written : k.needsDestination ? wordLanes : keepAlphaLanes & wordLanes;
  const __m128i destination = readLanes ? gsLoadLanes(vram, frameAddress, readLanes) : zero;
  if (k.destAlphaTest) {
    const uint32_t set = gsLaneSetOf(destination);  // bit 31 of each word
    written &= k.datm ? set : ~set;
  }
  wordLanes &= written;
  const uint32_t zLanes = k.writesZ ? depthLanes & written : 0;

  if (wordLanes) {
    __m128i word = source;
    if (k.alphaBlend) {
      const __m128i csLow = _mm_unpacklo_epi8(source, zero), csHigh = _mm_unpackhi_epi8(source, zero);
      const __m128i cdLow = _mm_unpacklo_epi8(destination, zero), cdHigh = _mm_unpackhi_epi8(destination, zero);
      const GsBlendFactors factor(k, csLow, csHigh, cdLow, cdHigh);
      const __m128i blended = _mm_packus_epi16(gsBlendPair(c, csLow, cdLow, factor.low),
                                               gsBlendPair(c, csHigh, cdHigh, factor.high));
      // With PABE only sources of alpha 128 and up blend; alpha itself never does.
      const __m128i blends =
          k.pabe ? _mm_andnot_si128(alphaBytes, _mm_cmpgt_epi32(as, _mm_set1_epi32(127))) : _mm_set1_epi32(0xFF'FFFF);
      word = _mm_or_si128(_mm_and_si128(blended, blends), _mm_andnot_si128(blends, source));
    }
    if (k.fba) word = _mm_or_si128(word, _mm_and_si128(gsLaneSetMask(alphaLanes), _mm_set1_epi32(int32_t(0x8000'0000u))));
    if (k.hasFrameMask)
      word = _mm_or_si128(_mm_and_si128(destination, c.frameMaskX4), _mm_andnot_si128(c.frameMaskX4, word));
    if (keepAlphaLanes & wordLanes) {
      const __m128i keep = _mm_and_si128(gsLaneSetMask(keepAlphaLanes), alphaBytes);
      word = _mm_or_si128(_mm_and_si128(destination, keep), _mm_andnot_si128(keep, word));
    }
    gsStoreLanes(vram, frameAddress, wordLanes, word);
  }

  gsStoreDepthLanes(vram, zAddress, zLanes, z, storedDepth);
}

// Whether a state's pipeline after the depth test is the blend alone (no
// fog, alpha test, DATE, PABE, FBA or frame mask), which finishFourLanesBlend
// finishes with less than the whole stage.
inline bool gsFourLanesBlendOnly(const GsPixelConstants& k) {
  return k.alphaBlend && !k.fogEnable && k.alphaTestMethod == 1 && !k.destAlphaTest && !k.pabe && !k.fba &&
         !k.hasFrameMask;
}

// finishFourLanes for the states of gsFourLanesBlendOnly: every lane of the
// set is written, its colour the blend of its RGB with the source alpha.
// Standard: ALPHA selects A = Cs, B = Cd and D = Cd (the usual translucency,
// Cd + (Cs - Cd) x C), so the operands need no masks.
template <bool Standard>
__attribute__((always_inline)) inline void finishFourLanesBlend(uint8_t* vram, const GsSpanContext& c, uint32_t lanes,
                                                                __m128i colours, __m128i z,
                                                                const uint32_t* frameAddress,
                                                                const uint32_t* zAddress,
                                                                const __m128i* storedDepth = nullptr) {
  const GsPixelConstants& k = c.pixel;
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF00'0000u));
  const __m128i destination = gsLoadLanes(vram, frameAddress, lanes);
  const __m128i csLow = _mm_unpacklo_epi8(colours, zero), csHigh = _mm_unpackhi_epi8(colours, zero);
  const __m128i cdLow = _mm_unpacklo_epi8(destination, zero), cdHigh = _mm_unpackhi_epi8(destination, zero);
  const GsBlendFactors factor(k, csLow, csHigh, cdLow, cdHigh);
  __m128i low, high;
  if constexpr (Standard) {
    // The alpha lanes come out as anything: the source alpha replaces them.
    low = _mm_add_epi16(gsBlendProduct(_mm_sub_epi16(csLow, cdLow), factor.low), cdLow);
    high = _mm_add_epi16(gsBlendProduct(_mm_sub_epi16(csHigh, cdHigh), factor.high), cdHigh);
  } else {
    low = gsBlendPair(c, csLow, cdLow, factor.low);
    high = gsBlendPair(c, csHigh, cdHigh, factor.high);
  }
  const __m128i word =
      _mm_or_si128(_mm_andnot_si128(alphaBytes, _mm_packus_epi16(low, high)), _mm_and_si128(colours, alphaBytes));
  gsStoreLanes(vram, frameAddress, lanes, word);

  if (k.writesZ) gsStoreDepthLanes(vram, zAddress, lanes, z, storedDepth);
}
