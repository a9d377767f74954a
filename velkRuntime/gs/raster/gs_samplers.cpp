#include "gs/raster/gs_samplers.h"

#include <cmath>

#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_swizzle.h"
#include "gs/raster/gs_tex_source.h"
#include "gs/raster/gs_texel.h"

uint32_t wrapTexelCoordinate(int32_t c, uint32_t mode, uint32_t size, uint32_t minimum,
                             uint32_t maximum) {
  switch (mode) {
    case 0:  // REPEAT, two's complement: -1 gives size - 1
      return uint32_t(c) & (size - 1);
    case 1:  // CLAMP
      if (c < 0) return 0;
      return uint32_t(c) > size - 1 ? size - 1 : uint32_t(c);
    case 2: {  // REGION_CLAMP: MAX wins when MIN exceeds it
      int64_t v = c;
      if (v < int64_t(minimum)) v = minimum;
      if (v > int64_t(maximum)) v = maximum;
      return uint32_t(v);
    }
    default:  // REGION_REPEAT: MIN is the mask, MAX the fixed bits
      return (uint32_t(c) & minimum) | maximum;
  }
}

void texelSpaceCoordinate(uint8_t fst, float s, float t, float q, uint32_t u, uint32_t v,
                          uint32_t width, uint32_t height, float& x, float& y) {
  if (fst) {
    x = float(u & 0xFFFF) * 0.0625f;
    y = float(v & 0xFFFF) * 0.0625f;
    return;
  }
  // A Q of magnitude 1e-8 or less (NaN included) counts as 1.0.
  float qq = std::fabs(q) > 1e-8f ? q : 1.0f;
  float r = 1.0f / qq;
  x = (r * s) * float(width);
  y = (r * t) * float(height);
}

uint32_t bilinearBlend(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, float fx,
                       float fy) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    float c00 = float((t00 >> shift) & 0xFF), c10 = float((t10 >> shift) & 0xFF);
    float c01 = float((t01 >> shift) & 0xFF), c11 = float((t11 >> shift) & 0xFF);
    float top = (c10 - c00) * fx + c00;
    float bottom = (c11 - c01) * fx + c01;
    float value = (bottom - top) * fy + top + 0.5f;
    result |= gsFloatToChannel(value) << shift;
  }
  return result;
}

