// Reference drawing paths of the software backend: one primitive pixel by
// pixel with plain scalar code and one pixel routine (drawPixel) that carries
// the whole pixel pipeline itself. Points and lines always use them; the
// sprite and triangle forms exist to be compared with the renderers. They
// round exactly as the renderers do (same single-precision operation order),
// so the two must leave GS memory byte-identical.
//
// The helpers below are the reference's own: triangle set-up, texel
// coordinates, CLAMP wrap, TEXA and the CLUT lookup are written out again here
// from the hardware rules rather than shared with the renderers, samplers and
// the CLUT expansion, so that a fault in those shows up as a difference. Only
// the saturating float conversions (gs_convert.h) and the pixel read and write
// functions of each format are common to both.

#include <cmath>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_line_walk.h"
#include "gs/raster/gs_psm.h"

namespace {

// --- triangle set-up, as the renderers' contract describes it -----------------

struct PlainTriangle {
  // Vertices relative to the drawing offset, normally moved by half a pixel as well.
  float x[3], y[3];
  // bias[k] is the least weight a pixel may have for vertex k, that is, against the edge opposite
  // that vertex.
  float bias[3];
  float texelOffset;  // added to interpolated UV before truncation
  // Inclusive pixel bounds, already limited to the scissor.
  int32_t minX, maxX, minY, maxY;
  float dy12, dy20, orientation, invAbsArea;
  // Kept in double because a float has 24 bits of precision and cannot hold every 32-bit depth.
  double z[3];
};

int32_t plainClamp(int32_t v, int32_t low, int32_t high) {
  if (v < low) return low;
  return v < high ? v : high;
}

// Edge k runs through a and b; it is inclusive (-0.0001) when the opposite
// vertex k lies right of it at its own height, or below a horizontal edge.
float plainBias(float xa, float ya, float xb, float yb, float xk, float yk) {
  bool right;
  // A horizontal edge is handled apart because the slope below divides by yb - ya.
  if (ya == yb)
    right = yk > ya;
  else
    right = xk > xa + (xb - xa) * (yk - ya) / (yb - ya);
  // A sample exactly on the edge has weight 0, so -0.0001 accepts it and 0.0001 rejects it. Two
  // triangles on opposite sides of a shared edge therefore do not both draw it. For the edge
  // (0,0)-(10,0) with the third vertex at (0,10), yk > ya makes the edge inclusive.
  return right ? -0.0001f : 0.0001f;
}

// Experiments: 109 samples the pixel at (x + 0.5, y + 0.5) of the vertices'
// own space (no half-pixel shift of the vertices), 110 truncates the
// interpolated UV without the texel-centre offset, 111 makes every edge
// inclusive.
bool plainTriangleSetup(const GsPrimitive& p, PlainTriangle& t) {
  const GSContext& c = p.state.context;
  // Read once, so that a change of mode cannot take effect halfway through one triangle's set-up.
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  // The shift drops the four fraction bits of the offset: 0x7008 becomes 1792, without its half
  // pixel.
  const float ofx = float(c.xyoffset.ofx >> 4), ofy = float(c.xyoffset.ofy >> 4);
  // The pixel loop samples at x + 0.5, so moving the vertices by 0.5 too makes pixel x sample the
  // original integer position x.
  const float centre = experiment == 109 ? 0.0f : 0.5f;
  for (int i = 0; i < 3; ++i) {
    t.x[i] = (p.vertices[i].x - ofx) + centre;
    t.y[i] = (p.vertices[i].y - ofy) + centre;
    t.z[i] = p.vertices[i].z;
  }
  // Twice the signed area; its sign depends on the winding, which orientation cancels later.
  const float area = (t.x[2] - t.x[1]) * (t.y[0] - t.y[2]) + (t.x[0] - t.x[2]) * (t.y[1] - t.y[2]);
  // Written as a negated comparison so that a NaN area is rejected as well. A right triangle with
  // legs of 0.03 has the value 0.0009 and is dropped before the division by the area.
  if (!(std::fabs(area) >= 0.001f)) return false;
  t.bias[0] = plainBias(t.x[1], t.y[1], t.x[2], t.y[2], t.x[0], t.y[0]);
  t.bias[1] = plainBias(t.x[2], t.y[2], t.x[0], t.y[0], t.x[1], t.y[1]);
  t.bias[2] = plainBias(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2]);
  if (experiment == 111) t.bias[0] = t.bias[1] = t.bias[2] = -0.0001f;
  t.texelOffset = experiment == 110 ? 0.0f : 0.5f;
  float lowX = t.x[0], highX = t.x[0], lowY = t.y[0], highY = t.y[0];
  for (int i = 1; i < 3; ++i) {
    lowX = std::fmin(lowX, t.x[i]);
    highX = std::fmax(highX, t.x[i]);
    lowY = std::fmin(lowY, t.y[i]);
    highY = std::fmax(highY, t.y[i]);
  }
  // A box wholly outside the scissor does not become empty but collapses onto its edge: 700..720
  // against 0..639 gives 639..639. The weight test then has to reject those pixels.
  t.minX = plainClamp(gsFloatToInt32(std::floor(lowX)), c.scissor.scax0, c.scissor.scax1);
  t.maxX = plainClamp(gsFloatToInt32(std::ceil(highX)), c.scissor.scax0, c.scissor.scax1);
  t.minY = plainClamp(gsFloatToInt32(std::floor(lowY)), c.scissor.scay0, c.scissor.scay1);
  t.maxY = plainClamp(gsFloatToInt32(std::ceil(highY)), c.scissor.scay0, c.scissor.scay1);
  t.orientation = area < 0 ? -1.0f : 1.0f;
  t.invAbsArea = 1.0f / std::fabs(area);
  t.dy12 = t.y[1] - t.y[2];
  t.dy20 = t.y[2] - t.y[0];
  return true;
}

