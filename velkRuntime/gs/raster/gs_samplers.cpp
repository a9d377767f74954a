#include "gs/raster/gs_samplers.h"

#include <cmath>

#include "gs/raster/gs_sampler_inline.h"

uint32_t wrapTexelCoordinate(int32_t c, uint32_t mode, uint32_t size, uint32_t minimum,
                             uint32_t maximum) {
  switch (mode) {
    case 0:  // REPEAT, two's complement: -1 gives size - 1
      return uint32_t(c) & (size - 1);
    case 1:  // CLAMP
      if (c < 0) return 0;
      return uint32_t(c) > size - 1 ? size - 1 : uint32_t(c);
    case 2: {  // REGION_CLAMP: MAX wins when MIN exceeds it
      int64_t v = c;
      if (v < int64_t(minimum)) v = minimum;
      if (v > int64_t(maximum)) v = maximum;
      return uint32_t(v);
    }
    default:  // REGION_REPEAT: MIN is the mask, MAX the fixed bits
      return (uint32_t(c) & minimum) | maximum;
  }
}

void texelSpaceCoordinate(uint8_t fst, float s, float t, float q, uint32_t u, uint32_t v,
                          uint32_t width, uint32_t height, float& x, float& y) {
  if (fst) {
    x = float(u & 0xFFFF) * 0.0625f;
    y = float(v & 0xFFFF) * 0.0625f;
    return;
  }
  // A Q of magnitude 1e-8 or less (NaN included) counts as 1.0.
  float qq = std::fabs(q) > 1e-8f ? q : 1.0f;
  float r = 1.0f / qq;
  x = (r * s) * float(width);
  y = (r * t) * float(height);
}

uint32_t bilinearBlend(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, float fx,
                       float fy) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    float c00 = float((t00 >> shift) & 0xFF), c10 = float((t10 >> shift) & 0xFF);
    float c01 = float((t01 >> shift) & 0xFF), c11 = float((t11 >> shift) & 0xFF);
    float top = (c10 - c00) * fx + c00;
    float bottom = (c11 - c01) * fx + c01;
    float value = (bottom - top) * fy + top + 0.5f;
    result |= gsFloatToChannel(value) << shift;
  }
  return result;
}

using gs_sampling::sample;
using gs_sampling::TexFormat;

#define GS_DEFINE_SAMPLER(name, format)                                                     \
  uint32_t name(const GsTexSource* source, float s, float t, float q, uint32_t u, uint32_t v) { \
    return sample<TexFormat::format>(source, s, t, q, u, v);                                \
  }
GS_DEFINE_SAMPLER(sampleCT32, CT32)
GS_DEFINE_SAMPLER(sampleCT24, CT24)
GS_DEFINE_SAMPLER(sampleCT16, CT16)
GS_DEFINE_SAMPLER(sampleCT16S, CT16S)
GS_DEFINE_SAMPLER(sampleT8, T8)
GS_DEFINE_SAMPLER(sampleT4, T4)
GS_DEFINE_SAMPLER(sampleT8H, T8H)
GS_DEFINE_SAMPLER(sampleT4HL, T4HL)
GS_DEFINE_SAMPLER(sampleT4HH, T4HH)
GS_DEFINE_SAMPLER(sampleZ32, Z32)
GS_DEFINE_SAMPLER(sampleZ24, Z24)
GS_DEFINE_SAMPLER(sampleZ16, Z16)
GS_DEFINE_SAMPLER(sampleZ16S, Z16S)
#undef GS_DEFINE_SAMPLER

// Opaque magenta marks texels of a format that has no sampler, under both
// filters and whatever the coordinates.
uint32_t sampleInvalid(const GsTexSource*, float, float, float, uint32_t, uint32_t) {
  return 0xFFFF'00FFu;
}
