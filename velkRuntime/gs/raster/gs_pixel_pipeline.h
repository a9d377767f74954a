#pragma once
// The per-pixel pipeline in 25 variants, one per (frame group, depth format):
// scissor, fog, alpha test with AFAIL, destination-alpha test, depth test,
// blending, FBA, frame mask and the frame and depth stores. The variants differ
// only in how the destination pixel and the stored depth are read and written.
// Frame groups: CT32 (0), CT24 (1), CT16 (2), CT16S (10), Other; depth formats:
// Z32 (48), Z24 (49), Z16 (50), Z16S (58), ZOther.

#include <cstdint>

struct GsPrimitiveSetup;

#define GS_DECLARE_PIPELINE(name)                                                      \
  void name(const GsPrimitiveSetup* setup, int32_t x, int32_t y, uint32_t z, uint32_t rgba, \
            uint32_t fog)
GS_DECLARE_PIPELINE(pixelPipelineCT32Z32);
GS_DECLARE_PIPELINE(pixelPipelineCT32Z24);
GS_DECLARE_PIPELINE(pixelPipelineCT32Z16);
GS_DECLARE_PIPELINE(pixelPipelineCT32Z16S);
GS_DECLARE_PIPELINE(pixelPipelineCT32ZOther);
GS_DECLARE_PIPELINE(pixelPipelineCT24Z32);
GS_DECLARE_PIPELINE(pixelPipelineCT24Z24);
GS_DECLARE_PIPELINE(pixelPipelineCT24Z16);
GS_DECLARE_PIPELINE(pixelPipelineCT24Z16S);
GS_DECLARE_PIPELINE(pixelPipelineCT24ZOther);
GS_DECLARE_PIPELINE(pixelPipelineCT16Z32);
GS_DECLARE_PIPELINE(pixelPipelineCT16Z24);
GS_DECLARE_PIPELINE(pixelPipelineCT16Z16);
GS_DECLARE_PIPELINE(pixelPipelineCT16Z16S);
GS_DECLARE_PIPELINE(pixelPipelineCT16ZOther);
GS_DECLARE_PIPELINE(pixelPipelineCT16SZ32);
GS_DECLARE_PIPELINE(pixelPipelineCT16SZ24);
GS_DECLARE_PIPELINE(pixelPipelineCT16SZ16);
GS_DECLARE_PIPELINE(pixelPipelineCT16SZ16S);
GS_DECLARE_PIPELINE(pixelPipelineCT16SZOther);
GS_DECLARE_PIPELINE(pixelPipelineOtherZ32);
GS_DECLARE_PIPELINE(pixelPipelineOtherZ24);
GS_DECLARE_PIPELINE(pixelPipelineOtherZ16);
GS_DECLARE_PIPELINE(pixelPipelineOtherZ16S);
GS_DECLARE_PIPELINE(pixelPipelineOtherZOther);
#undef GS_DECLARE_PIPELINE

// Depth beyond what the format holds saturates to the format's maximum before
// the depth test and the store (a Z of 0x10000 into PSMZ16 would otherwise
// store 0 and punch a hole into the depth buffer). PSMZ32 and formats without
// a layout take z as it is.
inline uint32_t saturateDepth(uint32_t zPsm, uint32_t z) {
  switch (zPsm & 63) {
    case 49: return z > 0xFF'FFFFu ? 0xFF'FFFFu : z;
    case 50:
    case 58: return z > 0xFFFFu ? 0xFFFFu : z;
    default: return z;
  }
}

// 16-bit frame pixel from RGBA8: the top five bits of each channel and bit 31.
inline uint32_t packRgba16(uint32_t c) {
  return ((c >> 3) & 0x1F) | ((c >> 11) & 0x1F) << 5 | ((c >> 19) & 0x1F) << 10 |
         ((c >> 31) & 1) << 15;
}
// RGBA8 from a 16-bit frame pixel: low three bits zero, A 0x80 for bit 15.
inline uint32_t unpackRgba16(uint32_t v) {
  return ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) |
         ((v & 0x8000) ? 0x8000'0000u : 0u);
}
