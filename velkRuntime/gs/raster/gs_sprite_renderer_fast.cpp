// The sprite fast paths (renderSpriteFastCT32, CT16, T8, T4) and
// the flat fill (renderSpriteFlatSimd). They leave GS memory exactly as
// renderSpriteGeneric with the format's sampler and pixelPipelineCT32Z24;
// what changes is the order of work, which fastPathAllowed makes safe: the
// depth test comes first (a hidden pixel costs no texel), and a sprite's
// horizontal texel coordinates, wrapped columns and filter fractions are
// worked out once per call, its vertical ones once per row, since a sprite
// maps every row onto the same columns.

#include <cstring>

#include "gs/gs.h"
#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_samplers.h"
#include "gs/raster/gs_span.h"
#include "gs/raster/gs_sprite_flat.h"
#include "gs/raster/gs_texel.h"

namespace {

enum class Fetch { CT32, CT16, T8, T4 };

// Page shape, units per page and entries of one start block, per format.
template <Fetch F>
struct Layout;
template <>
struct Layout<Fetch::CT32> {
  static constexpr uint32_t pageWidth = 64, pageHeight = 32, unitsPerPage = 2048;
  static constexpr bool halfWidth = false;
};
template <>
struct Layout<Fetch::CT16> {
  static constexpr uint32_t pageWidth = 64, pageHeight = 64, unitsPerPage = 4096;
  static constexpr bool halfWidth = false;
};
template <>
struct Layout<Fetch::T8> {
  static constexpr uint32_t pageWidth = 128, pageHeight = 64, unitsPerPage = 8192;
  static constexpr bool halfWidth = true;
};
template <>
struct Layout<Fetch::T4> {
  static constexpr uint32_t pageWidth = 128, pageHeight = 128, unitsPerPage = 16384;
  static constexpr bool halfWidth = true;
};

constexpr uint32_t kMaxColumns = 2048;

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

template <Fetch F>
inline uint32_t readTexel(const GsTexSource& t, const uint8_t* vram, uint32_t unit) {
  if constexpr (F == Fetch::CT32) {
    return vramLoad32(vram, (unit * 4u) & 0x3F'FFFCu);
  } else if constexpr (F == Fetch::CT16) {
    const uint32_t c = vramLoad16(vram, (unit * 2u) & 0x3F'FFFEu);
    const uint32_t a = (c & 0x8000) ? t.ta1 : (t.aem == 1 && isBlack16(c)) ? 0u : uint32_t(t.ta0);
    return expand16ToRgb(c) | a << 24;
  } else if constexpr (F == Fetch::T8) {
    return t.clut[vram[unit & kGsVramMask]];
  } else {
    const uint32_t nibble = unit & 0x7F'FFFFu;
    return t.clut[(vram[nibble >> 1] >> ((nibble & 1) * 4)) & 0xF];
  }
}

template <Fetch F>
void fastSprite(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  using L = Layout<F>;
  bandCount = gsNormalBandCount(bandCount);
  GsSpanContext ctx;
  initSpanContext(ctx, *s);
  // The pixel constants, the texture source and the depth test are copied to
  // locals: the pixel stores go through byte pointers, which may alias the
  // setup and the context, so their fields would be read again after each store.
  const GsPixelConstants k = ctx.pixel;
  const GsTexSource t = s->texSource;
  const uint32_t zTest = s->zTest;
  const bool linear = t.linearFilter, fst = s->spriteFst;
  const uint32_t pagesPerRow = L::halfWidth ? (t.tbw & 0x3FF'FFFF) / 2 : (t.tbw & 0x3FF'FFFF);
  const uint16_t* slice = t.swizzleTable + (t.tbp % 32) * L::pageWidth * L::pageHeight;
  const uint32_t firstPage = t.tbp >> 5;
  const GsTfxVector tfx = loadTfxVector(s->tfx);
  const uint32_t colour = s->spriteColor, fog = s->spriteFog;
  const uint32_t z = s->spriteZ > 0xFF'FFFFu ? 0xFF'FFFFu : s->spriteZ;
  uint8_t* vram = s->vram;

  // Columns: the same for every row of a sprite.
  const uint32_t x0 = uint32_t(s->spriteClipX0), x1 = uint32_t(s->spriteClipX1);
  const uint32_t columns = x1 - x0 + 1 <= kMaxColumns ? x1 - x0 + 1 : kMaxColumns;
  uint32_t colPage0[kMaxColumns], colPage1[kMaxColumns];
  uint16_t colIndex0[kMaxColumns], colIndex1[kMaxColumns];
  float colFraction[kMaxColumns];
  // Neighbouring pixels of a magnified texture read the same texels: columns
  // with the same wrapped texel columns share a group, and a row fetches each
  // group's texels once.
  uint32_t colGroup[kMaxColumns];
  const float du = s->spriteU1 - s->spriteU0, dv = s->spriteV1 - s->spriteV0;
  uint32_t group = 0, previousFirst = ~0u, previousSecond = ~0u;
  for (uint32_t i = 0; i < columns; ++i) {
    const float tx = (float(int64_t(x0 + i) - s->spriteX) + 0.5f) / s->spriteWidth * du + s->spriteU0;
    const Axis a = wrapAxis(texelSpace(fst, tx, s->spriteTexWidth, t.width), linear, t.wms, t.width, t.minU, t.maxU);
    colPage0[i] = a.first / L::pageWidth;
    colIndex0[i] = uint16_t(a.first % L::pageWidth);
    colPage1[i] = a.second / L::pageWidth;
    colIndex1[i] = uint16_t(a.second % L::pageWidth);
    colFraction[i] = a.fraction;
    if (a.first != previousFirst || a.second != previousSecond) ++group;
    previousFirst = a.first;
    previousSecond = a.second;
    colGroup[i] = group;
  }

  for (int64_t yy = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex); yy <= s->spriteClipY1;
       yy = gsBandNextRow(yy, bandShift, bandCount)) {
    const uint32_t y = uint32_t(yy);
    const float ty = (float(yy - s->spriteY) + 0.5f) / s->spriteHeight * dv + s->spriteV0;
    const Axis row = wrapAxis(texelSpace(fst, ty, s->spriteTexHeight, t.height), linear, t.wmt, t.height, t.minV,
                              t.maxV);
    const uint32_t rowPage0 = firstPage + (row.first / L::pageHeight) * pagesPerRow;
    const uint32_t rowPage1 = firstPage + (row.second / L::pageHeight) * pagesPerRow;
    const uint32_t rowIndex0 = (row.first % L::pageHeight) * L::pageWidth;
    const uint32_t rowIndex1 = (row.second % L::pageHeight) * L::pageWidth;
    const __m128 fy = _mm_set1_ps(row.fraction);
    const uint32_t framePageRow = (y >> 5) * ctx.frameWidth + ctx.framePageBase;
    const uint32_t zPageRow = (y >> 5) * ctx.zWidth + ctx.zPageBase;
    const uint16_t* frameRow = ctx.frameSwizzleRow + (y & 31) * 64;
    const uint16_t* zRow = ctx.zSwizzleRow + (y & 31) * 64;
    if (!(y & 1) && int64_t(y) + 2 <= s->spriteClipY1) prefetchRowPair(vram, ctx, y + 2, x0, x1);
    uint32_t cachedGroup = 0;  // groups count from 1
    uint32_t nearestTexel = 0;
    GsBilinearQuad quad;
    alignas(16) uint32_t zAddresses[4], frameAddresses[4];
    for (uint32_t i = 0; i < columns; ++i) {
      const uint32_t x = x0 + i;
      if ((i & 3) == 0) {
        spanAddresses4(zAddresses, zRow, zPageRow, x);
        spanAddresses4(frameAddresses, frameRow, framePageRow, x);
      }
      const uint32_t zAddress = zAddresses[i & 3];
      if (zTest != 1) {
        const uint32_t stored = vramLoad32(vram, zAddress) & 0xFF'FFFFu;
        if (zTest == 2 ? z < stored : zTest != 3 || z <= stored) continue;
      }
      const uint32_t frameAddress = frameAddresses[i & 3];
      if (colGroup[i] != cachedGroup) {
        cachedGroup = colGroup[i];
        const uint32_t unit00 = (rowPage0 + colPage0[i]) * L::unitsPerPage + slice[rowIndex0 + colIndex0[i]];
        if (!linear) {
          nearestTexel = readTexel<F>(t, vram, unit00);
        } else {
          const uint32_t unit10 = (rowPage0 + colPage1[i]) * L::unitsPerPage + slice[rowIndex0 + colIndex1[i]];
          const uint32_t unit01 = (rowPage1 + colPage0[i]) * L::unitsPerPage + slice[rowIndex1 + colIndex0[i]];
          const uint32_t unit11 = (rowPage1 + colPage1[i]) * L::unitsPerPage + slice[rowIndex1 + colIndex1[i]];
          quad = GsBilinearQuad(readTexel<F>(t, vram, unit00), readTexel<F>(t, vram, unit10),
                                readTexel<F>(t, vram, unit01), readTexel<F>(t, vram, unit11));
        }
      }
      const uint32_t texel = linear ? quad.blend(_mm_set1_ps(colFraction[i]), fy) : nearestTexel;
      const uint32_t rgba = applyTextureFunctionVector(tfx, texel, colour);
      if (k.plainStore) {
        vramStore32(vram, frameAddress, rgba);
        if (k.writesZ) storeDepth24(vram, zAddress, z);
      } else {
        finishStandardPixelSlow(s, k, frameAddress, zAddress, z, rgba, fog);
      }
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
  for (int i = 0; i < 64; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i), v);
}

void fillDepthBlock(uint8_t* vram, uint32_t address, uint32_t z) {
  uint32_t* words = reinterpret_cast<uint32_t*>(vram + (address & 0x3F'FF00u));
  const __m128i keep = _mm_set1_epi32(int32_t(0xFF00'0000u)), value = _mm_set1_epi32(int32_t(z & 0xFF'FFFFu));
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
      for (uint32_t c = firstBlockColumn; c < endBlockColumn; c += 8) {
        if (flat.writesColour())
          fillBlock(s->vram, swizzleAddress32(tables.ct32, s->frameBlock, s->frameWidth, c, y), flat.plain());
        if (flat.writesDepth())
          fillDepthBlock(s->vram, swizzleAddress32(tables.z32, s->zBlock, s->frameWidth, c, y), flat.depth());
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