// --- texel coordinates, wrap, TEXA and the CLUT ----------------------------------

void plainTexelCoordinate(uint8_t fst, float s, float t, float q, uint32_t u, uint32_t v,
                          uint32_t width, uint32_t height, float& x, float& y) {
  if (fst) {
    // UV carries four fraction bits, so 24 is texel 1.5.
    x = float(u & 0xFFFF) * 0.0625f;
    y = float(v & 0xFFFF) * 0.0625f;
    return;
  }
  // A q near zero, or NaN, is replaced by 1 so the division stays finite.
  const float divisor = std::fabs(q) > 1e-8f ? q : 1.0f;
  const float reciprocal = 1.0f / divisor;
  // Multiplying by the reciprocal can round differently from s / q, so this form must stay as it
  // is to match the renderers.
  x = (reciprocal * s) * float(width);
  y = (reciprocal * t) * float(height);
}

uint32_t plainWrap(int32_t c, uint32_t mode, uint32_t size, uint32_t minimum, uint32_t maximum) {
  // Repeat by mask, which needs a power-of-two size; -1 with size 256 wraps to 255.
  if (mode == 0) return uint32_t(c) & (size - 1);
  if (mode == 1) return c < 0 ? 0u : (uint32_t(c) >= size ? size - 1 : uint32_t(c));
  if (mode == 2) {
    // Compared in 64 bits so that a negative coordinate is not taken for a huge unsigned one. When
    // minimum exceeds maximum, every coordinate ends up at maximum.
    if (int64_t(c) > int64_t(maximum)) return maximum;
    if (int64_t(c) < int64_t(minimum)) return minimum > maximum ? maximum : minimum;
    return uint32_t(c);
  }
  // Region repeat: minimum acts as a mask and maximum as bits to set. Coordinate 37 with 15 and 64
  // gives 5 | 64 = 69.
  return (uint32_t(c) & minimum) | maximum;
}

