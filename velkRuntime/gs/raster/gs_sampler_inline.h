#pragma once
// The texture samplers as a template over the texel format. The samplers of
// gs_samplers.h are its instances; the specialised renderers instantiate it
// inline for their formats, so that every form samples alike.

#include <cstdint>

#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_samplers.h"
#include "gs/raster/gs_swizzle.h"
#include "gs/raster/gs_tex_source.h"
#include "gs/raster/gs_texel.h"

namespace gs_sampling {

enum class TexFormat { CT32, CT24, CT16, CT16S, T8, T4, T8H, T4HL, T4HH, Z32, Z24, Z16, Z16S };

// The address of a texel at wrapped coordinates in the format's layout: the
// byte address (of the word for the formats kept in a 32-bit layout), for
// PSMT4 the nibble's.
template <TexFormat F>
inline uint32_t texelAddress(const GsTexSource* s, uint32_t x, uint32_t y) {
  const uint16_t* table = s->swizzleTable;
  if constexpr (F == TexFormat::CT16 || F == TexFormat::CT16S || F == TexFormat::Z16 || F == TexFormat::Z16S)
    return swizzleAddress16(table, s->tbp, s->tbw, x, y);
  else if constexpr (F == TexFormat::T8)
    return swizzleAddress8(table, s->tbp, s->tbw, x, y);
  else if constexpr (F == TexFormat::T4)
    return swizzleNibble4(table, s->tbp, s->tbw, x, y);
  else
    return swizzleAddress32(table, s->tbp, s->tbw, x, y);
}

// The texel at a texelAddress, expanded: TEXA for the 24- and 16-bit
// formats, the colour table for the indexed ones.
template <TexFormat F>
inline uint32_t expandTexel(const GsTexSource* s, uint32_t at) {
  const uint8_t* vram = s->vram;
  if constexpr (F == TexFormat::CT32 || F == TexFormat::Z32) {
    return vramLoad32(vram, at);
  } else if constexpr (F == TexFormat::CT24) {
    uint32_t rgb = vramLoad32(vram, at) & 0xFF'FFFF;
    return rgb | ((s->aem == 1 && rgb == 0) ? 0u : uint32_t(s->ta0) << 24);
  } else if constexpr (F == TexFormat::Z24) {
    return vramLoad32(vram, at) & 0xFF'FFFF;
  } else if constexpr (F == TexFormat::CT16 || F == TexFormat::CT16S) {
    uint32_t c = vramLoad16(vram, at);
    uint32_t a = (c & 0x8000) ? s->ta1 : (s->aem == 1 && isBlack16(c)) ? 0u : uint32_t(s->ta0);
    return expand16ToRgb(c) | a << 24;
  } else if constexpr (F == TexFormat::Z16 || F == TexFormat::Z16S) {
    uint32_t c = vramLoad16(vram, at);
    return expand16ToRgb(c) | ((c & 0x8000) ? 0x8000'0000u : 0u);
  } else if constexpr (F == TexFormat::T8) {
    return s->clut[vram[at]];
  } else if constexpr (F == TexFormat::T4) {
    return s->clut[(vram[at >> 1] >> ((at & 1) * 4)) & 0xF];
  } else if constexpr (F == TexFormat::T8H) {
    return s->clut[vram[at + 3]];
  } else if constexpr (F == TexFormat::T4HL) {
    return s->clut[vram[at + 3] & 0xF];
  } else {
    return s->clut[vram[at + 3] >> 4];
  }
}

// One texel at wrapped coordinates, read and expanded.
template <TexFormat F>
inline uint32_t readTexel(const GsTexSource* s, uint32_t x, uint32_t y) {
  return expandTexel<F>(s, texelAddress<F>(s, x, y));
}

template <TexFormat F>
inline uint32_t sample(const GsTexSource* src, float s, float t, float q, uint32_t u, uint32_t v) {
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


}  // namespace gs_sampling
