// Triangle renderers with the standard pipeline (PSMCT32 frame, PSMZ24 depth)
// inline: renderTriangle (sampler through its pointer) and renderTriangleCT32,
// CT16, T8 and T4 (sampler inline too). They walk the triangle exactly as
// renderTriangleGeneric, in the form the experiment switch chooses (four
// pixels at a time, or one under 41 and 44); draws that fastPathAllowed
// proves free of overlap take the span forms of
// gs_triangle_renderer_span.cpp (untextured, or perspective-textured).

#include "gs/gs.h"
#include "gs/raster/gs_pixel_pipeline_inline.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_sampler_inline.h"
#include "gs/raster/gs_triangle_span.h"
#include "gs/raster/gs_triangle_walk.h"

namespace {

inline void standardPixel(const GsPrimitiveSetup* s, int32_t x, int32_t y, uint32_t z, uint32_t rgba,
                          uint32_t fog) {
  gs_pipeline::pixelPipeline<gs_pipeline::FrameGroup::CT32, gs_pipeline::DepthFormat::Z24>(s, x, y, z, rgba, fog);
}

uint32_t pointerSampler(const GsTexSource* t, float s, float tt, float q, uint32_t u, uint32_t v) {
  return t->sampler(t, s, tt, q, u, v);
}

bool scissorValid(const GsPrimitiveSetup* s) { return s->scissorX0 <= s->scissorX1 && s->scissorY0 <= s->scissorY1; }

template <gs_sampling::TexFormat F, GsSpanTexture T>
void texturedTriangle(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  const bool span = mode != 41 && mode != 44 && mode != 38 && mode != 40 && mode != 59 && mode != 62 &&
                    s->fastPathAllowed && s->triTextured && !s->triFst && s->zTest != 0 &&
                    s->texSource.swizzleTable && scissorValid(s);
  if (span)
    renderTriangleSpan<T>(s, bandShift, bandCount, bandIndex);
  else
    walkTriangleChosenForm(s, bandShift, bandCount, bandIndex, mode, gs_sampling::sample<F>, standardPixel);
}

}  // namespace

void renderTriangle(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex) {
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  const bool span = mode != 41 && mode != 44 && mode != 62 && mode != 64 && s->fastPathAllowed && !s->triTextured &&
                    s->zTest != 0 && scissorValid(s);
  if (span)
    renderTriangleSpan<GsSpanTexture::None>(s, bandShift, bandCount, bandIndex);
  else
    walkTriangleChosenForm(s, bandShift, bandCount, bandIndex, mode, pointerSampler, standardPixel);
}

void renderTriangleCT32(const GsPrimitiveSetup* s, uint32_t shift, uint32_t count, uint32_t index) {
  texturedTriangle<gs_sampling::TexFormat::CT32, GsSpanTexture::CT32>(s, shift, count, index);
}
void renderTriangleCT16(const GsPrimitiveSetup* s, uint32_t shift, uint32_t count, uint32_t index) {
  texturedTriangle<gs_sampling::TexFormat::CT16, GsSpanTexture::CT16>(s, shift, count, index);
}
void renderTriangleT8(const GsPrimitiveSetup* s, uint32_t shift, uint32_t count, uint32_t index) {
  texturedTriangle<gs_sampling::TexFormat::T8, GsSpanTexture::T8>(s, shift, count, index);
}
void renderTriangleT4(const GsPrimitiveSetup* s, uint32_t shift, uint32_t count, uint32_t index) {
  texturedTriangle<gs_sampling::TexFormat::T4, GsSpanTexture::T4>(s, shift, count, index);
}