uint32_t plainExpand16(uint32_t v) {
  // Each five-bit channel moves to the top of its byte with the low three bits zero, so 31 becomes
  // 248. Alpha is left at 0 for the caller to fill in.
  return (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19;
}

uint32_t plainTexa(uint32_t tpsm, uint32_t raw, const GsDrawState& st) {
  switch (tpsm) {
    case 1: {
      const uint32_t rgb = raw & 0xFF'FFFF;
      return rgb | (st.aem == 1 && rgb == 0 ? 0u : uint32_t(st.ta0)) << 24;
    }
    case 49:
      return raw & 0xFF'FFFF;
    case 2:
    case 10: {
      uint32_t alpha = st.ta0;
      // Bit 15 is tested first: 0x8000 takes ta1 even though its colour is black, and only 0x0000
      // can become transparent through aem.
      if (raw & 0x8000)
        alpha = st.ta1;
      else if (st.aem == 1 && (raw & 0x7FFF) == 0)
        alpha = 0;
      return plainExpand16(raw) | alpha << 24;
    }
    case 50:
    case 58:
      return plainExpand16(raw) | ((raw & 0x8000) ? 0x80u : 0u) << 24;
    default:
      return raw;
  }
}

// Palette entry n of the CLUT buffer (512 halves).
uint32_t plainClutEntry(const uint16_t* buffer, uint32_t n, const GsDrawState& st) {
  const GsTex0& t = st.context.tex0;
  const bool wide = t.cpsm == 2 || t.cpsm == 10;
  const bool fourBit = t.psm == 20 || t.psm == 36 || t.psm == 44;
  // csa counts blocks of 16 entries, so 3 starts at entry 48. Palettes of 16-bit entries can start
  // anywhere in 512 slots, 32-bit ones in 256.
  const uint32_t offset = (t.csa & (wide ? 31u : 15u)) * 16;
  const uint32_t entry = fourBit ? n % 16 : n % 256;
  uint32_t index = (offset + entry) % (wide ? 512u : 256u);
  // Here a row past the end sticks to the last row instead of wrapping. With csa 8 and n 0x95, 128
  // + 144 = 272 is replaced by 240, and the low digit gives entry 245.
  if (!wide && t.csm == 0 && (t.psm == 19 || t.psm == 27)) {
    const uint32_t upper = offset + (entry & 0xF0);
    index = (upper < 256 ? upper : 240) | (n & 15);
  }
  switch (t.cpsm) {
    case 0:
      // A 32-bit entry is split: its low half is at index and its high half 256 slots further on.
      return uint32_t(buffer[index]) | uint32_t(buffer[index + 256]) << 16;
    case 1:
      return plainTexa(1, uint32_t(buffer[index]) | uint32_t(buffer[index + 256] & 0xFF) << 16, st);
    case 2:
    case 10:
      return plainTexa(2, buffer[index], st);
    default:
      return 0xFFFF'00FFu;
  }
}

// Unlike plainTexa, frame alpha comes straight from bit 15 as 0 or 0x80; ta0 and ta1 play no part.
uint32_t expandFrame16(uint32_t v) {
  uint32_t r = (v & 31) << 3, g = ((v >> 5) & 31) << 3, b = ((v >> 10) & 31) << 3;
  return r | g << 8 | b << 16 | ((v & 0x8000) ? 0x80u : 0u) << 24;
}

uint32_t pack16(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Truncates rather than rounds, and keeps only the top bit of alpha.
  return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15;
}

uint32_t depthLimit(uint32_t zpsm) {
  switch (zpsm & 63) {
    case 49: return 0xFF'FFFF;
    case 50: case 58: return 0xFFFF;
    default: return 0xFFFF'FFFF;
  }
}

uint32_t clampByte(int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The texture function by its TFX x TCC table.
uint32_t textureFunction(uint32_t tfx, uint32_t tcc, uint32_t texel, uint32_t colour) {
  uint32_t at = texel >> 24, af = colour >> 24;
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    uint32_t ct = (texel >> (8 * i)) & 0xFF, cf = (colour >> (8 * i)) & 0xFF;
    uint32_t c;
    switch (tfx) {
      // 128 stands for 1.0: texel 200 with colour 128 stays 200, while colour 255 gives 398 and is
      // clipped to 255.
      case 0: c = (ct * cf) >> 7; break;
      case 1: c = ct; break;
      default: c = ((ct * cf) >> 7) + af; break;
    }
    out |= (c > 255 ? 255 : c) << (8 * i);
  }
  // Only tfx 0 and 2 combine the two alphas; 1 and 3 take the texel's alone, although 3 does add
  // the vertex alpha to the colour.
  uint32_t a;
  if (!tcc)
    a = af;
  else if (tfx == 0)
    a = (at * af) >> 7;
  else if (tfx == 2)
    a = at + af;
  else
    a = at;
  return out | (a > 255 ? 255 : a) << 24;
}

}  // namespace

