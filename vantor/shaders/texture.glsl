// Texturing of the drawing program (raster.comp includes it after its
// buffers): texel reads, the wrap of texel coordinates, nearest and bilinear
// filtering and the texture function, each as the software GS's sampler
// does it. A sprite's texel columns and rows come worked out from the host;
// a triangle's coordinates are made here from its weights.

// Record words of the texture part.
const uint kTexture = 40u;  // TBP0 | TBW << 14 | PSM << 20
const uint kTexSize = 41u;  // width | height << 16
// WMS | WMT << 2 | FST << 4 | bilinear << 5 | TFX << 6 | TCC << 8 | AEM << 9 | TA0 << 16 | TA1 << 24
const uint kTexMode = 42u;
const uint kRegionU = 43u, kRegionV = 44u;  // minimum | maximum << 16
const uint kPalette = 45u, kSpriteColumns = 46u;
// A triangle's U[3], V[3] or S[3], T[3], Q[3]; a sprite's mapping per axis
// (spriteCoordinate).
const uint kTexAttributes = 47u;

// The software GS's float-to-integer conversion: NaN gives 0, the ends
// saturate, the rest truncates toward zero.
int toInt32(float v) {
  if (v >= 2147483648.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  if (v > -2147483648.0 && v < 2147483648.0) return int(v);
  return 0;
}
int floorToInt32(float v) {
  int i = toInt32(v);
  if (float(i) > v && i != -2147483647 - 1) i -= 1;
  return i;
}

// The CLAMP wrap: 0 REPEAT, 1 CLAMP, 2 REGION_CLAMP (MAX wins over MIN),
// 3 REGION_REPEAT (MIN the mask, MAX the fixed bits).
uint wrapAxis(int c, uint mode, uint size, uint region) {
  const uint minimum = region & 0xFFFFu, maximum = region >> 16;
  if (mode == 0u) return uint(c) & (size - 1u);
  if (mode == 1u) return c < 0 ? 0u : min(uint(c), size - 1u);
  if (mode == 2u) return uint(min(max(c, int(minimum)), int(maximum)));
  return (uint(c) & minimum) | maximum;
}

const uint kTableT8 = 0u, kTableT4 = 32u * 64u * 128u;  // in textureTables

uint textureTable(uint entry) { return (textureTables[entry >> 1] >> ((entry & 1u) * 16u)) & 0xFFFFu; }
uint vramByte(uint address) { return (vram[address >> 2] >> ((address & 3u) * 8u)) & 255u; }

// One texel at wrapped coordinates, expanded to RGBA8: 32-, 24- and 16-bit
// colours (TEXA's alpha for 24 and 16 bits, none for black under AEM), or an
// index into the primitive's palette (8 or 4 bits, or the top byte or a
// nibble of it of a 32-bit word).
uint texel(uint base, uint x, uint y) {
  const uint texture = record(base + kTexture);
  const uint tbp = texture & 0x3FFFu, tbw = (texture >> 14) & 63u, psm = texture >> 20;
  if (psm == 2u || psm == 10u) {  // PSMCT16, PSMCT16S
    const uint page = (tbp >> 5) + (y >> 6) * tbw + (x >> 6);
    const uint table = psm == 2u ? kTableCT16 : kTableCT16S;
    const uint unit = page * 4096u + tables[table + (tbp & 31u) * 4096u + (y & 63u) * 64u + (x & 63u)];
    const uint address = (unit * 2u) & 0x3FFFFEu;
    const uint c = (vram[address >> 2] >> ((address & 2u) * 8u)) & 0xFFFFu;
    const uint mode = record(base + kTexMode);
    const uint alpha = (c & 0x8000u) != 0u                                  ? mode >> 24
                       : (((mode >> 9) & 1u) != 0u && (c & 0x7FFFu) == 0u) ? 0u
                                                                           : (mode >> 16) & 255u;
    return (c & 0x1Fu) << 3 | ((c >> 5) & 0x1Fu) << 11 | ((c >> 10) & 0x1Fu) << 19 | alpha << 24;
  }
  if (psm == 19u) {  // PSMT8
    const uint page = (tbp >> 5) + (y >> 6) * (tbw >> 1) + (x >> 7);
    const uint unit = page * 8192u + textureTable(kTableT8 + (tbp & 31u) * 8192u + (y & 63u) * 128u + (x & 127u));
    return spans[record(base + kPalette) + vramByte(unit & 0x3FFFFFu)];
  }
  if (psm == 20u) {  // PSMT4
    const uint page = (tbp >> 5) + (y >> 7) * (tbw >> 1) + (x >> 7);
    const uint unit = page * 16384u + textureTable(kTableT4 + (tbp & 31u) * 16384u + (y & 127u) * 128u + (x & 127u));
    const uint nibble = unit & 0x7FFFFFu;
    return spans[record(base + kPalette) + ((vramByte(nibble >> 1) >> ((nibble & 1u) * 4u)) & 15u)];
  }
  uint value = vram[word32(kTableCT32, tbp, tbw, x, y)];
  if (psm == 27u) return spans[record(base + kPalette) + (value >> 24)];          // PSMT8H
  if (psm == 36u) return spans[record(base + kPalette) + ((value >> 24) & 15u)];  // PSMT4HL
  if (psm == 44u) return spans[record(base + kPalette) + (value >> 28)];          // PSMT4HH
  if (psm == 1u) {                                                               // PSMCT24
    const uint mode = record(base + kTexMode);
    value &= 0xFFFFFFu;
    if (((mode >> 9) & 1u) == 0u || value != 0u) value |= ((mode >> 16) & 255u) << 24;
  }
  return value;
}

// Four texels blended per channel, each step rounded in order.
uint bilinear(uint t00, uint t10, uint t01, uint t11, float fx, float fy) {
  uint result = 0u;
  for (uint shift = 0u; shift < 32u; shift += 8u) {
    const float c00 = channel(t00, shift), c10 = channel(t10, shift);
    const float c01 = channel(t01, shift), c11 = channel(t11, shift);
    precise float top = (c10 - c00) * fx + c00;
    precise float bottom = (c11 - c01) * fx + c01;
    precise float value = ((bottom - top) * fy + top) + 0.5;
    result |= toChannel(value) << shift;
  }
  return result;
}

// The texel of an axis pair: first | second << 16 per axis, with fractions.
uint sampleTexels(uint base, uint mode, uint columns, float fx, uint rows, float fy) {
  const uint x0 = columns & 0xFFFFu, y0 = rows & 0xFFFFu;
  if (((mode >> 5) & 1u) == 0u) return texel(base, x0, y0);
  const uint x1 = columns >> 16, y1 = rows >> 16;
  return bilinear(texel(base, x0, y0), texel(base, x1, y0), texel(base, x0, y1), texel(base, x1, y1), fx, fy);
}

// One axis of a texel-space coordinate: the wrapped texel (nearest) or the
// two wrapped neighbours (chosen before wrapping, the increment wrapping as
// the hardware's adder) and the fraction (bilinear).
uint texelAxis(float coordinate, bool linear, uint mode, uint size, uint region, out float fraction) {
  if (!linear) {
    fraction = 0.0;
    return wrapAxis(toInt32(coordinate), mode, size, region) * 0x10001u;
  }
  precise float shifted = coordinate - 0.5;
  const int first = floorToInt32(shifted);
  precise float f = shifted - float(first);
  fraction = f;
  const int second = int(uint(first) + 1u);
  return wrapAxis(first, mode, size, region) | wrapAxis(second, mode, size, region) << 16;
}

float texAttribute(uint base, uint i) { return uintBitsToFloat(record(base + kTexAttributes + i)); }

// A triangle pixel's texel from its weights: UV (sixteenths, half a texel
// on) or ST over Q (a Q of magnitude 1e-8 or less, or NaN, counts as 1).
uint triangleTexel(uint base, float w0, float w1, float w2) {
  const uint mode = record(base + kTexMode), size = record(base + kTexSize);
  const uint width = size & 0xFFFFu, height = size >> 16;
  precise float x, y;
  if (((mode >> 4) & 1u) != 0u) {
    precise float u = weighted(texAttribute(base, 0u), texAttribute(base, 1u), texAttribute(base, 2u), w0, w1, w2) + 0.5;
    precise float v = weighted(texAttribute(base, 3u), texAttribute(base, 4u), texAttribute(base, 5u), w0, w1, w2) + 0.5;
    x = float(uint(toInt32(u)) & 0xFFFFu) * 0.0625;
    y = float(uint(toInt32(v)) & 0xFFFFu) * 0.0625;
  } else {
    const float s = weighted(texAttribute(base, 0u), texAttribute(base, 1u), texAttribute(base, 2u), w0, w1, w2);
    const float t = weighted(texAttribute(base, 3u), texAttribute(base, 4u), texAttribute(base, 5u), w0, w1, w2);
    const float q = weighted(texAttribute(base, 6u), texAttribute(base, 7u), texAttribute(base, 8u), w0, w1, w2);
    const float qq = abs(q) > uintBitsToFloat(0x322BCC77u) ? q : 1.0;  // 1e-8
    // The reciprocal rounded once to single precision, as a float division:
    // the double quotient is far closer than any float rounding boundary.
    const float r = float(1.0lf / double(qq));
    x = (r * s) * float(width);
    y = (r * t) * float(height);
  }
  const bool linear = ((mode >> 5) & 1u) != 0u;
  float fx, fy;
  const uint columns = texelAxis(x, linear, mode & 3u, width, record(base + kRegionU), fx);
  const uint rows = texelAxis(y, linear, (mode >> 2) & 3u, height, record(base + kRegionV), fy);
  return sampleTexels(base, mode, columns, fx, rows, fy);
}

// A sprite pixel's texel from the host's columns and rows (two words each:
// the axis pair and the fraction's bits). A pixel past the whole pixels (an
// edge cuts into it, super-sampled) takes the last column's or row's.
uint spriteTexel(uint base, int x, int y) {
  const uint data = record(base + kSpan);
  const int x0 = int(record(base + kSpriteBox)), x1 = int(record(base + kSpriteBox + 1u));
  const int y0 = int(record(base + kSpriteBox + 2u)), y1 = int(record(base + kSpriteBox + 3u));
  const uint column = data + 2u * uint(min(x, x1) - x0);
  const uint row = data + 2u * (record(base + kSpriteColumns) + uint(min(y, y1) - y0));
  return sampleTexels(base, record(base + kTexMode), spans[column], uintBitsToFloat(spans[column + 1u]), spans[row],
                      uintBitsToFloat(spans[row + 1u]));
}

// One axis of a sprite's texel-space coordinate at `offset` (0 to 1) into
// pixel `pixel`: the host's mapping of a pixel's centre (gpu_texture.cpp)
// at another point of the pixel. Words per axis: start, change, extent, first
// pixel, texture size (ST).
float spriteCoordinate(uint base, uint axis, int pixel, float offset, uint size) {
  const uint w = kTexAttributes + 5u * axis;
  const float start = texAttribute(base, 5u * axis), delta = texAttribute(base, 5u * axis + 1u);
  const float extent = texAttribute(base, 5u * axis + 2u), textureExtent = texAttribute(base, 5u * axis + 4u);
  const int origin = int(record(base + w + 3u));
  pixel = min(pixel, origin + int(extent) - 1);  // past the whole pixels: as the last
  precise float texel = ((float(pixel - origin) + offset) / extent) * delta + start;
  if (((record(base + kTexMode) >> 4) & 1u) != 0u) {
    precise float scaled = texel * 16.0 + 0.5;
    const int uv = clamp(toInt32(scaled), 0, 0xFFFF);
    return float(uint(uv)) * 0.0625;
  }
  precise float st = texel / textureExtent;
  precise float coordinate = st * float(size);
  return coordinate;
}

// A sprite's texel at a point of pixel (x, y) other than its centre.
uint spriteTexelAt(uint base, int x, int y, vec2 offset) {
  const uint mode = record(base + kTexMode), size = record(base + kTexSize);
  const uint width = size & 0xFFFFu, height = size >> 16;
  const bool linear = ((mode >> 5) & 1u) != 0u;
  float fx, fy;
  const uint columns =
      texelAxis(spriteCoordinate(base, 0u, x, offset.x, width), linear, mode & 3u, width, record(base + kRegionU), fx);
  const uint rows = texelAxis(spriteCoordinate(base, 1u, y, offset.y, height), linear, (mode >> 2) & 3u, height,
                              record(base + kRegionV), fy);
  return sampleTexels(base, mode, columns, fx, rows, fy);
}

// The texture function: per channel, MODULATE (T x C >> 7), DECAL (T) or
// the HIGHLIGHTs (T x C >> 7 plus the vertex alpha); alpha from the vertex
// (TCC 0), modulated (MODULATE) or the texel's, plus the vertex alpha under
// HIGHLIGHT; each limited to 255.
uint textureFunction(uint texelColour, uint colour, uint mode) {
  const uint tfx = (mode >> 6) & 3u, tcc = (mode >> 8) & 1u;
  const uint af = colour >> 24;
  uint result = 0u;
  for (uint shift = 0u; shift < 32u; shift += 8u) {
    const uint t = (texelColour >> shift) & 255u, c = (colour >> shift) & 255u;
    uint r;
    if (shift < 24u) {
      r = tfx == 1u ? t : (t * c) >> 7;
      if (tfx >= 2u) r += af;
    } else {
      r = tcc == 0u ? c : tfx == 0u ? (t * c) >> 7 : t;
      if (tfx == 2u && tcc == 1u) r += af;
    }
    result |= min(r, 255u) << shift;
  }
  return result;
}
