#include "gs/raster/gs_renderers.h"

#include "gs/raster/gs_band.h"

GsRendererFn chooseSpriteRenderer(const GsPrimitiveSetup&) { return renderSpriteGeneric; }

GsRendererFn chooseTriangleRenderer(const GsPrimitiveSetup&) { return renderTriangleGeneric; }

void renderBand(const GsPrimitiveSetup* setup, uint32_t bandShift, uint32_t bandCount,
                uint32_t bandIndex) {
  bandCount = gsNormalBandCount(bandCount);
  if (gsFrameDrawnWhole(setup->framePsm)) {
    if (bandIndex != 0) return;
    bandShift = 0;
    bandCount = 1;
  }
  GsRendererFn renderer =
      setup->isSprite ? chooseSpriteRenderer(*setup) : chooseTriangleRenderer(*setup);
  renderer(setup, bandShift, bandCount, bandIndex % bandCount);
}
