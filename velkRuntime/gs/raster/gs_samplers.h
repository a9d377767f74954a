#pragma once
// Texture samplers, one per texture PSM, and sampleInvalid for every other
// value. Each maps UV or STQ to texel space, filters nearest or bilinear,
// wraps by CLAMP, reads the texel through the format's swizzle table and
// expands it to RGBA8 (TEXA or the finished CLUT). Only the base level is read.

#include <cstdint>

struct GsTexSource;

#define GS_DECLARE_SAMPLER(name) \
  uint32_t name(const GsTexSource* source, float s, float t, float q, uint32_t u, uint32_t v)
GS_DECLARE_SAMPLER(sampleCT32);
GS_DECLARE_SAMPLER(sampleCT24);
GS_DECLARE_SAMPLER(sampleCT16);
GS_DECLARE_SAMPLER(sampleCT16S);
GS_DECLARE_SAMPLER(sampleT8);
GS_DECLARE_SAMPLER(sampleT4);
GS_DECLARE_SAMPLER(sampleT8H);
GS_DECLARE_SAMPLER(sampleT4HL);
GS_DECLARE_SAMPLER(sampleT4HH);
GS_DECLARE_SAMPLER(sampleZ32);
GS_DECLARE_SAMPLER(sampleZ24);
GS_DECLARE_SAMPLER(sampleZ16);
GS_DECLARE_SAMPLER(sampleZ16S);
GS_DECLARE_SAMPLER(sampleInvalid);
#undef GS_DECLARE_SAMPLER

// The CLAMP wrap of one texel coordinate: mode 0 REPEAT, 1 CLAMP,
// 2 REGION_CLAMP, 3 REGION_REPEAT. size is a power of two.
uint32_t wrapTexelCoordinate(int32_t c, uint32_t mode, uint32_t size, uint32_t minimum,
                             uint32_t maximum);

// Texel-space coordinate of the sampler rules: UV / 16, or (1/q' x s) x size
// with q' = 1 when |q| is not above 1e-8 (NaN included). Shared with the
// reference sampler so that both round alike.
void texelSpaceCoordinate(uint8_t fst, float s, float t, float q, uint32_t u, uint32_t v,
                          uint32_t width, uint32_t height, float& x, float& y);

// Bilinear blend of four RGBA8 texels with the fractions fx, fy (f32, each
// operation rounded in order, no fused multiply-add).
uint32_t bilinearBlend(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, float fx,
                       float fy);