// The steps follow the same order as pixelPipeline. Each early return comes before the two stores
// at the end, so a rejected pixel changes neither buffer.
void GSCpuBackend::drawPixel(const GsDrawState& state, int32_t x, int32_t y, uint32_t z,
                             uint8_t r8, uint8_t g8, uint8_t b8, uint8_t a8, uint8_t fog) {
  const GSContext& c = state.context;
  if (x < c.scissor.scax0 || x > c.scissor.scax1 || y < c.scissor.scay0 || y > c.scissor.scay1)
    return;
  uint32_t rgb[3] = {r8, g8, b8};
  uint32_t a = a8;
  if (state.fge) {
    const uint32_t fogColour[3] = {state.fogcolR, state.fogcolG, state.fogcolB};
    for (int i = 0; i < 3; ++i)
      rgb[i] = ((fogColour[i] * (255u - fog)) >> 8) + rgb[i] * fog / 256;
  }

  const uint64_t test = c.test;
  const uint32_t psm = c.frame.psm;
  bool writeFrame = true, writeZ = true, rgbOnly = false;
  if (test & 1) {
    uint32_t aref = uint32_t(test >> 4) & 0xFF;
    bool pass;
    switch ((test >> 1) & 7) {
      case 0: pass = false; break;
      case 1: pass = true; break;
      case 2: pass = a < aref; break;
      case 3: pass = a <= aref; break;
      case 4: pass = a == aref; break;
      case 5: pass = a >= aref; break;
      case 6: pass = a > aref; break;
      default: pass = a != aref; break;
    }
    if (!pass) {
      switch ((test >> 12) & 3) {
        case 0: return;
        case 1: writeZ = false; break;
        case 2: writeFrame = false; break;
        default:
          writeZ = false;
          // Alpha is held back only for a 32-bit frame; with a 16-bit frame this case still writes
          // the alpha bit.
          rgbOnly = psm == 0;
          break;
      }
    }
  }

  const uint32_t width = c.frame.fbw ? c.frame.fbw : 1;
  // Both base pointers count in units of 32 blocks, so fbp 10 is block 320.
  const uint32_t frameBase = c.frame.fbp * 32, zBase = c.zbuf.zbp * 32;
  // The destination alpha test is skipped for formats without a stored alpha bit, such as PSMCT24.
  const bool date = ((test >> 14) & 1) && (psm == 0 || psm == 2 || psm == 10);
  uint32_t destRaw = 0, dest = 0;
  if (date || (writeFrame && (c.frame.fbmsk || state.abe || rgbOnly))) {
    destRaw = readVramUnlocked(psm, frameBase, width, uint32_t(x), uint32_t(y));
    // destRaw stays in storage form for the alpha bit test, while dest is widened to 8-bit
    // channels for blending and masking. A 24-bit pixel gets alpha 0x80, which counts as 1.0 in
    // the blend.
    if (psmTexelBits(psm) == 16)
      dest = expandFrame16(destRaw);
    else if (psm == 1)
      dest = destRaw | 0x8000'0000u;
    else
      dest = destRaw;
  }
  if (date) {
    uint32_t datm = uint32_t(test >> 15) & 1;
    uint32_t bit = psm == 0 ? destRaw >> 31 : (destRaw >> 15) & 1;
    if (bit != datm) return;
  }

  const uint32_t zpsm = c.zbuf.zpsm;
  // Limiting comes before the comparison, so 0x1000000 in a 24-bit buffer is tested and stored as
  // 0xFFFFFF instead of wrapping to 0.
  if (z > depthLimit(zpsm)) z = depthLimit(zpsm);
  switch ((test >> 17) & 3) {
    case 0: return;
    case 1: break;
    case 2:
      if (z < readVramUnlocked(zpsm, zBase, width, uint32_t(x), uint32_t(y))) return;
      break;
    default:
      if (z <= readVramUnlocked(zpsm, zBase, width, uint32_t(x), uint32_t(y))) return;
      break;
  }

  // With pabe set, blending is decided per pixel by the top bit of the source alpha.
  if (writeFrame && state.abe && (!state.pabe || (a & 0x80))) {
    const uint32_t sa = uint32_t(c.alpha) & 3, sb = uint32_t(c.alpha >> 2) & 3;
    const uint32_t sc = uint32_t(c.alpha >> 4) & 3, sd = uint32_t(c.alpha >> 6) & 3;
    int32_t cc = sc == 0 ? int32_t(a) : sc == 1 ? int32_t(dest >> 24) : int32_t((c.alpha >> 32) & 0xFF);
    for (int i = 0; i < 3; ++i) {
      int32_t src = int32_t(rgb[i]), dst = int32_t((dest >> (8 * i)) & 0xFF);
      auto pick = [&](uint32_t sel) { return sel == 0 ? src : sel == 1 ? dst : 0; };
      // For (source - destination) with source 50, destination 200 and factor 64 the product is
      // -9600, shifted to -75; adding the destination gives 125, halfway between them.
      int32_t product = (pick(sa) - pick(sb)) * cc;
      // Arithmetic shift: a negative product rounds toward minus infinity.
      int32_t shifted = product >= 0 ? product / 128 : -((-product + 127) / 128);
      rgb[i] = clampByte(pick(sd) + shifted);
    }
  }
  // Done after blending so that the forced bit affects neither the pabe decision nor the blend
  // factor.
  if (writeFrame && !rgbOnly && (c.fba & 1) && psm != 1) a |= 0x80;

  uint32_t value = rgb[0] | rgb[1] << 8 | rgb[2] << 16 | a << 24;
  // Set mask bits keep the destination. The mask applies to 8-bit channels before packing, so for
  // a 16-bit frame its low three bits in each colour channel have no effect.
  if (c.frame.fbmsk) value = (dest & c.frame.fbmsk) | (value & ~c.frame.fbmsk);
  if (rgbOnly) value = (value & 0xFF'FFFF) | (dest & 0xFF00'0000u);
  if (psmTexelBits(psm) == 16)
    value = pack16(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24);
  if (writeFrame) writeVramUnlocked(psm, frameBase, width, uint32_t(x), uint32_t(y), value);
  if (writeZ && !c.zbuf.zmsk) writeVramUnlocked(zpsm, zBase, width, uint32_t(x), uint32_t(y), z);
}

