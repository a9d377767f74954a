// The renderer choice: the specialised renderers carry the standard pipeline
// (PSMCT32 frame, PSMZ24 depth) inline and are chosen only for it; the fast
// sprite paths and the flat block fill only for draws proved free of overlap
// between frame, depth and texture (fastPathAllowed: band jobs by the band
// renderer's tracking, direct draws by gsDrawPixelsIndependent).
#include "gs/raster/gs_renderers.h"

#include "gs/gs.h"
#include "gs/raster/gs_band.h"
#include "gs/raster/gs_pixel_pipeline.h"
#include "gs/raster/gs_samplers.h"

namespace {

int32_t experiment() { return abExperimentMode.load(std::memory_order_relaxed); }

}  // namespace

GsRendererFn chooseSpriteRenderer(const GsPrimitiveSetup& s) {
  const int32_t mode = experiment();
  if (s.pixelWriter != pixelPipelineCT32Z24 || mode == 13) return renderSpriteGeneric;
  if (!s.spriteTextured) {
    if (mode == 58) return renderSprite;
    if (mode != 80 && s.fastPathAllowed && s.zTest != 0) return renderSpriteFlatSimd;
    return renderSpriteFlat;
  }
  const GsSamplerFn sampler = s.texSource.sampler;
  if (!sampler) return renderSprite;
  const uint32_t m = uint32_t(mode);
  const bool fast = s.fastPathAllowed && (m > 62 || (m != 38 && m != 40 && m != 60 && m != 62)) && s.zTest != 0 &&
                    s.texSource.swizzleTable && s.scissorX0 <= s.scissorX1 && s.scissorY0 <= s.scissorY1;
  if (fast) {
    if (sampler == sampleCT32) return renderSpriteFastCT32;
    if (sampler == sampleT8) return renderSpriteFastT8;
    if (sampler == sampleT4) return renderSpriteFastT4;
    if (sampler == sampleCT16) return renderSpriteFastCT16;
  }
  if (sampler == sampleT8) return renderSpriteT8;
  if (sampler == sampleT4) return renderSpriteT4;
  if (sampler == sampleCT32) return renderSpriteCT32;
  return renderSprite;
}

GsRendererFn chooseTriangleRenderer(const GsPrimitiveSetup& s) {
  const int32_t mode = experiment();
  if (s.pixelWriter != pixelPipelineCT32Z24 || mode == 13) return renderTriangleGeneric;
  const GsSamplerFn sampler = s.texSource.sampler;
  if (s.triTextured && sampler) {
    if (sampler == sampleT8) return renderTriangleT8;
    if (sampler == sampleT4) return renderTriangleT4;
    if (sampler == sampleCT32) return renderTriangleCT32;
    if (sampler == sampleCT16 && mode != 59 && mode != 62) return renderTriangleCT16;
  }
  return renderTriangle;
}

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
