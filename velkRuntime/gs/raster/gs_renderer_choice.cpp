#include "gs/raster/gs_renderers.h"

#include "gs/raster/gs_band.h"

GsRendererFn chooseSpriteRenderer(const GsPrimitiveSetup&) { return renderSpriteGeneric; }

GsRendererFn chooseTriangleRenderer(const GsPrimitiveSetup&) { return renderTriangleGeneric; }

void renderBand(const GsPrimitiveSetup* setup, uint32_t bandShift, uint32_t bandCount,
                uint32_t bandIndex) {
  bandCount = gsNormalBandCount(bandCount);
  const uint32_t framePsm = setup->framePsm & 63;
  if (framePsm == 19 || framePsm == 20) {
    if (bandIndex != 0) return;
    bandShift = 0;
    bandCount = 1;
  }
  GsRendererFn renderer =
      setup->isSprite ? chooseSpriteRenderer(*setup) : chooseTriangleRenderer(*setup);
  renderer(setup, bandShift, bandCount, bandIndex % bandCount);
}
