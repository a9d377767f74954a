#pragma once
// The band-restricted renderers and the renderer choice.
//
// Every renderer takes (setup, bandShift, bandCount, bandIndex) and draws only
// the rows of its own bands (see gs_band.h); (0, 1, 0) draws every row. A
// renderer only reads the setup and writes GS memory through the pixel writer.

#include <cstdint>

#include "gs/raster/gs_setup.h"

void renderSpriteGeneric(const GsPrimitiveSetup* setup, uint32_t bandShift, uint32_t bandCount,
                         uint32_t bandIndex);
void renderTriangleGeneric(const GsPrimitiveSetup* setup, uint32_t bandShift,
                           uint32_t bandCount, uint32_t bandIndex);

// The renderer for a prepared sprite or triangle. Until the specialised
// renderers exist the generic ones stand in for every state.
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
void renderBand(const GsPrimitiveSetup* setup, uint32_t bandShift, uint32_t bandCount,
                uint32_t bandIndex);
