// The sprite fast paths (renderSpriteFastCT32, CT16, T8, T4) and
// the flat fill (renderSpriteFlatSimd). They leave GS memory exactly as
// renderSpriteGeneric with the format's sampler and pixelPipelineCT32Z24;
// what changes is the order of work, which fastPathAllowed makes safe: the
// depth test comes first (a hidden pixel costs no texel in the one-pixel
// form; the four-pixel form reads none for 64 columns of a row that are all
// hidden), and a sprite's
// horizontal texel coordinates, wrapped columns and filter fractions are
// worked out once per call, its vertical ones once per row, since a sprite
// maps every row onto the same columns.

#include <immintrin.h>

#include <cstring>

#include "gs/gs.h"
#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_four_lanes.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_samplers.h"
#include "gs/raster/gs_span.h"
#include "gs/raster/gs_sprite_fast.h"
#include "gs/raster/gs_sprite_flat.h"
#include "gs/raster/gs_texel.h"

namespace {

using namespace gs_sprite_fast;


// The texel coordinate of the sampler's first step, from the sprite's texel
// position: UV in sixteenths (as the sprite walk quantises it), or STQ with a
// Q of 1 (1/q x s is s).
inline float texelSpace(bool fst, float t, float textureSize, uint32_t size) {
  if (fst) {
    int32_t u = gsFloatToInt32(t * 16.0f + 0.5f);
    u = u < 0 ? 0 : u > 0xFFFF ? 0xFFFF : u;
    return float(uint32_t(u) & 0xFFFF) * 0.0625f;
  }
  return (1.0f * (t / textureSize)) * float(size);
}

struct Axis {
  uint32_t first, second;  // wrapped texel coordinates (nearest uses first)
  float fraction;
};

inline Axis wrapAxis(float coordinate, bool linear, uint32_t mode, uint32_t size, uint32_t low, uint32_t high) {
  Axis a;
  if (!linear) {
    a.first = a.second = wrapTexelCoordinate(gsFloatToInt32(coordinate), mode, size, low, high);
    a.fraction = 0;
    return a;
  }
  const float shifted = coordinate - 0.5f;
  const int32_t c0 = gsFloorToInt32(shifted);
  a.fraction = shifted - float(c0);
  a.first = wrapTexelCoordinate(c0, mode, size, low, high);
  a.second = wrapTexelCoordinate(int32_t(uint32_t(c0) + 1u), mode, size, low, high);
  return a;
}


// The one-pixel form: each pixel fetched, filtered and finished before the next.
template <Fetch F>
void onePixelRow(const SpriteCall& c, const SpriteRow& r) {
  const GsPixelConstants& k = c.k;
  uint8_t* vram = c.vram;
  const uint32_t z = c.z, zTest = c.zTest;
  const __m128 fy = _mm_set1_ps(r.fraction);
  uint32_t cachedGroup = 0;  // groups count from 1
  uint32_t nearestTexel = 0;
  GsBilinearQuad quad;
  alignas(16) uint32_t zAddresses[4], frameAddresses[4];
  for (uint32_t i = 0; i < c.columns; ++i) {
    const uint32_t x = c.x0 + i;
    if ((i & 3) == 0) {
      spanAddresses4(zAddresses, r.zRow, r.zPageRow, x);
      spanAddresses4(frameAddresses, r.frameRow, r.framePageRow, x);
    }
    const uint32_t zAddress = zAddresses[i & 3];
    if (zTest != 1) {
      const uint32_t stored = vramLoad32(vram, zAddress) & 0xFF'FFFFu;
      if (zTest == 2 ? z < stored : zTest != 3 || z <= stored) continue;
    }
    const uint32_t frameAddress = frameAddresses[i & 3];
    if (c.colGroup[i] != cachedGroup) {
      cachedGroup = c.colGroup[i];
      const uint32_t unit00 = texelUnit<F>(c.slice, r.page0, r.index0, c.colPage0[i], c.colIndex0[i]);
      if (!c.linear) {
        nearestTexel = readTexel<F>(c.t, vram, unit00);
      } else {
        const uint32_t unit10 = texelUnit<F>(c.slice, r.page0, r.index0, c.colPage1[i], c.colIndex1[i]);
        const uint32_t unit01 = texelUnit<F>(c.slice, r.page1, r.index1, c.colPage0[i], c.colIndex0[i]);
        const uint32_t unit11 = texelUnit<F>(c.slice, r.page1, r.index1, c.colPage1[i], c.colIndex1[i]);
        quad = GsBilinearQuad(readTexel<F>(c.t, vram, unit00), readTexel<F>(c.t, vram, unit10),
                              readTexel<F>(c.t, vram, unit01), readTexel<F>(c.t, vram, unit11));
      }
    }
    const uint32_t texel = c.linear ? quad.blend(_mm_set1_ps(c.colFraction[i]), fy) : nearestTexel;
    const uint32_t rgba = applyTextureFunctionVector(c.tfx, texel, c.colour);
    if (k.plainStore) {
      vramStore32(vram, frameAddress, rgba);
      if (k.writesZ) storeDepth24(vram, zAddress, z);
    } else {
      finishStandardPixelSlow(c.s, k, frameAddress, zAddress, z, rgba, c.fog);
    }
  }
}


template <Fetch F>
void fastSprite(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  using L = Layout<F>;
  bandCount = gsNormalBandCount(bandCount);
  SpriteCall c;
  c.s = s;
  initSpanContext(c.ctx, *s);
  c.k = c.ctx.pixel;
  c.t = s->texSource;
  const GsTexSource& t = c.t;
  c.zTest = s->zTest;
  c.linear = t.linearFilter;
  const bool fst = s->spriteFst;
  const uint32_t pagesPerRow = L::halfWidth ? (t.tbw & 0x3FF'FFFF) / 2 : (t.tbw & 0x3FF'FFFF);
  c.slice = t.swizzleTable + (t.tbp % 32) * L::pageWidth * L::pageHeight;
  const uint32_t firstPage = t.tbp >> 5;
  c.tfx = loadTfxVector(s->tfx);
  c.colour = s->spriteColor;
  c.tfxByMask = tfxAsMask(s->tfx, c.colour, c.tfxKeep, c.tfxConstant);
  c.fog = s->spriteFog;
  c.z = s->spriteZ > 0xFF'FFFFu ? 0xFF'FFFFu : s->spriteZ;
  c.vram = s->vram;
  std::memset(c.chunkStepRows, 0, sizeof c.chunkStepRows);
  std::memset(c.chunkPage, 0xFF, sizeof c.chunkPage);
  // One pixel at a time without AVX2, and when asked for (experiments 61 and 80).
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  const bool four = fourPixelFormAvailable() && mode != 61 && mode != 80;
  const Finish finish = !gsFourLanesBlendOnly(c.k)                              ? Finish::Pipeline
                        : s->alphaA == 0 && s->alphaB == 1 && s->alphaD == 1 ? Finish::StandardBlend
                                                                               : Finish::Blend;

  c.x0 = uint32_t(s->spriteClipX0);
  const uint32_t x1 = uint32_t(s->spriteClipX1);
  c.columns = x1 - c.x0 + 1 <= kMaxColumns ? x1 - c.x0 + 1 : kMaxColumns;
  const float du = s->spriteU1 - s->spriteU0, dv = s->spriteV1 - s->spriteV0;
  uint32_t group = 0, previousFirst = ~0u, previousSecond = ~0u;
  for (uint32_t i = 0; i < c.columns; ++i) {
    const float tx = (float(int64_t(c.x0 + i) - s->spriteX) + 0.5f) / s->spriteWidth * du + s->spriteU0;
    const Axis a =
        wrapAxis(texelSpace(fst, tx, s->spriteTexWidth, t.width), c.linear, t.wms, t.width, t.minU, t.maxU);
    c.colPage0[i] = a.first / L::pageWidth;
    c.colIndex0[i] = uint16_t(a.first % L::pageWidth);
    c.colPage1[i] = a.second / L::pageWidth;
    c.colIndex1[i] = uint16_t(a.second % L::pageWidth);
    c.colFraction[i] = a.fraction;
    if (a.first != previousFirst || a.second != previousSecond) ++group;
    previousFirst = a.first;
    previousSecond = a.second;
    c.colGroup[i] = group;
  }

  uint32_t rows = 0, rowFirst = 0, rowSecond = 0;
  if (four && c.linear) {
    // Three more: the four-pixel form reads whole groups (lanes past the
    // last column are computed and not stored).
    const size_t entries = c.columns + 3 <= kMaxColumns ? c.columns + 3 : kMaxColumns;
    std::memset(static_cast<void*>(c.colTop), 0, entries * sizeof c.colTop[0]);
    std::memset(static_cast<void*>(c.colSpan), 0, entries * sizeof c.colSpan[0]);
    std::memset(static_cast<void*>(c.colBottom), 0, entries * sizeof c.colBottom[0]);
  }
  for (int64_t yy = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex); yy <= s->spriteClipY1;
       yy = gsBandNextRow(yy, bandShift, bandCount)) {
    const uint32_t y = uint32_t(yy);
    const float ty = (float(yy - s->spriteY) + 0.5f) / s->spriteHeight * dv + s->spriteV0;
    const Axis row = wrapAxis(texelSpace(fst, ty, s->spriteTexHeight, t.height), c.linear, t.wmt, t.height,
                              t.minV, t.maxV);
    if (four && c.linear && (rows == 0 || row.first != rowFirst || row.second != rowSecond)) {
      c.rowsMovedDown = rows != 0 && row.first == rowSecond;
      c.rows = ++rows;
      rowFirst = row.first;
      rowSecond = row.second;
    }
    SpriteRow r;
    r.page0 = firstPage + (row.first / L::pageHeight) * pagesPerRow;
    r.page1 = firstPage + (row.second / L::pageHeight) * pagesPerRow;
    r.index0 = (row.first % L::pageHeight) * L::pageWidth;
    r.index1 = (row.second % L::pageHeight) * L::pageWidth;
    r.fraction = row.fraction;
    r.framePageRow = (y >> 5) * c.ctx.frameWidth + c.ctx.framePageBase;
    r.zPageRow = (y >> 5) * c.ctx.zWidth + c.ctx.zPageBase;
    r.frameRow = c.ctx.frameSwizzleRow + (y & 31) * 64;
    r.zRow = c.ctx.zSwizzleRow + (y & 31) * 64;
    if (four) {
      if (finish == Finish::StandardBlend)
        fourPixelRow<F, Finish::StandardBlend>(c, r);
      else if (finish == Finish::Blend)
        fourPixelRow<F, Finish::Blend>(c, r);
      else
        fourPixelRow<F, Finish::Pipeline>(c, r);
    } else {
      if (!(y & 1) && int64_t(y) + 2 <= s->spriteClipY1) prefetchRowPair(c.vram, c.ctx, y + 2, c.x0, x1);
      onePixelRow<F>(c, r);
    }
  }
}

}  // namespace