void GSCpuBackend::drawLine(const GsPrimitive& p) {
  // walkLine chooses the pixels and supplies their values; drawPixel then applies the scissor and
  // every later test to each one.
  walkLine(p, [&](int32_t x, int32_t y, uint32_t z, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t fog) {
    drawPixel(p.state, x, y, z, r, g, b, a, fog);
  });
}

uint32_t GSCpuBackend::referenceTexel(const GsDrawState& state, int32_t x, int32_t y) const {
  const GSContext& c = state.context;
  const uint32_t tpsm = c.tex0.psm;
  // The limits are shifted down before narrowing to 32 bits, since the lower v limit occupies bits
  // 24-33 and would otherwise lose its top bits.
  const uint32_t wx = plainWrap(x, uint32_t(c.clamp) & 3, state.textureWidth,
                                uint32_t(c.clamp >> 4) & 0x3FF, uint32_t(c.clamp >> 14) & 0x3FF);
  const uint32_t wy = plainWrap(y, uint32_t(c.clamp >> 2) & 3, state.textureHeight,
                                uint32_t(c.clamp >> 24) & 0x3FF, uint32_t(c.clamp >> 34) & 0x3FF);
  // Without GS memory the raw value is 0 but is still converted, so an indexed texture then
  // returns its palette entry for index 0.
  const uint32_t raw =
      m_vram ? readPixelByPsm(nullptr, m_vram, tpsm, c.tex0.tbp0, c.tex0.tbw, wx, wy) : 0;
  switch (tpsm) {
    case 0: case 1: case 48: case 49: case 2: case 10: case 50: case 58:
      return plainTexa(tpsm, raw, state);
    case 19: case 20: case 27: case 36: case 44:
      return plainClutEntry(m_clut, raw, state);
    default:
      return 0xFFFF'00FFu;
  }
}

