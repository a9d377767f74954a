// The four-pixel form of the sprite fast paths (see gs_sprite_fast.h),
// compiled for AVX2 and chosen at run time: the one-pixel form in
// gs_sprite_renderer_fast.cpp stays for processors without it.

#include <immintrin.h>

#include "gs/raster/gs_four_lanes.h"
#include "gs/raster/gs_sprite_fast.h"

namespace gs_sprite_fast {

// A texel in four float channels (SSE4.1 widening).
GS_FOUR_PIXELS inline __m128 texelChannels(uint32_t texel) {
  return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int32_t(texel))));
}

// The vertical bilinear step of two pixels (columns col and col + 1) in one
// register, as GsBilinearQuad::vertical and floatToChannelVector do it.
GS_FOUR_PIXELS inline __m256i verticalPair(const SpriteCall& c, uint32_t col, __m256 fy) {
  const __m256 top = _mm256_loadu_ps(reinterpret_cast<const float*>(&c.colTop[col]));
  const __m256 span = _mm256_loadu_ps(reinterpret_cast<const float*>(&c.colSpan[col]));
  const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(span, fy), top), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

// The four-pixel form (processors with AVX2): the depth test of a group of
// four pixels at once, then the texels of the passing lanes, lowest first;
// bilinear filtering keeps each column's horizontal step while the rows map
// onto the same two texel rows, and the vertical step runs on the four
// pixels at once. The texture function works on the four results in 16-bit
// lanes, two pixels per register (or as a byte mask and a constant, when it
// passes channels through or replaces them), and the four colours and depths
// are stored in pairs; other pipelines finish lane by lane. The depth and
// frame lines of the row 32 pixels ahead are asked for as the walk goes.
template <Fetch F, Finish P>
GS_FOUR_PIXELS void fourPixelRow(SpriteCall& c, const SpriteRow& r) {
  // Everything read per pixel in locals: the stores go through byte pointers,
  // after which fields reached through c and r would be loaded again.
  const GsPixelConstants& k = c.k;
  const GsTexSource t = c.t;
  uint8_t* const vram = c.vram;
  const uint16_t* const slice = c.slice;
  const uint32_t z = c.z, zTest = c.zTest, columns = c.columns, x0 = c.x0, rows = c.rows;
  const uint32_t page0 = r.page0, page1 = r.page1, index0 = r.index0, index1 = r.index1;
  const uint32_t zPageRow = r.zPageRow, framePageRow = r.framePageRow;
  const uint16_t* const zRow = r.zRow;
  const uint16_t* const frameRow = r.frameRow;
  const bool linear = c.linear, plain = k.plainStore, writesZ = k.writesZ;
  const bool byMask = c.tfxByMask;
  const __m128i zero = _mm_setzero_si128();
  const __m128i zLanes = _mm_set1_epi32(int32_t(z));
  const __m128i depthMask = _mm_set1_epi32(0xFF'FFFF);
  const __m128i depthKeep = _mm_set1_epi32(int32_t(0xFF00'0000u));
  const __m128i rowsLanes = _mm_set1_epi32(int32_t(rows));
  const __m128i tfxKeep = _mm_set1_epi32(int32_t(c.tfxKeep)), tfxConstant = _mm_set1_epi32(int32_t(c.tfxConstant));
  // The texture-function masks with lanes 0-3 copied to 4-7, the colour in
  // both halves, and its constant terms.
  const __m128i modulate = _mm_unpacklo_epi64(c.tfx.modulate, c.tfx.modulate);
  const __m128i texelMask = _mm_unpacklo_epi64(c.tfx.texel, c.tfx.texel);
  const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(c.colour)), zero);
  const __m128i vertexAlpha = _mm_and_si128(colour, _mm_unpacklo_epi64(c.tfx.vertexAlpha, c.tfx.vertexAlpha));
  const __m128i highlight = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(colour, 0xFF), 0xFF),
                                          _mm_unpacklo_epi64(c.tfx.highlight, c.tfx.highlight));
  auto textureFunction = [&](__m128i t) {
    const __m128i p = _mm_srli_epi16(_mm_mullo_epi16(t, colour), 7);
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, modulate), _mm_and_si128(t, texelMask)), vertexAlpha);
    return _mm_add_epi16(v, highlight);
  };
  const __m256 fy2 = _mm256_set1_ps(r.fraction);
  uint32_t cachedGroup = 0, cachedBottomGroup = 0;  // groups count from 1
  const bool movedDown = linear && c.rowsMovedDown;
  __m128 bottom01 = _mm_setzero_ps(), bottomDifference = _mm_setzero_ps();
  GsBilinearQuad quad;
  alignas(16) uint32_t zAddress[4], frameAddress[4];
  const __m128i fogLanes = _mm_set1_epi32(int32_t(c.fog));
  // Nearest: the row's colours are worked out whole, once the row's first
  // group has a pixel past the depth test (a hidden row reads no texel), and
  // kept for the rows after it that map onto the same texel row.
  bool rowColoursReady = linear;
  const auto nearestRowColours = [&] {
    rowColoursReady = true;
    if (c.rowColoursValid && c.rowColoursPage == page0 && c.rowColoursIndex == index0) return;
    uint32_t* const out = c.rowColours;
    uint32_t group = 0, texel = 0;  // groups count from 1
    for (uint32_t col = 0; col < columns; ++col) {
      if (c.colGroup[col] != group) {
        group = c.colGroup[col];
        texel = readTexel<F>(t, vram, texelUnit<F>(slice, page0, index0, c.colPage0[col], c.colIndex0[col]));
      }
      out[col] = texel;
    }
    for (uint32_t col = columns; col < columns + 4; ++col) out[col] = 0;
    for (uint32_t col = 0; col < columns; col += 4) {
      __m128i* const at = reinterpret_cast<__m128i*>(out + col);
      const __m128i v = _mm_load_si128(at);
      _mm_store_si128(at, byMask ? _mm_or_si128(_mm_and_si128(v, tfxKeep), tfxConstant)
                                 : _mm_packus_epi16(textureFunction(_mm_unpacklo_epi8(v, zero)),
                                                    textureFunction(_mm_unpackhi_epi8(v, zero))));
    }
    c.rowColoursValid = true;
    c.rowColoursPage = page0;
    c.rowColoursIndex = index0;
  };
  for (uint32_t i = 0; i < columns; i += 4) {
    const uint32_t x = x0 + i;
    if ((x & 7) < 4) {
      _mm_prefetch(reinterpret_cast<const char*>(vram + spanAddress(zRow, zPageRow, 0, x + 32, 0)), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(vram + spanAddress(frameRow, framePageRow, 0, x + 32, 0)),
                   _MM_HINT_T0);
    }
    const uint32_t liveCount = columns - i < 4 ? columns - i : 4;
    const uint32_t live = (1u << liveCount) - 1;
    spanAddresses4(zAddress, zRow, zPageRow, x);
    const bool zPairs = liveCount == 4 && gsLanesInPairs(zAddress);
    uint32_t pass = live;
    __m128i words = zero;  // the depth words of the live lanes
    if (zTest != 1) {
      // Built in a register: a vector load of four separate stores would wait for them.
      if (zPairs) {
        words = gsLoadLanePairs(vram, zAddress);
      } else if (liveCount == 4) {
        words = _mm_setr_epi32(int32_t(vramLoad32(vram, zAddress[0])), int32_t(vramLoad32(vram, zAddress[1])),
                               int32_t(vramLoad32(vram, zAddress[2])), int32_t(vramLoad32(vram, zAddress[3])));
      } else {
        uint32_t depth[4] = {};
        for (uint32_t l = 0; l < liveCount; ++l) depth[l] = vramLoad32(vram, zAddress[l]);
        words = _mm_setr_epi32(int32_t(depth[0]), int32_t(depth[1]), int32_t(depth[2]), int32_t(depth[3]));
      }
      const __m128i stored = _mm_and_si128(words, depthMask);
      // Both sides are below 2^24: signed comparisons are exact.
      const __m128i passing = zTest == 2 ? _mm_andnot_si128(_mm_cmpgt_epi32(stored, zLanes), _mm_set1_epi32(-1))
                              : zTest == 3 ? _mm_cmpgt_epi32(zLanes, stored)
                                           : zero;
      pass &= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(passing)));
      if (!pass) continue;
    }
    spanAddresses4(frameAddress, frameRow, framePageRow, x);
    if (!rowColoursReady) nearestRowColours();
    // Bilinear: only the columns whose horizontal step belongs to other texel
    // rows fetch texels; lanes past the last column or hidden compute what
    // their table entries hold and are not stored.
    uint32_t fetch = 0;
    if (linear) {
      const __m128i current =
          _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.colRows[i])), rowsLanes);
      fetch = pass & ~uint32_t(_mm_movemask_ps(_mm_castsi128_ps(current)));
    }
    for (uint32_t lanes = fetch; lanes; lanes &= lanes - 1) {
      const uint32_t l = uint32_t(__builtin_ctz(lanes)), col = i + l;
      if (movedDown && c.colRows[col] == rows - 1) {
        // The top row's values are the bottom row's of the pair before: only
        // the new bottom row's two texels are read.
        if (c.colGroup[col] != cachedBottomGroup) {
          cachedBottomGroup = c.colGroup[col];
          bottom01 = texelChannels(
              readTexel<F>(t, vram, texelUnit<F>(slice, page1, index1, c.colPage0[col], c.colIndex0[col])));
          bottomDifference = _mm_sub_ps(
              texelChannels(
                  readTexel<F>(t, vram, texelUnit<F>(slice, page1, index1, c.colPage1[col], c.colIndex1[col]))),
              bottom01);
        }
        const __m128 top = c.colBottom[col];
        const __m128 bottom = GsBilinearQuad::bottomRow(bottom01, bottomDifference, _mm_set1_ps(c.colFraction[col]));
        c.colTop[col] = top;
        c.colBottom[col] = bottom;
        c.colSpan[col] = _mm_sub_ps(bottom, top);
        c.colRows[col] = rows;
        continue;
      }
      if (c.colGroup[col] != cachedGroup) {
        cachedGroup = c.colGroup[col];
        const uint32_t unit00 = texelUnit<F>(slice, page0, index0, c.colPage0[col], c.colIndex0[col]);
        const uint32_t unit10 = texelUnit<F>(slice, page0, index0, c.colPage1[col], c.colIndex1[col]);
        const uint32_t unit01 = texelUnit<F>(slice, page1, index1, c.colPage0[col], c.colIndex0[col]);
        const uint32_t unit11 = texelUnit<F>(slice, page1, index1, c.colPage1[col], c.colIndex1[col]);
        quad = GsBilinearQuad(texelChannels(readTexel<F>(t, vram, unit00)),
                              texelChannels(readTexel<F>(t, vram, unit10)),
                              texelChannels(readTexel<F>(t, vram, unit01)),
                              texelChannels(readTexel<F>(t, vram, unit11)));
      }
      quad.horizontal(_mm_set1_ps(c.colFraction[col]), c.colTop[col], c.colBottom[col], c.colSpan[col]);
      c.colRows[col] = rows;
    }
    __m128i coloursVector;  // the four colours as RGBA8 words
    if (linear) {
      const __m256i channels =
          _mm256_permute4x64_epi64(_mm256_packs_epi32(verticalPair(c, i, fy2), verticalPair(c, i + 2, fy2)), 0xD8);
      const __m128i low = _mm256_castsi256_si128(channels), high = _mm256_extracti128_si256(channels, 1);
      coloursVector = byMask ? _mm_or_si128(_mm_and_si128(_mm_packus_epi16(low, high), tfxKeep), tfxConstant)
                             : _mm_packus_epi16(textureFunction(low), textureFunction(high));
    } else {
      coloursVector = _mm_load_si128(reinterpret_cast<const __m128i*>(c.rowColours + i));
    }
    if constexpr (P != Finish::Pipeline) {
      finishFourLanesBlend<P == Finish::StandardBlend>(vram, c.ctx, pass, coloursVector, zLanes, frameAddress,
                                                       zAddress, zTest != 1 ? &words : nullptr);
    } else if (plain) {
      gsStoreLanes(vram, frameAddress, pass, coloursVector);
      if (!writesZ) continue;
      if (zTest != 1) {
        // The depth words were read for the test: the top byte goes back as read.
        gsStoreLanes(vram, zAddress, pass, _mm_or_si128(_mm_and_si128(words, depthKeep), zLanes));
      } else {
        for (uint32_t lanes = pass; lanes; lanes &= lanes - 1) storeDepth24(vram, zAddress[__builtin_ctz(lanes)], z);
      }
    } else {
      finishFourLanes(vram, c.ctx, pass, coloursVector, fogLanes, zLanes, frameAddress, zAddress,
                      zTest != 1 ? &words : nullptr);
    }
  }
}

bool fourPixelFormAvailable() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

#define GS_FOUR_PIXEL_ROWS(fetch)                                                              \
  template GS_FOUR_PIXELS void fourPixelRow<fetch, Finish::Pipeline>(SpriteCall&, const SpriteRow&); \
  template GS_FOUR_PIXELS void fourPixelRow<fetch, Finish::Blend>(SpriteCall&, const SpriteRow&);    \
  template GS_FOUR_PIXELS void fourPixelRow<fetch, Finish::StandardBlend>(SpriteCall&, const SpriteRow&);
GS_FOUR_PIXEL_ROWS(Fetch::CT32)
GS_FOUR_PIXEL_ROWS(Fetch::CT16)
GS_FOUR_PIXEL_ROWS(Fetch::T8)
GS_FOUR_PIXEL_ROWS(Fetch::T4)
#undef GS_FOUR_PIXEL_ROWS

}  // namespace gs_sprite_fast
