#pragma once
// The span forms of the triangle renderers (gs_triangle_renderer_span.cpp):
// draws with fastPathAllowed, four candidate pixels at a time, the depth
// test before any colour or texture work. None: renderTriangle's untextured
// form; the others: the perspective-textured (STQ) form of the renderer with
// that sampler inline.

#include <cstdint>

#include "gs/raster/gs_setup.h"

enum class GsSpanTexture { None, CT32, CT16, T8, T4 };

template <GsSpanTexture T>
void renderTriangleSpan(const GsPrimitiveSetup* setup, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex);

// Tests only: with true, the span forms run the build for any x86-64
// processor even where the AVX2 build could run (the two must draw the same
// pixels).
void gsUseNarrowTriangleSpansForTest(bool narrow);
