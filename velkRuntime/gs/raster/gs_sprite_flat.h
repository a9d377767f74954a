#pragma once
// An untextured sprite for the standard pipeline (PSMCT32 frame, PSMZ24
// depth): one colour, alpha, fog coefficient and depth for every pixel, so
// fog, the alpha test and its outcome, the blend decision and the stored
// alpha are settled once; each pixel then needs only its destination, the
// destination alpha test, the depth test, the blend and the stores. Every
// pixel of the clipped rectangle lies inside the scissor. Used by
// renderSpriteFlat and by the row routine of renderSpriteFlatSimd.

#include <cstdint>

#include "gs/raster/gs_pixel_pipeline_inline.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_swizzle.h"

class GsFlatSprite {
public:
  explicit GsFlatSprite(const GsPrimitiveSetup& s) : m_s(s) {
    r = s.spriteColor & 0xFF;
    g = (s.spriteColor >> 8) & 0xFF;
    b = (s.spriteColor >> 16) & 0xFF;
    as = s.spriteColor >> 24;
    if (s.fogEnable) {
      const uint32_t f = s.spriteFog & 0xFF;
      r = ((s.fogColorR * (255 - f)) >> 8) + ((r * f) >> 8);
      g = ((s.fogColorG * (255 - f)) >> 8) + ((g * f) >> 8);
      b = ((s.fogColorB * (255 - f)) >> 8) + ((b * f) >> 8);
    }
    const uint64_t test = s.test;
    if ((test & 1) && !gs_pipeline::alphaTestPasses(uint32_t(test >> 1) & 7, as, uint32_t(test >> 4) & 0xFF)) {
      switch ((test >> 12) & 3) {
        case 0: frameWrite = alphaWrite = zWrite = false; break;  // KEEP: nothing at all
        case 1: zWrite = false; break;                             // FB_ONLY
        case 2: frameWrite = alphaWrite = false; break;            // ZB_ONLY
        default: zWrite = alphaWrite = false; break;               // RGB_ONLY on a PSMCT32 frame
      }
    }
    keepDestAlpha = frameWrite && !alphaWrite;
    readDest = s.destAlphaTest || (frameWrite && (s.frameMask || s.alphaBlend || keepDestAlpha));
    blend = frameWrite && s.alphaBlend && (!s.pabe || (as & 0x80));
    storedAlpha = (alphaWrite && s.fba) ? (as | 0x80) : as;
    z = s.spriteZ > 0xFF'FFFFu ? 0xFF'FFFFu : s.spriteZ;
    storeZ = zWrite && !s.zMask;
    datm = uint32_t(test >> 15) & 1;
    plainColour = storedAlpha << 24 | b << 16 | g << 8 | r;
  }

  bool drawsNothing() const { return !frameWrite && !zWrite; }
  // The colour a pixel gets when nothing depends on its destination.
  uint32_t plain() const { return plainColour; }
  bool writesColour() const { return frameWrite; }
  bool readsDestination() const { return readDest; }
  bool writesDepth() const { return storeZ; }
  uint32_t depth() const { return z; }

  // Pixels first..last of row y.
  void row(uint32_t y, uint32_t first, uint32_t last) const {
    const GsPrimitiveSetup& s = m_s;
    const GsSwizzleTables& tables = gsSwizzleTables;
    for (uint32_t x = first; x <= last; ++x) {
      const uint32_t frameAddress = swizzleAddress32(tables.ct32, s.frameBlock, s.frameWidth, x, y);
      const uint32_t zAddress = swizzleAddress32(tables.z32, s.zBlock, s.frameWidth, x, y);
      const uint32_t dest = readDest ? vramLoad32(s.vram, frameAddress) : 0;
      if (s.destAlphaTest && (dest >> 31) != datm) continue;
      switch (s.zTest) {
        case 1: break;
        case 2: if (!(z >= (vramLoad32(s.vram, zAddress) & 0xFF'FFFFu))) continue; break;
        case 3: if (!(z > (vramLoad32(s.vram, zAddress) & 0xFF'FFFFu))) continue; break;
        default: continue;
      }
      if (frameWrite) {
        uint32_t out = plainColour;
        if (blend) {
          uint32_t pr = r, pg = g, pb = b;
          const int32_t c = s.alphaC == 0 ? int32_t(as) : s.alphaC == 1 ? int32_t(dest >> 24) : int32_t(s.alphaFix);
          uint32_t* channels[3] = {&pr, &pg, &pb};
          for (int i = 0; i < 3; ++i) {
            const int32_t cs = int32_t(*channels[i]), cd = int32_t((dest >> (8 * i)) & 0xFF);
            const int32_t a = gs_pipeline::blendSelect(s.alphaA, cs, cd);
            const int32_t bb = gs_pipeline::blendSelect(s.alphaB, cs, cd);
            const int32_t d = gs_pipeline::blendSelect(s.alphaD, cs, cd);
            const int32_t v = d + (((a - bb) * c) >> 7);
            *channels[i] = uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
          }
          out = storedAlpha << 24 | pb << 16 | pg << 8 | pr;
        }
        if (s.frameMask) out = (dest & s.frameMask) | (out & ~s.frameMask);
        if (keepDestAlpha) out = (out & 0xFF'FFFFu) | (dest & 0xFF00'0000u);
        vramStore32(s.vram, frameAddress, out);
      }
      if (storeZ) {
        s.vram[zAddress] = uint8_t(z);
        s.vram[zAddress + 1] = uint8_t(z >> 8);
        s.vram[zAddress + 2] = uint8_t(z >> 16);
      }
    }
  }

private:
  const GsPrimitiveSetup& m_s;
  uint32_t r = 0, g = 0, b = 0, as = 0;
  bool frameWrite = true, alphaWrite = true, zWrite = true;
  bool keepDestAlpha = false, readDest = false, blend = false, storeZ = false;
  uint32_t storedAlpha = 0, z = 0, datm = 0, plainColour = 0;
};