uint32_t GSCpuBackend::sampleReference(const GsDrawState& state, float s, float t, float q,
                                       uint32_t u, uint32_t v) const {
  if (!psmSupported(state.context.tex0.psm)) return 0xFFFF'00FFu;
  const uint32_t width = state.textureWidth ? state.textureWidth : 1;
  const uint32_t height = state.textureHeight ? state.textureHeight : 1;
  float uf, vf;
  plainTexelCoordinate(state.fst, s, t, q, u, v, width, height, uf, vf);
  if (!state.bilinear) return referenceTexel(state, gsFloatToInt32(uf), gsFloatToInt32(vf));
  // Moves texel centres onto whole numbers: 2.0 becomes 1.5, an equal mix of texels 1 and 2.
  uf -= 0.5f;
  vf -= 0.5f;
  // floor keeps the fractions in 0..1 for negative positions too: -0.25 gives texel -1 and
  // fraction 0.75.
  const int32_t x0 = gsFloatToInt32(std::floor(uf)), y0 = gsFloatToInt32(std::floor(vf));
  const float fx = uf - float(x0), fy = vf - float(y0);
  // Added as unsigned because the largest int32_t plus one would be undefined as a signed sum.
  const int32_t x1 = int32_t(uint32_t(x0) + 1u), y1 = int32_t(uint32_t(y0) + 1u);
  // Each neighbour is wrapped and looked up in the palette on its own, so filtering crosses a
  // repeat edge properly and mixes colours, not indices.
  const uint32_t c00 = referenceTexel(state, x0, y0), c10 = referenceTexel(state, x1, y0);
  const uint32_t c01 = referenceTexel(state, x0, y1), c11 = referenceTexel(state, x1, y1);
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a00 = float((c00 >> shift) & 0xFF), a10 = float((c10 >> shift) & 0xFF);
    const float a01 = float((c01 >> shift) & 0xFF), a11 = float((c11 >> shift) & 0xFF);
    const float top = a00 + (a10 - a00) * fx;
    const float bottom = a01 + (a11 - a01) * fx;
    result |= gsFloatToChannel(top + (bottom - top) * fy + 0.5f) << shift;
  }
  return result;
}

