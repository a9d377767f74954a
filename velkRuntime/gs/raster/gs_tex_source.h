#pragma once
// GsTexSource: everything a texture sampler reads, filled once per textured
// primitive by buildTexSource and only read afterwards.

#include <cstdint>

struct GsTexSource;

// A sampler: (source, s, t, q, u, v) -> texel RGBA8 (R in bits 0-7). s, t, q
// are read only for STQ addressing, u and v (sixteenths of a texel, low 16 bits
// used) only for UV addressing.
using GsSamplerFn = uint32_t (*)(const GsTexSource* source, float s, float t, float q,
                                 uint32_t u, uint32_t v);

struct GsTexSource {
  const uint8_t* vram = nullptr;
  const uint16_t* swizzleTable = nullptr;  // whole table of the format; null without layout
  const uint32_t* clut = nullptr;          // 256 finished RGBA8 entries for palettised formats
  uint8_t ta0 = 0, aem = 0, ta1 = 0;
  uint32_t tbp = 0;  // TEX0.TBP0 in 256-byte blocks
  uint32_t tbw = 0;  // TEX0.TBW as written (0 stays 0)
  uint8_t psm = 0;
  uint32_t width = 1, height = 1;  // 1 << min(TW, 10), 1 << min(TH, 10)
  uint8_t wms = 0, wmt = 0;
  uint16_t minU = 0, maxU = 0, minV = 0, maxV = 0;
  uint8_t fst = 0;
  uint8_t linearFilter = 0;
  GsSamplerFn sampler = nullptr;
};
