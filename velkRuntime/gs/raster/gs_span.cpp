#include "gs/raster/gs_span.h"

GsPixelConstants buildPixelConstants(const GsPrimitiveSetup& s) {
  GsPixelConstants k;
  const uint64_t test = s.test;
  const bool ate = test & 1;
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
  k.plainStore = !s.fogEnable && k.alphaTestMethod == 1 && !s.destAlphaTest && !s.alphaBlend && !s.frameMask && !s.fba;
  return k;
}

GsSpanContext& initSpanContext(GsSpanContext& c, const GsPrimitiveSetup& s) {
  const GsSwizzleTables& t = gsSwizzleTables;
  c.frameSwizzleRow = t.ct32 + (s.frameBlock % 32) * 2048;
  c.framePageBase = s.frameBlock / 32;
  c.frameWidth = s.frameWidth & 0x3FF'FFFF;
  c.zSwizzleRow = t.z32 + (s.zBlock % 32) * 2048;
  c.zPageBase = s.zBlock / 32;
  c.zWidth = s.frameWidth & 0x3FF'FFFF;
  c.pixel = buildPixelConstants(s);
  const auto operand = [](uint32_t selector, uint32_t which) {
    const int16_t on = selector == which ? int16_t(-1) : int16_t(0);
    return _mm_setr_epi16(on, on, on, 0, on, on, on, 0);
  };
  c.blendACsMask2 = operand(s.alphaA, 0);
  c.blendACdMask2 = operand(s.alphaA, 1);
  c.blendBCsMask2 = operand(s.alphaB, 0);
  c.blendBCdMask2 = operand(s.alphaB, 1);
  c.blendDCsMask2 = operand(s.alphaD, 0);
  c.blendDCdMask2 = operand(s.alphaD, 1);
  c.fogColorX2 = _mm_setr_epi16(s.fogColorR, s.fogColorG, s.fogColorB, 0, s.fogColorR, s.fogColorG, s.fogColorB, 0);
  c.frameMaskX4 = _mm_set1_epi32(int32_t(s.frameMask));
  c.alphaRefX4 = _mm_set1_epi32(c.pixel.alphaRef);
  const auto mask = [](uint32_t selector, uint32_t which) { return selector == which ? 0xFFFF'FFFFu : 0u; };
  c.blendACsMask = mask(s.alphaA, 0);
  c.blendACdMask = mask(s.alphaA, 1);
  c.blendBCsMask = mask(s.alphaB, 0);
  c.blendBCdMask = mask(s.alphaB, 1);
  c.blendDCsMask = mask(s.alphaD, 0);
  c.blendDCdMask = mask(s.alphaD, 1);
  return c;
}