void renderSpriteFastCT32(const GsPrimitiveSetup* s, uint32_t shift, uint32_t count, uint32_t index) {
  fastSprite<Fetch::CT32>(s, shift, count, index);
}
void renderSpriteFastCT16(const GsPrimitiveSetup* s, uint32_t shift, uint32_t count, uint32_t index) {
  fastSprite<Fetch::CT16>(s, shift, count, index);
}
void renderSpriteFastT8(const GsPrimitiveSetup* s, uint32_t shift, uint32_t count, uint32_t index) {
  fastSprite<Fetch::T8>(s, shift, count, index);
}
void renderSpriteFastT4(const GsPrimitiveSetup* s, uint32_t shift, uint32_t count, uint32_t index) {
  fastSprite<Fetch::T4>(s, shift, count, index);
}

// --- the flat fill ---------------------------------------------------------------------

namespace {

// Whole 8 x 8 blocks can be filled without a per-pixel test when nothing
// depends on the destination or the depth buffer.
bool classifyFlatFill(const GsPrimitiveSetup& s, const GsFlatSprite& flat) {
  if (s.frameIs16Bit || s.alphaBlend || s.frameMask || s.destAlphaTest || s.zTest != 1) return false;
  if (abExperimentMode.load(std::memory_order_relaxed) == 80) return false;
  // RGB_ONLY on a PSMCT32 frame keeps each pixel's own alpha.
  if (flat.readsDestination()) return false;
  if (flat.writesColour() && flat.writesDepth() && s.zBlock == s.frameBlock) return false;
  return true;
}

void fillBlock(uint8_t* vram, uint32_t address, uint32_t value) {
  uint32_t* words = reinterpret_cast<uint32_t*>(vram + (address & 0x3F'FF00u));
  const __m128i v = _mm_set1_epi32(int32_t(value));
#pragma GCC unroll 16
  for (int i = 0; i < 64; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i), v);
}

void fillDepthBlock(uint8_t* vram, uint32_t address, uint32_t z) {
  uint32_t* words = reinterpret_cast<uint32_t*>(vram + (address & 0x3F'FF00u));
  const __m128i keep = _mm_set1_epi32(int32_t(0xFF00'0000u)), value = _mm_set1_epi32(int32_t(z & 0xFF'FFFFu));
#pragma GCC unroll 16
  for (int i = 0; i < 64; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(words + i);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep), value));
  }
}

}  // namespace

