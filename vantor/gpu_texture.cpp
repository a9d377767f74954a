// The texture part of a GPU primitive record: what the program samples, the
// pages it reads, and a sprite's texel columns and rows, worked out here with
// the software GS's own conversions and wrap (a sprite's texel coordinates
// need a division per column and row, which the host makes once; the program
// then only reads and filters).
#include "gpu_raster.h"

#include "gs/gs_raster_backend.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_samplers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"

#include <cstring>

namespace {

// Record words of the texture part (shaders/raster.comp names them).
constexpr uint32_t kTextureWord = 40, kSizeWord = 41, kModeWord = 42, kRegionUWord = 43, kRegionVWord = 44;
constexpr uint32_t kSpriteColumnsWord = 46, kAttributeWord = 47;

uint32_t bits(float value) {
  uint32_t word;
  std::memcpy(&word, &value, 4);
  return word;
}

// The largest texel coordinate a wrap mode gives.
uint32_t axisLimit(uint32_t mode, uint32_t size, uint32_t minimum, uint32_t maximum) {
  if (mode <= 1) return size - 1;
  return mode == 2 ? maximum : (minimum | maximum);
}

// Page shape (in texels, as shifts) and pages per buffer row of a format the
// program samples; false for the others.
bool pageShape(uint32_t psm, uint32_t tbw, uint32_t& widthShift, uint32_t& heightShift, uint32_t& rowPages) {
  switch (psm) {
    case 0:   // PSMCT32
    case 1:   // PSMCT24
    case 27:  // PSMT8H
    case 36:  // PSMT4HL
    case 44:  // PSMT4HH
      widthShift = 6, heightShift = 5, rowPages = tbw;
      return true;
    case 2:   // PSMCT16
    case 10:  // PSMCT16S
      widthShift = 6, heightShift = 6, rowPages = tbw;
      return true;
    case 19:  // PSMT8
      widthShift = 7, heightShift = 6, rowPages = tbw >> 1;
      return true;
    case 20:  // PSMT4
      widthShift = 7, heightShift = 7, rowPages = tbw >> 1;
      return true;
    default:
      return false;
  }
}

// One texel axis of a pixel as the software GS's sampler makes it: the
// wrapped texel (nearest) or the two wrapped neighbours and the fraction
// (bilinear). Word 0: first | second << 16; word 1: the fraction's bits.
void appendAxis(const GsTexSource& t, float coordinate, uint32_t mode, uint32_t size, uint32_t minimum,
                uint32_t maximum, std::vector<uint32_t>& data) {
  if (!t.linearFilter) {
    const uint32_t c = wrapTexelCoordinate(gsFloatToInt32(coordinate), mode, size, minimum, maximum);
    data.push_back(c | c << 16);
    data.push_back(0);
    return;
  }
  const float shifted = coordinate - 0.5f;
  const int32_t first = gsFloorToInt32(shifted);
  const float fraction = shifted - float(first);
  const int32_t second = int32_t(uint32_t(first) + 1u);
  data.push_back(wrapTexelCoordinate(first, mode, size, minimum, maximum) |
                 wrapTexelCoordinate(second, mode, size, minimum, maximum) << 16);
  data.push_back(bits(fraction));
}

// A sprite's texel coordinate of pixel centre `pixel`, measured from the
// unclipped edge `origin`, in texel space (UV: rounded to sixteenths and
// limited as the GS's registers hold them; ST: through Q = 1).
float spriteCoordinate(const GsPrimitiveSetup& s, bool vertical, int64_t pixel) {
  const float start = vertical ? s.spriteV0 : s.spriteU0;
  const float delta = vertical ? s.spriteV1 - s.spriteV0 : s.spriteU1 - s.spriteU0;
  const float extent = vertical ? s.spriteHeight : s.spriteWidth;
  const int64_t origin = vertical ? s.spriteY : s.spriteX;
  const float texel = (float(pixel - origin) + 0.5f) / extent * delta + start;
  const GsTexSource& t = s.texSource;
  float x = 0, y = 0;
  if (s.spriteFst) {
    int32_t uv = gsFloatToInt32(texel * 16.0f + 0.5f);
    uv = uv < 0 ? 0 : uv > 0xFFFF ? 0xFFFF : uv;
    texelSpaceCoordinate(1, 0.0f, 0.0f, 1.0f, uint32_t(uv), uint32_t(uv), t.width, t.height, x, y);
  } else {
    const float st = texel / (vertical ? s.spriteTexHeight : s.spriteTexWidth);
    texelSpaceCoordinate(0, st, st, 1.0f, 0, 0, t.width, t.height, x, y);
  }
  return vertical ? y : x;
}

}  // namespace