void GSCpuBackend::drawSpriteReference(const GsPrimitive& p) {
  const GsDrawState& st = p.state;
  const GSContext& c = st.context;
  const GsVertex& p0 = p.vertices[0];
  const GsVertex& p1 = p.vertices[1];
  // 64-bit, so that differences between extreme 32-bit coordinates cannot overflow.
  const int64_t ofx = c.xyoffset.ofx >> 4, ofy = c.xyoffset.ofy >> 4;
  const int64_t X0 = gsFloatToInt32(p0.x) - ofx, Y0 = gsFloatToInt32(p0.y) - ofy;
  const int64_t X1 = gsFloatToInt32(p1.x) - ofx, Y1 = gsFloatToInt32(p1.y) - ofy;
  const int64_t minX = X0 < X1 ? X0 : X1, minY = Y0 < Y1 ? Y0 : Y1;
  int64_t w = X1 > X0 ? X1 - X0 : X0 - X1, h = Y1 > Y0 ? Y1 - Y0 : Y0 - Y1;
  // A sprite of zero width or height still covers one pixel in that direction.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  // The far edge is excluded: x from 10 to 20 draws columns 10 to 19.
  const int64_t lastX = minX + w - 1, lastY = minY + h - 1;
  if (lastX < c.scissor.scax0 || minX > c.scissor.scax1 || lastY < c.scissor.scay0 ||
      minY > c.scissor.scay1)
    return;
  const int64_t cx0 = minX > c.scissor.scax0 ? minX : c.scissor.scax0;
  const int64_t cx1 = lastX < c.scissor.scax1 ? lastX : c.scissor.scax1;
  const int64_t cy0 = minY > c.scissor.scay0 ? minY : c.scissor.scay0;
  const int64_t cy1 = lastY < c.scissor.scay1 ? lastY : c.scissor.scay1;
  // Depth, colour and fog all come from the second vertex and are constant over the sprite.
  const uint32_t z = gsDoubleToUint32(p1.z);
  const uint32_t colour = uint32_t(p1.r) | uint32_t(p1.g) << 8 | uint32_t(p1.b) << 16 |
                          uint32_t(p1.a) << 24;

  float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
  const float texW = float(st.textureWidth ? st.textureWidth : 1);
  const float texH = float(st.textureHeight ? st.textureHeight : 1);
  if (st.tme) {
    if (st.fst) {
      s0 = float(p0.u >> 4);
      t0 = float(p0.v >> 4);
      s1 = float(p1.u >> 4);
      t1 = float(p1.v >> 4);
    } else {
      const float q0 = std::fabs(p0.q) > 1e-8f ? p0.q : 1.0f;
      const float q1 = std::fabs(p1.q) > 1e-8f ? p1.q : 1.0f;
      s0 = p0.s / q0 * texW;
      t0 = p0.t / q0 * texH;
      s1 = p1.s / q1 * texW;
      t1 = p1.t / q1 * texH;
    }
  }
  for (int64_t y = cy0; y <= cy1; ++y)
    for (int64_t x = cx0; x <= cx1; ++x) {
      uint32_t out = colour;
      if (st.tme) {
        // Measured from the unclipped minX, so the scissor does not shift the texture. With w 10
        // and s from 0 to 10, the first pixel gets 0.5, the centre of texel 0.
        const float S = (float(x - minX) + 0.5f) / float(w) * (s1 - s0) + s0;
        const float T = (float(y - minY) + 0.5f) / float(h) * (t1 - t0) + t0;
        uint32_t texel;
        if (st.fst) {
          int32_t u = gsFloatToInt32(S * 16.0f + 0.5f), v = gsFloatToInt32(T * 16.0f + 0.5f);
          // Limited here because plainTexelCoordinate masks to 16 bits, where -1 would turn into
          // 65535.
          u = u < 0 ? 0 : u > 0xFFFF ? 0xFFFF : u;
          v = v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v;
          texel = sampleReference(st, 0.0f, 0.0f, 1.0f, uint32_t(u), uint32_t(v));
        } else {
          // The division undoes the scaling by texture size that plainTexelCoordinate applies
          // again; q was already divided out at the corners, so it is 1.
          texel = sampleReference(st, S / texW, T / texH, 1.0f, 0, 0);
        }
        out = textureFunction(c.tex0.tfx, c.tex0.tcc, texel, colour);
      }
      drawPixel(st, int32_t(x), int32_t(y), z, uint8_t(out), uint8_t(out >> 8),
                uint8_t(out >> 16), uint8_t(out >> 24), p1.fog);
    }
}

