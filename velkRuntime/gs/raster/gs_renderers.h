#pragma once
// The band-restricted renderers and the renderer choice.
//
// Every renderer takes (setup, bandShift, bandCount, bandIndex) and draws only
// the rows of its own bands (see gs_band.h); (0, 1, 0) draws every row. A
// renderer only reads the setup and writes GS memory through the pixel writer
// or, in the specialised forms, through the steps of the standard pipeline
// (PSMCT32 frame, PSMZ24 depth) carried inline. Every specialised renderer
// leaves GS memory exactly as the generic renderer of its kind does for the
// same setup and band arguments.
//
// Implemented in:
//   gs_sprite_renderer.cpp           renderSpriteGeneric
//   gs_sprite_renderer_inline.cpp    renderSprite, renderSpriteCT32/T8/T4, renderSpriteFlat
//   gs_sprite_renderer_fast.cpp      renderSpriteFastCT32/CT16/T8/T4, renderSpriteFlatSimd
//   gs_triangle_renderer.cpp         renderTriangleGeneric
//   gs_triangle_renderer_inline.cpp  renderTriangle, renderTriangleCT32/CT16/T8/T4 (one and four pixels)
//   gs_triangle_renderer_span.cpp    the span forms (four pixels, early depth test)
//   gs_renderer_choice.cpp           the choice, renderBand

#include <cstdint>

#include "gs/raster/gs_setup.h"

#define GS_DECLARE_RENDERER(name) \
  void name(const GsPrimitiveSetup* setup, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex)
GS_DECLARE_RENDERER(renderSpriteGeneric);
GS_DECLARE_RENDERER(renderSprite);
GS_DECLARE_RENDERER(renderSpriteCT32);
GS_DECLARE_RENDERER(renderSpriteT8);
GS_DECLARE_RENDERER(renderSpriteT4);
GS_DECLARE_RENDERER(renderSpriteFlat);
GS_DECLARE_RENDERER(renderSpriteFlatSimd);
GS_DECLARE_RENDERER(renderSpriteFastCT16);
GS_DECLARE_RENDERER(renderSpriteFastCT32);
GS_DECLARE_RENDERER(renderSpriteFastT8);
GS_DECLARE_RENDERER(renderSpriteFastT4);
GS_DECLARE_RENDERER(renderTriangleGeneric);
GS_DECLARE_RENDERER(renderTriangle);
GS_DECLARE_RENDERER(renderTriangleCT16);
GS_DECLARE_RENDERER(renderTriangleCT32);
GS_DECLARE_RENDERER(renderTriangleT8);
GS_DECLARE_RENDERER(renderTriangleT4);
#undef GS_DECLARE_RENDERER

// The renderer for a prepared sprite or triangle, by the setup's pixel writer,
// sampler, textured flag, fastPathAllowed, depth test and the experiment mode
// (13 forces the generic renderers).
GsRendererFn chooseSpriteRenderer(const GsPrimitiveSetup& setup);
GsRendererFn chooseTriangleRenderer(const GsPrimitiveSetup& setup);

// One band of a prepared draw (sprite or triangle by setup.isSprite). Frames
// in PSMT4 pack two pixels of rows two apart into one byte, and PSMT8/PSMT4
// frames with fewer than two 64-pixel units per row (their pages are 128
// pixels wide) fold every row of pages onto the same memory, so two bands
// would write the same bytes. Those formats are not valid frames, but the
// guest can set them: they are drawn whole by band index 0 and the other
// indices draw nothing. The band renderer draws such frames on its submitter
// instead, after every queued job: a whole-frame draw on one worker would
// write rows that other workers may still be drawing earlier jobs into.
inline bool gsFrameDrawnWhole(uint32_t framePsm) { return (framePsm & 63) == 19 || (framePsm & 63) == 20; }
void renderBand(const GsPrimitiveSetup* setup, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex);