bool describeGpuTexture(const GsPrimitiveSetup& s, const GsTex0& tex0, GpuPrimitive& record, GpuTarget& target,
                        std::vector<uint32_t>& data) {
  const GsTexSource& t = s.texSource;
  uint32_t widthShift, heightShift, rowPages;
  if (!t.swizzleTable || !pageShape(t.psm, t.tbw, widthShift, heightShift, rowPages)) return false;
  if (psmIsPalettised(t.psm) && !t.clut) return false;
  // The pages read: from the texture's first page to the one holding its
  // largest coordinates, and the next when it starts inside a page.
  const uint32_t limitU = axisLimit(t.wms, t.width, t.minU, t.maxU);
  const uint32_t limitV = axisLimit(t.wmt, t.height, t.minV, t.maxV);
  target.readFirst = t.tbp >> 5;
  target.readLast =
      target.readFirst + (limitV >> heightShift) * rowPages + (limitU >> widthShift) + ((t.tbp & 31) ? 1 : 0);
  if (target.readLast > 511) return false;  // wraps past the end of GS memory

  uint32_t* w = record.words;
  w[kTextureWord] = t.tbp | t.tbw << 14 | uint32_t(t.psm) << 20;
  w[kSizeWord] = t.width | t.height << 16;
  w[kModeWord] = uint32_t(t.wms) | uint32_t(t.wmt) << 2 | uint32_t(t.fst) << 4 | uint32_t(t.linearFilter) << 5 |
                 uint32_t(tex0.tfx & 3) << 6 | uint32_t(tex0.tcc & 1) << 8 | uint32_t(t.aem) << 9 |
                 uint32_t(t.ta0) << 16 | uint32_t(t.ta1) << 24;
  w[kRegionUWord] = uint32_t(t.minU) | uint32_t(t.maxU) << 16;
  w[kRegionVWord] = uint32_t(t.minV) | uint32_t(t.maxV) << 16;

  if (s.isSprite) {
    // What the program needs to map a point other than a pixel's centre
    // (textures read per sample): per axis the start and change of the
    // texel coordinate, the sprite's extent and first pixel, the texture's
    // size (ST coordinates).
    const float axes[2][5] = {{s.spriteU0, s.spriteU1 - s.spriteU0, s.spriteWidth, 0, s.spriteTexWidth},
                              {s.spriteV0, s.spriteV1 - s.spriteV0, s.spriteHeight, 0, s.spriteTexHeight}};
    for (uint32_t a = 0; a < 2; ++a) {
      for (uint32_t i = 0; i < 5; ++i) w[kAttributeWord + 5 * a + i] = bits(axes[a][i]);
      w[kAttributeWord + 5 * a + 3] = uint32_t(a == 0 ? s.spriteX : s.spriteY);
    }
    // Columns, then rows, of the clipped sprite.
    w[kSpriteColumnsWord] = uint32_t(s.spriteClipX1 - s.spriteClipX0 + 1);
    for (int64_t x = s.spriteClipX0; x <= s.spriteClipX1; ++x)
      appendAxis(t, spriteCoordinate(s, false, x), t.wms, t.width, t.minU, t.maxU, data);
    for (int64_t y = s.spriteClipY0; y <= s.spriteClipY1; ++y)
      appendAxis(t, spriteCoordinate(s, true, y), t.wmt, t.height, t.minV, t.maxV, data);
    return true;
  }
  // A triangle's vertex texture coordinates: U and V, or S, T and Q.
  const float* attributes[3] = {s.triFst ? s.triU : s.triS, s.triFst ? s.triV : s.triT, s.triQ};
  for (uint32_t a = 0; a < (s.triFst ? 2u : 3u); ++a)
    for (uint32_t i = 0; i < 3; ++i) w[kAttributeWord + 3 * a + i] = bits(attributes[a][i]);
  return true;
}
