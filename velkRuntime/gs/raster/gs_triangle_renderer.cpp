// renderTriangleGeneric: barycentric coverage with a per-row span estimate,
// through the setup's sampler and pixel writer.

#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_triangle_walk.h"

void renderTriangleGeneric(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount,
                           uint32_t bandIndex) {
  walkTriangle(s, bandShift, bandCount, bandIndex, s->texSource.sampler, s->pixelWriter);
}
