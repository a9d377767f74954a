#pragma once
// The per-pixel pipeline as a template over the frame group and the depth
// format. The 25 pipeline functions of gs_pixel_pipeline.h are its
// instances; the specialised renderers instantiate it inline for the standard
// PSMCT32 frame with a PSMZ24 depth buffer, so that every form runs exactly
// the same steps.

#include <cstdint>

#include "gs/raster/gs_pixel_pipeline.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_swizzle.h"

namespace gs_pipeline {

enum class FrameGroup { CT32, CT24, CT16, CT16S, Other };
enum class DepthFormat { Z32, Z24, Z16, Z16S, Other };

template <FrameGroup F>
inline uint32_t readFrameWord(const GsPrimitiveSetup* s, uint32_t x, uint32_t y) {
  const GsSwizzleTables& t = gsSwizzleTables;
  if constexpr (F == FrameGroup::CT32)
    return vramLoad32(s->vram, swizzleAddress32(t.ct32, s->frameBlock, s->frameWidth, x, y));
  else if constexpr (F == FrameGroup::CT24)
    return vramLoad32(s->vram, swizzleAddress32(t.ct32, s->frameBlock, s->frameWidth, x, y)) &
           0xFF'FFFFu;
  else if constexpr (F == FrameGroup::CT16)
    return vramLoad16(s->vram, swizzleAddress16(t.ct16, s->frameBlock, s->frameWidth, x, y));
  else if constexpr (F == FrameGroup::CT16S)
    return vramLoad16(s->vram, swizzleAddress16(t.ct16s, s->frameBlock, s->frameWidth, x, y));
  else
    return s->readFrame(s->vram, s->frameBlock, s->frameWidth, x, y);
}

template <FrameGroup F>
inline void writeFrameWord(const GsPrimitiveSetup* s, uint32_t x, uint32_t y, uint32_t value) {
  const GsSwizzleTables& t = gsSwizzleTables;
  if constexpr (F == FrameGroup::CT32)
    vramStore32(s->vram, swizzleAddress32(t.ct32, s->frameBlock, s->frameWidth, x, y), value);
  else if constexpr (F == FrameGroup::CT24)
    writeSwizzled24(t.ct32, s->vram, s->frameBlock, s->frameWidth, x, y, value);
  else if constexpr (F == FrameGroup::CT16)
    vramStore16(s->vram, swizzleAddress16(t.ct16, s->frameBlock, s->frameWidth, x, y), value);
  else if constexpr (F == FrameGroup::CT16S)
    vramStore16(s->vram, swizzleAddress16(t.ct16s, s->frameBlock, s->frameWidth, x, y), value);
  else
    s->writeFrame(s->vram, s->frameBlock, s->frameWidth, x, y, value);
}

// The depth buffer is addressed with the frame's width.
template <DepthFormat Z>
inline uint32_t readDepth(const GsPrimitiveSetup* s, uint32_t x, uint32_t y) {
  const GsSwizzleTables& t = gsSwizzleTables;
  if constexpr (Z == DepthFormat::Z32)
    return vramLoad32(s->vram, swizzleAddress32(t.z32, s->zBlock, s->frameWidth, x, y));
  else if constexpr (Z == DepthFormat::Z24)
    return vramLoad32(s->vram, swizzleAddress32(t.z32, s->zBlock, s->frameWidth, x, y)) &
           0xFF'FFFFu;
  else if constexpr (Z == DepthFormat::Z16)
    return vramLoad16(s->vram, swizzleAddress16(t.z16, s->zBlock, s->frameWidth, x, y));
  else if constexpr (Z == DepthFormat::Z16S)
    return vramLoad16(s->vram, swizzleAddress16(t.z16s, s->zBlock, s->frameWidth, x, y));
  else
    return s->readZ(s->vram, s->zBlock, s->frameWidth, x, y);
}

template <DepthFormat Z>
inline void writeDepth(const GsPrimitiveSetup* s, uint32_t x, uint32_t y, uint32_t z) {
  const GsSwizzleTables& t = gsSwizzleTables;
  if constexpr (Z == DepthFormat::Z32)
    vramStore32(s->vram, swizzleAddress32(t.z32, s->zBlock, s->frameWidth, x, y), z);
  else if constexpr (Z == DepthFormat::Z24)
    writeSwizzled24(t.z32, s->vram, s->zBlock, s->frameWidth, x, y, z);
  else if constexpr (Z == DepthFormat::Z16)
    vramStore16(s->vram, swizzleAddress16(t.z16, s->zBlock, s->frameWidth, x, y), z);
  else if constexpr (Z == DepthFormat::Z16S)
    vramStore16(s->vram, swizzleAddress16(t.z16s, s->zBlock, s->frameWidth, x, y), z);
  else
    s->writeZ(s->vram, s->zBlock, s->frameWidth, x, y, z);
}

template <DepthFormat Z>
inline uint32_t saturateFor(const GsPrimitiveSetup* s, uint32_t z) {
  if constexpr (Z == DepthFormat::Z24)
    return z > 0xFF'FFFFu ? 0xFF'FFFFu : z;
  else if constexpr (Z == DepthFormat::Z16 || Z == DepthFormat::Z16S)
    return z > 0xFFFFu ? 0xFFFFu : z;
  else if constexpr (Z == DepthFormat::Other)
    return saturateDepth(s->zPsm, z);
  else
    return z;
}

inline bool alphaTestPasses(uint32_t method, uint32_t as, uint32_t aref) {
  switch (method) {
    case 0: return false;
    case 1: return true;
    case 2: return as < aref;
    case 3: return as <= aref;
    case 4: return as == aref;
    case 5: return as >= aref;
    case 6: return as > aref;
    default: return as != aref;
  }
}

inline int32_t blendSelect(uint32_t selector, int32_t source, int32_t destination) {
  return selector == 0 ? source : selector == 1 ? destination : 0;
}

template <FrameGroup F, DepthFormat Z>
inline void pixelPipeline(const GsPrimitiveSetup* s, int32_t x, int32_t y, uint32_t z, uint32_t rgba,
                   uint32_t fog) {
  // 1. Scissor, inclusive on all four edges.
  if (x < s->scissorX0 || x > s->scissorX1 || y < s->scissorY0 || y > s->scissorY1) return;
  uint32_t ux = uint32_t(x), uy = uint32_t(y);

  uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF, as = rgba >> 24;

  // 3. Fog: C' = (FC x (255 - F) >> 8) + (C x F >> 8), each product shifted on
  // its own. The hardware's fog is a blend of 256ths, so F = 255 does not leave
  // the colour exactly unchanged: a channel of 255 becomes 254. We follow the
  // arithmetic, not the "255 means no fog" shorthand.
  if (s->fogEnable) {
    uint32_t f = fog & 0xFF;
    r = ((s->fogColorR * (255 - f)) >> 8) + ((r * f) >> 8);
    g = ((s->fogColorG * (255 - f)) >> 8) + ((g * f) >> 8);
    b = ((s->fogColorB * (255 - f)) >> 8) + ((b * f) >> 8);
  }

  // 4. Alpha test with AFAIL.
  bool frameWrite = true, alphaWrite = true, zWrite = true;
  const uint64_t test = s->test;
  if (test & 1) {
    if (!alphaTestPasses(uint32_t(test >> 1) & 7, as, uint32_t(test >> 4) & 0xFF)) {
      switch ((test >> 12) & 3) {
        case 0: return;                                        // KEEP
        case 1: zWrite = false; break;                         // FB_ONLY
        case 2: frameWrite = alphaWrite = false; break;        // ZB_ONLY
        default:                                               // RGB_ONLY
          zWrite = false;
          if (s->framePsm == 0) alphaWrite = false;
          break;
      }
    }
  }
  const bool keepDestAlpha = frameWrite && !alphaWrite && s->frameIsCT32;

  // 6. Destination read, only when a later step needs it.
  uint32_t destWord = 0, destColor = 0;
  if (s->destAlphaTest || (frameWrite && (s->frameMask || s->alphaBlend || keepDestAlpha))) {
    destWord = readFrameWord<F>(s, ux, uy);
    if (s->frameIs16Bit)
      destColor = unpackRgba16(destWord);
    else if (s->frameIsCT24)
      destColor = (destWord & 0xFF'FFFFu) | 0x8000'0000u;
    else
      destColor = destWord;
  }

  // 7. Destination alpha test, before the depth buffer is read.
  if (s->destAlphaTest) {
    uint32_t datm = uint32_t(test >> 15) & 1;
    uint32_t bit = s->framePsm == 0 ? destWord >> 31 : (destWord >> 15) & 1;
    if (bit != datm) return;
  }

  // 8. Depth test on the saturated depth.
  z = saturateFor<Z>(s, z);
  switch (s->zTest) {
    case 1: break;
    case 2: if (!(z >= readDepth<Z>(s, ux, uy))) return; break;
    case 3: if (!(z > readDepth<Z>(s, ux, uy))) return; break;
    default: return;
  }

  // 9. Blend: D + ((A - B) x C >> 7), arithmetic shift, clamped to 0..255.
  if (frameWrite && s->alphaBlend && (!s->pabe || (as & 0x80))) {
    int32_t c = s->alphaC == 0 ? int32_t(as)
                : s->alphaC == 1 ? int32_t(destColor >> 24)
                                 : int32_t(s->alphaFix);
    uint32_t* channels[3] = {&r, &g, &b};
    for (int i = 0; i < 3; ++i) {
      int32_t cs = int32_t(*channels[i]);
      int32_t cd = int32_t((destColor >> (8 * i)) & 0xFF);
      int32_t a = blendSelect(s->alphaA, cs, cd);
      int32_t bb = blendSelect(s->alphaB, cs, cd);
      int32_t d = blendSelect(s->alphaD, cs, cd);
      int32_t v = d + (((a - bb) * c) >> 7);
      *channels[i] = uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }

  // 10. FBA.
  if (alphaWrite && s->fba) as |= 0x80;

  // 11. Output word, frame mask, kept alpha, 16-bit packing.
  uint32_t out = as << 24 | b << 16 | g << 8 | r;
  if (s->frameMask) out = (destColor & s->frameMask) | (out & ~s->frameMask);
  if (keepDestAlpha) out = (out & 0xFF'FFFFu) | (destColor & 0xFF00'0000u);
  if (s->frameIs16Bit) out = packRgba16(out);

  // 12, 13. Stores.
  if (frameWrite) writeFrameWord<F>(s, ux, uy, out);
  if (zWrite && !s->zMask) writeDepth<Z>(s, ux, uy, z);
}


}  // namespace gs_pipeline
