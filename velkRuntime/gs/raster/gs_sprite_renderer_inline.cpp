// Sprite renderers with the standard pipeline (PSMCT32 frame, PSMZ24 depth)
// inline: renderSprite (sampler through its pointer), renderSpriteCT32,
// renderSpriteT8 and renderSpriteT4 (sampler inline too), and renderSpriteFlat
// (untextured, everything that does not depend on the pixel worked out once).
// They walk rows and columns and compute texel coordinates exactly as
// renderSpriteGeneric does, one pixel at a time.

#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_pixel_pipeline_inline.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_sampler_inline.h"
#include "gs/raster/gs_sprite_flat.h"
#include "gs/raster/gs_sprite_walk.h"
#include "gs/raster/gs_texture_function.h"

namespace {

using gs_pipeline::DepthFormat;
using gs_pipeline::FrameGroup;

inline void standardPixel(const GsPrimitiveSetup* s, int32_t x, int32_t y, uint32_t z, uint32_t rgba,
                          uint32_t fog) {
  gs_pipeline::pixelPipeline<FrameGroup::CT32, DepthFormat::Z24>(s, x, y, z, rgba, fog);
}

uint32_t pointerSampler(const GsTexSource* t, float s, float tt, float q, uint32_t u, uint32_t v) {
  return t->sampler(t, s, tt, q, u, v);
}

template <gs_sampling::TexFormat F>
void texturedSprite(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  walkTexturedSprite(s, bandShift, bandCount, bandIndex, gs_sampling::sample<F>, standardPixel);
}

}  // namespace

void renderSprite(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  if (s->spriteTextured && s->texSource.sampler) {
    walkTexturedSprite(s, bandShift, bandCount, bandIndex, pointerSampler, standardPixel);
    return;
  }
  bandCount = gsNormalBandCount(bandCount);
  if (s->spriteTextured) {
    // No sampler at all: the texel of a format without one.
    const uint32_t colour = applyTextureFunction(s->tfx, sampleInvalid(nullptr, 0, 0, 1, 0, 0), s->spriteColor);
    for (int64_t y = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex); y <= s->spriteClipY1;
         y = gsBandNextRow(y, bandShift, bandCount))
      for (int32_t x = s->spriteClipX0; x <= s->spriteClipX1; ++x)
        standardPixel(s, x, int32_t(y), s->spriteZ, colour, s->spriteFog);
    return;
  }
  for (int64_t y = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex); y <= s->spriteClipY1;
       y = gsBandNextRow(y, bandShift, bandCount))
    for (int32_t x = s->spriteClipX0; x <= s->spriteClipX1; ++x)
      standardPixel(s, x, int32_t(y), s->spriteZ, s->spriteColor, s->spriteFog);
}

void renderSpriteCT32(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  texturedSprite<gs_sampling::TexFormat::CT32>(s, bandShift, bandCount, bandIndex);
}

void renderSpriteT8(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  texturedSprite<gs_sampling::TexFormat::T8>(s, bandShift, bandCount, bandIndex);
}

void renderSpriteT4(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  texturedSprite<gs_sampling::TexFormat::T4>(s, bandShift, bandCount, bandIndex);
}

void renderSpriteFlat(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  bandCount = gsNormalBandCount(bandCount);
  const GsFlatSprite flat(*s);
  if (flat.drawsNothing()) return;
  for (int64_t y = gsBandFirstRow(s->spriteClipY0, bandShift, bandCount, bandIndex); y <= s->spriteClipY1;
       y = gsBandNextRow(y, bandShift, bandCount))
    flat.row(uint32_t(y), uint32_t(s->spriteClipX0), uint32_t(s->spriteClipX1));
}
