// renderSpriteGeneric: axis-aligned sprites through the setup's sampler and
// pixel writer.

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_texture_function.h"

void renderSpriteGeneric(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount,
                         uint32_t bandIndex) {
  bandCount = gsNormalBandCount(bandCount);
  const int32_t x0 = s->spriteClipX0, x1 = s->spriteClipX1;
  const int64_t lastRow = s->spriteClipY1;
  const GsPixelWriterFn writer = s->pixelWriter;
  const uint32_t z = s->spriteZ, colour = s->spriteColor, fog = s->spriteFog;

  if (!s->spriteTextured) {
    for (int64_t y = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex);
         y <= lastRow; y = gsBandNextRow(y, bandShift, bandCount))
      for (int32_t x = x0; x <= x1; ++x) writer(s, x, int32_t(y), z, colour, fog);
    return;
  }

  const GsTexSource* source = &s->texSource;
  const GsSamplerFn sampler = source->sampler;
  const float du = s->spriteU1 - s->spriteU0, dv = s->spriteV1 - s->spriteV0;
  for (int64_t y = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex);
       y <= lastRow; y = gsBandNextRow(y, bandShift, bandCount)) {
    // Texel coordinate of the pixel centre, measured from the unclipped edge
    // so that the scissor does not move the texture.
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
      writer(s, x, int32_t(y), z, applyTextureFunction(s->tfx, texel, colour), fog);
    }
  }
}
