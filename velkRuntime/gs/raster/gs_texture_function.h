#pragma once
// The GS texture function: texel T and vertex colour C combined by TFX and TCC
// through the four lane masks built once per primitive. Per lane (R, G, B, A):
//   ((T x C) >> 7 AND modulate) OR (T AND texel) OR (C AND vertexAlpha),
//   plus (Af AND highlight), limited to 255.
// Colour 128 stands for 1.0, so MODULATE with 128 passes the texel unchanged.

#include <cstdint>

#include "gs/raster/gs_setup.h"

inline uint32_t applyTextureFunction(const GsTfxMasks& m, uint32_t texel, uint32_t colour) {
  uint32_t af = colour >> 24;
  uint32_t out = 0;
  for (int lane = 0; lane < 4; ++lane) {
    uint32_t t = (texel >> (8 * lane)) & 0xFF;
    uint32_t c = (colour >> (8 * lane)) & 0xFF;
    uint32_t p = (t * c) >> 7;
    uint32_t r = (p & m.modulate.lane[lane]) | (t & m.texel.lane[lane]) |
                 (c & m.vertexAlpha.lane[lane]);
    r += af & m.highlight.lane[lane];
    out |= (r > 255 ? 255 : r) << (8 * lane);
  }
  return out;
}
