#pragma once
// The walk of a textured sprite, shared by the generic renderer and the
// specialised ones that sample and finish one pixel at a time: rows of the
// band, columns left to right, the texel coordinate of each pixel centre
// measured from the unclipped edges (so the scissor does not move the
// texture), the sampler's arguments, the texture function. The sampler and
// the pixel step are template parameters, so every form rounds alike.

#include <cstdint>

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texture_function.h"

template <class Sampler, class Pixel>
inline void walkTexturedSprite(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount,
                               uint32_t bandIndex, Sampler sampler, Pixel pixel) {
  bandCount = gsNormalBandCount(bandCount);
  const int32_t x0 = s->spriteClipX0, x1 = s->spriteClipX1;
  const int64_t lastRow = s->spriteClipY1;
  const uint32_t z = s->spriteZ, colour = s->spriteColor, fog = s->spriteFog;
  const GsTexSource* source = &s->texSource;
  const float du = s->spriteU1 - s->spriteU0, dv = s->spriteV1 - s->spriteV0;
  for (int64_t y = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex); y <= lastRow;
       y = gsBandNextRow(y, bandShift, bandCount)) {
    const float ty = (float(y - s->spriteY) + 0.5f) / s->spriteHeight * dv + s->spriteV0;
    for (int32_t x = x0; x <= x1; ++x) {
      const float tx = (float(int64_t(x) - s->spriteX) + 0.5f) / s->spriteWidth * du + s->spriteU0;
      uint32_t texel;
      if (s->spriteFst) {
        int32_t u = gsFloatToInt32(tx * 16.0f + 0.5f);
        int32_t v = gsFloatToInt32(ty * 16.0f + 0.5f);
        u = u < 0 ? 0 : u > 0xFFFF ? 0xFFFF : u;
        v = v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v;
        texel = sampler(source, 0.0f, 0.0f, 1.0f, uint32_t(u), uint32_t(v));
      } else {
        texel = sampler(source, tx / s->spriteTexWidth, ty / s->spriteTexHeight, 1.0f, 0, 0);
      }
      pixel(s, x, int32_t(y), z, applyTextureFunction(s->tfx, texel, colour), fog);
    }
  }
}
