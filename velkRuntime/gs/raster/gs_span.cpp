/*
 * Turns a primitive's setup into the values the span renderers use for each pixel.
 * buildPixelConstants unpacks the test bits and flags, and initSpanContext stores that result
 * beside the page addressing and the vector masks. The context keeps no pointer to the setup, so a
 * changed setup needs a new call.
 */
#include "gs/raster/gs_span.h"

GsPixelConstants buildPixelConstants(const GsPrimitiveSetup& s) {
  GsPixelConstants k;
  const uint64_t test = s.test;
  const bool ate = test & 1;
  // With the test off, method 1 lets each pixel pass, so the fail flags below have no effect. A
  // test value of 0x180B gives method 5, reference 0x80 and afail 1.
  k.alphaTestMethod = ate ? uint8_t((test >> 1) & 7) : 1;
  k.alphaRef = uint8_t(test >> 4);
  const uint32_t afail = uint32_t(test >> 12) & 3;
  k.failWritesFrame = afail == 1 || afail == 3;
  k.failWritesFrameAlpha = afail == 1 || (afail == 3 && !s.frameIsCT32);
  k.failWritesZ = afail == 2;
  k.fogEnable = s.fogEnable;
  k.alphaBlend = s.alphaBlend;
  k.pabe = s.pabe;
  k.fba = s.fba;
  k.destAlphaTest = s.destAlphaTest;
  k.datm = uint8_t((test >> 15) & 1);
  k.needsDestination = s.frameMask != 0 || s.alphaBlend;
  k.writesZ = !s.zMask;
  k.hasFrameMask = s.frameMask != 0;
  k.blendC = s.alphaC;
  k.blendFix = s.alphaFix;
  // writesZ is left out because finishStandardPixel still checks it on the plain path.
  k.plainStore = !s.fogEnable && k.alphaTestMethod == 1 && !s.destAlphaTest && !s.alphaBlend && !s.frameMask && !s.fba;
  return k;
}

GsSpanContext& initSpanContext(GsSpanContext& c, const GsPrimitiveSetup& s) {
  const GsSwizzleTables& t = gsSwizzleTables;
  // Block 96 gives table 0 and page 3.
  c.frameSwizzleRow = t.ct32 + (s.frameBlock % 32) * 2048;
  c.framePageBase = s.frameBlock / 32;
  // spanAddress keeps only the low nine bits of the page number, so this cut changes no address.
  c.frameWidth = s.frameWidth & 0x3FF'FFFF;
  c.zSwizzleRow = t.z32 + (s.zBlock % 32) * 2048;
  c.zPageBase = s.zBlock / 32;
  c.zWidth = s.frameWidth & 0x3FF'FFFF;
  c.pixel = buildPixelConstants(s);
  // Each blend operand's masks, for two pixels' channel lanes and for one
  // pixel: all ones where the selector takes Cs (which 0) or Cd (which 1).
  const auto operand = [](uint32_t selector, __m128i& cs2, __m128i& cd2, uint32_t& cs, uint32_t& cd) {
    const auto lanes = [](bool on) {
      const int16_t m = on ? int16_t(-1) : int16_t(0);
      return _mm_setr_epi16(m, m, m, 0, m, m, m, 0);
    };
    // A selector above 1 clears both masks, which makes the operand 0.
    cs2 = lanes(selector == 0);
    cd2 = lanes(selector == 1);
    cs = selector == 0 ? 0xFFFF'FFFFu : 0u;
    cd = selector == 1 ? 0xFFFF'FFFFu : 0u;
  };
  operand(s.alphaA, c.blendACsMask2, c.blendACdMask2, c.blendACsMask, c.blendACdMask);
  operand(s.alphaB, c.blendBCsMask2, c.blendBCdMask2, c.blendBCsMask, c.blendBCdMask);
  operand(s.alphaD, c.blendDCsMask2, c.blendDCdMask2, c.blendDCsMask, c.blendDCdMask);
  c.fogColorX2 = _mm_setr_epi16(s.fogColorR, s.fogColorG, s.fogColorB, 0, s.fogColorR, s.fogColorG, s.fogColorB, 0);
  c.frameMaskX4 = _mm_set1_epi32(int32_t(s.frameMask));
  // Reads c.pixel, so it must follow buildPixelConstants.
  c.alphaRefX4 = _mm_set1_epi32(c.pixel.alphaRef);
  return c;
}
