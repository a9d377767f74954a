/*
 * Instantiates the inline pixelPipeline template for every pairing of five frame groups with five
 * depth formats and gives each instance a plain function name. All the functions share one
 * signature, so they are interchangeable to a caller, which has to choose the one that matches its
 * frame and depth buffers. Both formats are template arguments, fixed at compile time inside each
 * function. Nothing is stored here; the setup pointer and the pixel's values pass straight
 * through.
 */
#include "gs/raster/gs_pixel_pipeline.h"

#include "gs/raster/gs_pixel_pipeline_inline.h"

using gs_pipeline::DepthFormat;
using gs_pipeline::FrameGroup;
using gs_pipeline::pixelPipeline;

// The frame and depth arguments are bare enumerator names, qualified inside the macro, so Other
// can name a member of either enum.
#define GS_DEFINE_PIPELINE(name, frame, depth)                                              \
  void name(const GsPrimitiveSetup* setup, int32_t x, int32_t y, uint32_t z, uint32_t rgba, \
            uint32_t fog) {                                                                 \
    pixelPipeline<FrameGroup::frame, DepthFormat::depth>(setup, x, y, z, rgba, fog);        \
  }
GS_DEFINE_PIPELINE(pixelPipelineCT32Z32, CT32, Z32)
GS_DEFINE_PIPELINE(pixelPipelineCT32Z24, CT32, Z24)
GS_DEFINE_PIPELINE(pixelPipelineCT32Z16, CT32, Z16)
GS_DEFINE_PIPELINE(pixelPipelineCT32Z16S, CT32, Z16S)
GS_DEFINE_PIPELINE(pixelPipelineCT32ZOther, CT32, Other)
GS_DEFINE_PIPELINE(pixelPipelineCT24Z32, CT24, Z32)
GS_DEFINE_PIPELINE(pixelPipelineCT24Z24, CT24, Z24)
GS_DEFINE_PIPELINE(pixelPipelineCT24Z16, CT24, Z16)
GS_DEFINE_PIPELINE(pixelPipelineCT24Z16S, CT24, Z16S)
GS_DEFINE_PIPELINE(pixelPipelineCT24ZOther, CT24, Other)
GS_DEFINE_PIPELINE(pixelPipelineCT16Z32, CT16, Z32)
GS_DEFINE_PIPELINE(pixelPipelineCT16Z24, CT16, Z24)
GS_DEFINE_PIPELINE(pixelPipelineCT16Z16, CT16, Z16)
GS_DEFINE_PIPELINE(pixelPipelineCT16Z16S, CT16, Z16S)
GS_DEFINE_PIPELINE(pixelPipelineCT16ZOther, CT16, Other)
GS_DEFINE_PIPELINE(pixelPipelineCT16SZ32, CT16S, Z32)
GS_DEFINE_PIPELINE(pixelPipelineCT16SZ24, CT16S, Z24)
GS_DEFINE_PIPELINE(pixelPipelineCT16SZ16, CT16S, Z16)
GS_DEFINE_PIPELINE(pixelPipelineCT16SZ16S, CT16S, Z16S)
GS_DEFINE_PIPELINE(pixelPipelineCT16SZOther, CT16S, Other)
GS_DEFINE_PIPELINE(pixelPipelineOtherZ32, Other, Z32)
GS_DEFINE_PIPELINE(pixelPipelineOtherZ24, Other, Z24)
GS_DEFINE_PIPELINE(pixelPipelineOtherZ16, Other, Z16)
GS_DEFINE_PIPELINE(pixelPipelineOtherZ16S, Other, Z16S)
GS_DEFINE_PIPELINE(pixelPipelineOtherZOther, Other, Other)
#undef GS_DEFINE_PIPELINE