void GSCpuBackend::drawTriangleReference(const GsPrimitive& p) {
  // Every pixel of the whole bounding box is tested (no span estimate), so the
  // renderers' span narrowing is checked as well.
  PlainTriangle g;
  if (!plainTriangleSetup(p, g)) return;
  const GsDrawState& st = p.state;
  const GSContext& c = st.context;
  float r[3], gr[3], b[3], a[3], f[3], u[3], v[3], ss[3], tt[3], qq[3];
  for (int i = 0; i < 3; ++i) {
    const GsVertex& vx = p.vertices[i];
    r[i] = vx.r;
    gr[i] = vx.g;
    b[i] = vx.b;
    a[i] = vx.a;
    f[i] = vx.fog;
    u[i] = vx.u;
    v[i] = vx.v;
    ss[i] = vx.s;
    tt[i] = vx.t;
    qq[i] = vx.q;
  }
  const GsVertex& last = p.vertices[2];
  const uint32_t flat = uint32_t(last.r) | uint32_t(last.g) << 8 | uint32_t(last.b) << 16 |
                        uint32_t(last.a) << 24;
  for (int32_t y = g.minY; y <= g.maxY; ++y) {
    const float yc = float(y) + 0.5f - g.y[2];
    for (int32_t x = g.minX; x <= g.maxX; ++x) {
      const float xc = float(x) + 0.5f - g.x[2];
      const float w0 = ((g.dy12 * xc + (g.x[2] - g.x[1]) * yc) * g.orientation) * g.invAbsArea;
      const float w1 = ((g.dy20 * xc + (g.x[0] - g.x[2]) * yc) * g.orientation) * g.invAbsArea;
      // Taken as the remainder, so the weights sum to 1 up to rounding.
      const float w2 = (1.0f - w0) - w1;
      // A weight below its bias rejects the pixel; a NaN weight does not.
      if (w0 < g.bias[0] || w1 < g.bias[1] || w2 < g.bias[2]) continue;
      // Vertex 1 is added before vertex 0: float addition depends on order, and changing it could
      // alter the last bit and break the match with the renderers.
      auto mix = [&](const float* k) { return (k[1] * w1 + k[0] * w0) + k[2] * w2; };
      const double zf = (g.z[1] * double(w1) + g.z[0] * double(w0)) + g.z[2] * double(w2);
      const uint32_t z = gsDoubleToUint32(zf + 0.5);
      uint32_t colour = flat;
      if (st.iip)
        colour = gsFloatToChannel(mix(r)) | gsFloatToChannel(mix(gr)) << 8 |
                 gsFloatToChannel(mix(b)) << 16 | gsFloatToChannel(mix(a)) << 24;
      // Fog is interpolated even when the colour is flat.
      const uint32_t fog = gsFloatToChannel(mix(f));
      if (st.tme) {
        uint32_t texel;
        if (st.fst) {
          // The interpolated value is in sixteenths of a texel, and the mask wraps it to 16 bits,
          // whereas the sprite path clamps.
          const uint32_t uu = uint32_t(gsFloatToInt32(mix(u) + g.texelOffset)) & 0xFFFF;
          const uint32_t vv = uint32_t(gsFloatToInt32(mix(v) + g.texelOffset)) & 0xFFFF;
          texel = sampleReference(st, 0.0f, 0.0f, 1.0f, uu, vv);
        } else {
          // s, t and q are interpolated separately and divided per pixel, which gives
          // perspective-correct texturing.
          texel = sampleReference(st, mix(ss), mix(tt), mix(qq), 0, 0);
        }
        colour = textureFunction(c.tex0.tfx, c.tex0.tcc, texel, colour);
      }
      drawPixel(st, x, y, z, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16),
                uint8_t(colour >> 24), uint8_t(fog));
    }
  }
}
