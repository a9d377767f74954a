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

// The texture function on RGBA8 texels, two pixels per register in 16-bit
// lanes (applyTextureFunctionVector's products, masks, sum and limit), or as
// a byte mask and a constant when it passes channels through or replaces them.
struct FourPixelTextureFunction {
  bool byMask;
  __m128i keep, constant;
  GsTfxLanes lanes;
  GsTfxLanes::Colour colour;
  GS_FOUR_PIXELS explicit FourPixelTextureFunction(const SpriteCall& c)
      : byMask(c.tfxByMask), keep(_mm_set1_epi32(int32_t(c.tfxKeep))), constant(_mm_set1_epi32(int32_t(c.tfxConstant))),
        lanes(c.tfx), colour(lanes.colour(_mm_unpacklo_epi8(_mm_set1_epi32(int32_t(c.colour)), _mm_setzero_si128()))) {}
  // Four texels: pixels 0-1 and 2-3 in 16-bit lanes.
  GS_FOUR_PIXELS __m128i operator()(__m128i low, __m128i high) const {
    return byMask ? _mm_or_si128(_mm_and_si128(_mm_packus_epi16(low, high), keep), constant)
                  : _mm_packus_epi16(lanes.pair(low, colour), lanes.pair(high, colour));
  }
};

// Bilinear: the horizontal step of columns first..end - 1 (one chunk) for the
// row's pair of texel rows, kept while the rows map onto the same pair. When
// the pair moved down by one texel row since the chunk's steps were made,
// the top row's values are the bottom row's of the pair before: only the new
// bottom row is read.
template <Fetch F>
GS_FOUR_PIXELS void horizontalSteps(SpriteCall& c, const SpriteRow& r, uint32_t chunk, uint32_t first,
                                    uint32_t end) {
  uint32_t& stepRows = c.chunkStepRows[chunk];
  if (stepRows == c.rows) return;
  const GsTexSource t = c.t;
  const uint8_t* const vram = c.vram;
  const uint16_t* const slice = c.slice;
  const uint32_t page0 = r.page0, page1 = r.page1, index0 = r.index0, index1 = r.index1;
  const bool shift = c.rowsMovedDown && stepRows + 1 == c.rows;
  uint32_t cachedGroup = 0;  // groups count from 1
  GsBilinearQuad quad;
  __m128 bottom01 = _mm_setzero_ps(), bottomDifference = _mm_setzero_ps();
  for (uint32_t col = first; col < end; ++col) {
    const bool newGroup = c.colGroup[col] != cachedGroup;
    cachedGroup = c.colGroup[col];
    if (shift) {
      if (newGroup) {
        bottom01 = texelChannels(
            readTexel<F>(t, vram, texelUnit<F>(slice, page1, index1, c.colPage0[col], c.colIndex0[col])));
        bottomDifference = _mm_sub_ps(
            texelChannels(readTexel<F>(t, vram, texelUnit<F>(slice, page1, index1, c.colPage1[col], c.colIndex1[col]))),
            bottom01);
      }
      const __m128 top = c.colBottom[col];
      const __m128 bottom = GsBilinearQuad::bottomRow(bottom01, bottomDifference, _mm_set1_ps(c.colFraction[col]));
      c.colTop[col] = top;
      c.colBottom[col] = bottom;
      c.colSpan[col] = _mm_sub_ps(bottom, top);
      continue;
    }
    if (newGroup) {
      const uint32_t unit00 = texelUnit<F>(slice, page0, index0, c.colPage0[col], c.colIndex0[col]);
      const uint32_t unit10 = texelUnit<F>(slice, page0, index0, c.colPage1[col], c.colIndex1[col]);
      const uint32_t unit01 = texelUnit<F>(slice, page1, index1, c.colPage0[col], c.colIndex0[col]);
      const uint32_t unit11 = texelUnit<F>(slice, page1, index1, c.colPage1[col], c.colIndex1[col]);
      quad = GsBilinearQuad(
          texelChannels(readTexel<F>(t, vram, unit00)), texelChannels(readTexel<F>(t, vram, unit10)),
          texelChannels(readTexel<F>(t, vram, unit01)), texelChannels(readTexel<F>(t, vram, unit11)));
    }
    quad.horizontal(_mm_set1_ps(c.colFraction[col]), c.colTop[col], c.colBottom[col], c.colSpan[col]);
  }
  stepRows = c.rows;
}

