// renderSpriteGeneric: axis-aligned sprites through the setup's sampler and
// pixel writer.

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_sprite_walk.h"
#include "gs/raster/gs_texture_function.h"

// Draws one band's share of a sprite's clipped rectangle: untextured sprites go straight to the
// pixel writer with one depth, colour and fog for every pixel, while textured ones pass the
// sampler and the same writer to the shared sprite walk.
void renderSpriteGeneric(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount,
                         uint32_t bandIndex) {
  bandCount = gsNormalBandCount(bandCount);
  const int32_t x0 = s->spriteClipX0, x1 = s->spriteClipX1;
  const int64_t lastRow = s->spriteClipY1;
  const GsPixelWriterFn writer = s->pixelWriter;
  const uint32_t z = s->spriteZ, colour = s->spriteColor, fog = s->spriteFog;

  const GsTexSource* source = &s->texSource;
  if (!s->spriteTextured) {
    // Both clip ends are inclusive, so an inverted range draws nothing. The row stays in 64 bits
    // because the step to the band's next row can pass the last row, and is narrowed only once it
    // is known to be within the clip.
    for (int64_t y = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex);
         y <= lastRow; y = gsBandNextRow(y, bandShift, bandCount))
      for (int32_t x = x0; x <= x1; ++x) writer(s, x, int32_t(y), z, colour, fog);
    return;
  }

  walkTexturedSprite(s, bandShift, bandCount, bandIndex, source->sampler, writer);
}
