// renderTriangleGeneric: barycentric coverage with a per-row span estimate,
// through the setup's sampler and pixel writer.

#include "gs/gs.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_triangle_walk.h"

constinit thread_local GsTriangleFormCounts gsTriangleFormCounts;

void renderTriangleGeneric(const GsPrimitiveSetup* s, uint32_t bandShift, uint32_t bandCount,
                           uint32_t bandIndex) {
  walkTriangleChosenForm(s, bandShift, bandCount, bandIndex, abExperimentMode.load(std::memory_order_relaxed),
                         s->texSource.sampler, s->pixelWriter);
}