// The colours of one chunk of a row's columns (texels, filter, texture
// function) in c.rowColours; nearest keeps them for the rows after it that
// map onto the same texel row. Entries past the last column are computed
// from zeroed steps (bilinear) or are 0, and never stored.
template <Fetch F>
GS_FOUR_PIXELS void chunkColours(SpriteCall& c, const SpriteRow& r, const FourPixelTextureFunction& textured,
                                  uint32_t chunk) {
  const __m128i zero = _mm_setzero_si128();
  const uint32_t first = chunk * SpriteCall::kChunkColumns;
  const uint32_t end = c.columns - first < SpriteCall::kChunkColumns ? c.columns : first + SpriteCall::kChunkColumns;
  uint32_t* const out = c.rowColours;
  if (c.linear) {
    horizontalSteps<F>(c, r, chunk, first, end);
    const __m256 fy = _mm256_set1_ps(r.fraction);
    for (uint32_t col = first; col < end; col += 4) {
      const __m256i channels =
          _mm256_permute4x64_epi64(_mm256_packs_epi32(verticalPair(c, col, fy), verticalPair(c, col + 2, fy)), 0xD8);
      _mm_store_si128(reinterpret_cast<__m128i*>(out + col),
                      textured(_mm256_castsi256_si128(channels), _mm256_extracti128_si256(channels, 1)));
    }
    return;
  }
  const uint32_t page0 = r.page0, index0 = r.index0;
  if (c.chunkPage[chunk] == page0 && c.chunkIndex[chunk] == index0) return;
  const GsTexSource t = c.t;
  const uint8_t* const vram = c.vram;
  const uint16_t* const slice = c.slice;
  uint32_t group = 0, texel = 0;  // groups count from 1
  for (uint32_t col = first; col < end; ++col) {
    if (c.colGroup[col] != group) {
      group = c.colGroup[col];
      texel = readTexel<F>(t, vram, texelUnit<F>(slice, page0, index0, c.colPage0[col], c.colIndex0[col]));
    }
    out[col] = texel;
  }
  if (end == c.columns)
    for (uint32_t col = end; col < end + 4; ++col) out[col] = 0;
  for (uint32_t col = first; col < end; col += 4) {
    __m128i* const at = reinterpret_cast<__m128i*>(out + col);
    const __m128i v = _mm_load_si128(at);
    _mm_store_si128(at, textured(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
  }
  c.chunkPage[chunk] = page0;
  c.chunkIndex[chunk] = index0;
}

// The four-pixel form (processors with AVX2): the depth test of a group of
// four pixels at once; before the first group of a chunk of columns with a
// pixel past it, the colours of the chunk (chunkColours), so that a group
// reads its four colours in one load (a chunk whose pixels are all hidden
// reads no texel).
// The four colours and depths are stored in pairs; other pipelines finish in
// the four-lane stage. The depth and frame lines of the row 32 pixels ahead
// are asked for as the walk goes.
template <Fetch F, Finish P>
GS_FOUR_PIXELS void fourPixelRow(SpriteCall& c, const SpriteRow& r) {
  // Everything read per pixel in locals: the stores go through byte pointers,
  // after which fields reached through c and r would be loaded again.
  const GsPixelConstants& k = c.k;
  uint8_t* const vram = c.vram;
  const uint32_t z = c.z, zTest = c.zTest, columns = c.columns, x0 = c.x0;
  const uint32_t zPageRow = r.zPageRow, framePageRow = r.framePageRow;
  const uint16_t* const zRow = r.zRow;
  const uint16_t* const frameRow = r.frameRow;
  const bool plain = k.plainStore, writesZ = k.writesZ;
  const __m128i zero = _mm_setzero_si128();
  const __m128i zLanes = _mm_set1_epi32(int32_t(z));
  const __m128i depthMask = _mm_set1_epi32(0xFF'FFFF);
  const __m128i depthKeep = _mm_set1_epi32(int32_t(0xFF00'0000u));
  const __m128i fogLanes = _mm_set1_epi32(int32_t(c.fog));
  alignas(16) uint32_t zAddress[4], frameAddress[4];
  uint64_t readyChunks = 0;
  const FourPixelTextureFunction textured(c);
  static_assert(SpriteCall::kChunks <= 64);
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
    const uint32_t chunk = i / SpriteCall::kChunkColumns;
    if (!(readyChunks >> chunk & 1)) {
      chunkColours<F>(c, r, textured, chunk);
      readyChunks |= uint64_t(1) << chunk;
    }
    const __m128i coloursVector = _mm_load_si128(reinterpret_cast<const __m128i*>(c.rowColours + i));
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