namespace {

enum class TexFormat { CT32, CT24, CT16, CT16S, T8, T4, T8H, T4HL, T4HH, Z32, Z24, Z16, Z16S };

// One texel at wrapped coordinates, read and expanded.
template <TexFormat F>
uint32_t readTexel(const GsTexSource* s, uint32_t x, uint32_t y) {
  const uint16_t* table = s->swizzleTable;
  const uint8_t* vram = s->vram;
  if constexpr (F == TexFormat::CT32 || F == TexFormat::Z32) {
    return vramLoad32(vram, swizzleAddress32(table, s->tbp, s->tbw, x, y));
  } else if constexpr (F == TexFormat::CT24) {
    uint32_t rgb = vramLoad32(vram, swizzleAddress32(table, s->tbp, s->tbw, x, y)) & 0xFF'FFFF;
    return rgb | ((s->aem == 1 && rgb == 0) ? 0u : uint32_t(s->ta0) << 24);
  } else if constexpr (F == TexFormat::Z24) {
    return vramLoad32(vram, swizzleAddress32(table, s->tbp, s->tbw, x, y)) & 0xFF'FFFF;
  } else if constexpr (F == TexFormat::CT16 || F == TexFormat::CT16S) {
    uint32_t c = vramLoad16(vram, swizzleAddress16(table, s->tbp, s->tbw, x, y));
    uint32_t a = (c & 0x8000) ? s->ta1 : (s->aem == 1 && isBlack16(c)) ? 0u : uint32_t(s->ta0);
    return expand16ToRgb(c) | a << 24;
  } else if constexpr (F == TexFormat::Z16 || F == TexFormat::Z16S) {
    uint32_t c = vramLoad16(vram, swizzleAddress16(table, s->tbp, s->tbw, x, y));
    return expand16ToRgb(c) | ((c & 0x8000) ? 0x8000'0000u : 0u);
  } else if constexpr (F == TexFormat::T8) {
    return s->clut[vram[swizzleAddress8(table, s->tbp, s->tbw, x, y)]];
  } else if constexpr (F == TexFormat::T4) {
    uint32_t nibble = swizzleNibble4(table, s->tbp, s->tbw, x, y);
    return s->clut[(vram[nibble >> 1] >> ((nibble & 1) * 4)) & 0xF];
  } else if constexpr (F == TexFormat::T8H) {
    return s->clut[vram[swizzleAddress32(table, s->tbp, s->tbw, x, y) + 3]];
  } else if constexpr (F == TexFormat::T4HL) {
    return s->clut[vram[swizzleAddress32(table, s->tbp, s->tbw, x, y) + 3] & 0xF];
  } else {
    return s->clut[vram[swizzleAddress32(table, s->tbp, s->tbw, x, y) + 3] >> 4];
  }
}

template <TexFormat F>
uint32_t sample(const GsTexSource* src, float s, float t, float q, uint32_t u, uint32_t v) {
  float x, y;
  texelSpaceCoordinate(src->fst, s, t, q, u, v, src->width, src->height, x, y);
  if (!src->linearFilter) {
    uint32_t xi = wrapTexelCoordinate(gsFloatToInt32(x), src->wms, src->width, src->minU, src->maxU);
    uint32_t yi =
        wrapTexelCoordinate(gsFloatToInt32(y), src->wmt, src->height, src->minV, src->maxV);
    return readTexel<F>(src, xi, yi);
  }
  float xs = x - 0.5f, ys = y - 0.5f;
  int32_t x0 = gsFloorToInt32(xs), y0 = gsFloorToInt32(ys);
  float fx = xs - float(x0), fy = ys - float(y0);
  // The neighbour is chosen before wrapping; the increment wraps like the
  // hardware's adder would instead of overflowing.
  int32_t x1 = int32_t(uint32_t(x0) + 1u), y1 = int32_t(uint32_t(y0) + 1u);
  uint32_t wx0 = wrapTexelCoordinate(x0, src->wms, src->width, src->minU, src->maxU);
  uint32_t wx1 = wrapTexelCoordinate(x1, src->wms, src->width, src->minU, src->maxU);
  uint32_t wy0 = wrapTexelCoordinate(y0, src->wmt, src->height, src->minV, src->maxV);
  uint32_t wy1 = wrapTexelCoordinate(y1, src->wmt, src->height, src->minV, src->maxV);
  return bilinearBlend(readTexel<F>(src, wx0, wy0), readTexel<F>(src, wx1, wy0),
                       readTexel<F>(src, wx0, wy1), readTexel<F>(src, wx1, wy1), fx, fy);
}

}  // namespace

#define GS_DEFINE_SAMPLER(name, format)                                                     \
  uint32_t name(const GsTexSource* source, float s, float t, float q, uint32_t u, uint32_t v) { \
    return sample<TexFormat::format>(source, s, t, q, u, v);                                \
  }
GS_DEFINE_SAMPLER(sampleCT32, CT32)
GS_DEFINE_SAMPLER(sampleCT24, CT24)
GS_DEFINE_SAMPLER(sampleCT16, CT16)
GS_DEFINE_SAMPLER(sampleCT16S, CT16S)
GS_DEFINE_SAMPLER(sampleT8, T8)
GS_DEFINE_SAMPLER(sampleT4, T4)
GS_DEFINE_SAMPLER(sampleT8H, T8H)
GS_DEFINE_SAMPLER(sampleT4HL, T4HL)
GS_DEFINE_SAMPLER(sampleT4HH, T4HH)
GS_DEFINE_SAMPLER(sampleZ32, Z32)
GS_DEFINE_SAMPLER(sampleZ24, Z24)
GS_DEFINE_SAMPLER(sampleZ16, Z16)
GS_DEFINE_SAMPLER(sampleZ16S, Z16S)
#undef GS_DEFINE_SAMPLER

// Opaque magenta marks texels of a format that has no sampler, under both
// filters and whatever the coordinates.
uint32_t sampleInvalid(const GsTexSource*, float, float, float, uint32_t, uint32_t) {
  return 0xFFFF'00FFu;
}