void renderSpriteFlatSimd(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  bandCount = gsNormalBandCount(bandCount);
  const GsFlatSprite flat(*s);
  if (flat.drawsNothing()) return;
  bandShift &= 31;
  const bool blockMode = !(bandShift < 3 && bandCount > 1) &&
                         abExperimentMode.load(std::memory_order_relaxed) != 90 && classifyFlatFill(*s, flat);
  const uint32_t x0 = uint32_t(s->spriteClipX0), x1 = uint32_t(s->spriteClipX1);
  const uint32_t firstBlockColumn = (x0 + 7) & ~7u, endBlockColumn = (x1 + 1) & ~7u;
  const GsSwizzleTables& tables = gsSwizzleTables;
  const int64_t last = s->spriteClipY1;
  const uint32_t bandRows = 1u << bandShift, skip = (bandCount - 1) << bandShift;
  int64_t t = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex);
  while (t <= last) {
    if (blockMode && (t & 7) == 0 && last >= t + 7 && firstBlockColumn < endBlockColumn) {
      const uint32_t y = uint32_t(t);
      // What the loop reads of the setup, in locals: the stores could alias it.
      uint8_t* const vram = s->vram;
      const uint32_t frameBlock = s->frameBlock, zBlock = s->zBlock, width = s->frameWidth;
      const bool colour = flat.writesColour(), depth = flat.writesDepth();
      const uint32_t plain = flat.plain(), z = flat.depth();
      for (uint32_t c = firstBlockColumn; c < endBlockColumn; c += 8) {
        if (colour) fillBlock(vram, swizzleAddress32(tables.ct32, frameBlock, width, c, y), plain);
        if (depth) fillDepthBlock(vram, swizzleAddress32(tables.z32, zBlock, width, c, y), z);
      }
      for (uint32_t r = 0; r < 8; ++r) {
        if (x0 < firstBlockColumn) flat.row(y + r, x0, firstBlockColumn - 1);
        if (endBlockColumn <= x1) flat.row(y + r, endBlockColumn, x1);
      }
      t += 8;
      if ((uint64_t(t) & (bandRows - 1)) == 0) t += skip;
      continue;
    }
    flat.row(uint32_t(t), x0, x1);
    t = gsBandNextRow(t, bandShift, bandCount);
  }
}
