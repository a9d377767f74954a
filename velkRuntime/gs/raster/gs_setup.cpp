/*
 * Turns the GS state and vertices of one draw into the GsPrimitiveSetup that the renderers read.
 * buildPrimitiveSetup fills the part that depends on state alone: frame, depth, blending and
 * texture, with the pixel writer and sampler chosen here as function pointers so that no format is
 * decoded per pixel. setupSprite or setupTriangle adds the geometry from the primitive and its own
 * state, reading nothing back from the setup, so neither half relies on the other having run
 * first. The geometry functions return false when there is nothing to draw, and the setup then
 * holds no geometry for that primitive.
 */
#include "gs/raster/gs_setup.h"

#include <cmath>

#include "gs/gs.h"
#include "gs/gs_raster_backend.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_pixel_pipeline.h"
#include "gs/raster/gs_psm.h"
#include "gs/raster/gs_samplers.h"
#include "gs/raster/gs_swizzle.h"

// Only the low six bits of each format count. A format outside the four known ones of its kind
// falls into the last row or column, so every input yields a writer: frame 2 with depth 49 gives
// row 2, column 1, pixelPipelineCT16Z24.
GsPixelWriterFn choosePixelWriter(uint32_t framePsm, uint32_t zPsm) {
  // Rows follow the frame switch and columns the depth switch below; reordering one without the
  // other pairs a draw with the wrong formats. chooseSpriteRenderer and chooseTriangleRenderer
  // compare the result with pixelPipelineCT32Z24 to decide whether a specialised renderer may run.
  static constexpr GsPixelWriterFn kWriters[5][5] = {
      {pixelPipelineCT32Z32, pixelPipelineCT32Z24, pixelPipelineCT32Z16, pixelPipelineCT32Z16S,
       pixelPipelineCT32ZOther},
      {pixelPipelineCT24Z32, pixelPipelineCT24Z24, pixelPipelineCT24Z16, pixelPipelineCT24Z16S,
       pixelPipelineCT24ZOther},
      {pixelPipelineCT16Z32, pixelPipelineCT16Z24, pixelPipelineCT16Z16, pixelPipelineCT16Z16S,
       pixelPipelineCT16ZOther},
      {pixelPipelineCT16SZ32, pixelPipelineCT16SZ24, pixelPipelineCT16SZ16,
       pixelPipelineCT16SZ16S, pixelPipelineCT16SZOther},
      {pixelPipelineOtherZ32, pixelPipelineOtherZ24, pixelPipelineOtherZ16,
       pixelPipelineOtherZ16S, pixelPipelineOtherZOther},
  };
  uint32_t row;
  switch (framePsm & 63) {
    case 0: row = 0; break;
    case 1: row = 1; break;
    case 2: row = 2; break;
    case 10: row = 3; break;
    default: row = 4; break;
  }
  uint32_t column;
  switch (zPsm & 63) {
    case 48: column = 0; break;
    case 49: column = 1; break;
    case 50: column = 2; break;
    case 58: column = 3; break;
    default: column = 4; break;
  }
  return kWriters[row][column];
}

// Picks the sampler and its address table together, because texelAddress trusts the table to have
// the layout of its format. CT24, T8H, T4HL and T4HH share the ct32 table: their texels lie inside
// 32-bit words, the last three in the top byte. An unknown format yields sampleInvalid and a null
// table, which that sampler does not read. A null table argument is allowed when only the sampler
// is wanted.
GsSamplerFn chooseSampler(uint32_t psm, const uint16_t** table) {
  const GsSwizzleTables& t = gsSwizzleTables;
  const uint16_t* chosen = nullptr;
  GsSamplerFn sampler = sampleInvalid;
  // A PSM byte with bits above the low six set has no sampler whatever the low
  // bits say.
  switch (psm < 64 ? psm : 64u) {
    case 0: chosen = t.ct32; sampler = sampleCT32; break;
    case 1: chosen = t.ct32; sampler = sampleCT24; break;
    case 2: chosen = t.ct16; sampler = sampleCT16; break;
    case 10: chosen = t.ct16s; sampler = sampleCT16S; break;
    case 19: chosen = t.t8; sampler = sampleT8; break;
    case 20: chosen = t.t4; sampler = sampleT4; break;
    case 27: chosen = t.ct32; sampler = sampleT8H; break;
    case 36: chosen = t.ct32; sampler = sampleT4HL; break;
    case 44: chosen = t.ct32; sampler = sampleT4HH; break;
    case 48: chosen = t.z32; sampler = sampleZ32; break;
    case 49: chosen = t.z32; sampler = sampleZ24; break;
    case 50: chosen = t.z16; sampler = sampleZ16; break;
    case 58: chosen = t.z16s; sampler = sampleZ16S; break;
    default: break;
  }
  if (table) *table = chosen;
  return sampler;
}

void buildFramebufferSetup(GsPrimitiveSetup& s, const GsDrawState& state, uint8_t* vram,
                           const PsmPixelTables& tables) {
  const GSContext& c = state.context;
  s.vram = vram;
  s.scissorX0 = c.scissor.scax0;
  s.scissorX1 = c.scissor.scax1;
  s.scissorY0 = c.scissor.scay0;
  s.scissorY1 = c.scissor.scay1;
  s.fogEnable = state.fge;
  s.fogColorR = state.fogcolR;
  s.fogColorG = state.fogcolG;
  s.fogColorB = state.fogcolB;
  // Base pointers count pages of 32 blocks, while the swizzle addressing works in blocks: fbp 70
  // becomes block 2240.
  s.frameBlock = c.frame.fbp * 32;
  // A buffer width of zero is drawn as one unit.
  s.frameWidth = c.frame.fbw ? c.frame.fbw : 1;
  s.framePsm = c.frame.psm;
  s.zBlock = c.zbuf.zbp * 32;
  s.zPsm = c.zbuf.zpsm;
  s.test = c.test;
  // ZTST, bits 17 and 18 of TEST: 0x50000 gives 2. Zero means no pixel passes, and
  // chooseSpriteRenderer keeps such draws off the fast and flat SIMD paths.
  s.zTest = uint32_t(c.test >> 17) & 3;
  s.alphaBlend = state.abe;
  s.pabe = state.pabe;
  // ALPHA packs four two-bit selectors from bit 0 up and the constant FIX from bit 32: 0x44 gives
  // A 0, B 1, C 0, D 1.
  s.alphaA = uint8_t(c.alpha & 3);
  s.alphaB = uint8_t((c.alpha >> 2) & 3);
  s.alphaC = uint8_t((c.alpha >> 4) & 3);
  s.alphaD = uint8_t((c.alpha >> 6) & 3);
  s.alphaFix = uint8_t(c.alpha >> 32);
  // A PSMCT24 frame has no alpha to force.
  s.fba = (c.fba & 1) && s.framePsm != 1;
  s.frameMask = c.frame.fbmsk;
  s.frameIs16Bit = psmTexelBits(s.framePsm) == 16;
  s.frameIsCT24 = s.framePsm == 1;
  s.frameIsCT32 = s.framePsm == 0;
  // DATE, bit 14 of TEST, is honoured only for frame formats that store alpha.
  s.destAlphaTest =
      ((c.test >> 14) & 1) && (s.framePsm == 0 || s.framePsm == 2 || s.framePsm == 10);
  s.zMask = c.zbuf.zmsk;
  s.readFrame = tables.read[s.framePsm & 63];
  s.readZ = tables.read[s.zPsm & 63];
  s.writeFrame = tables.write[s.framePsm & 63];
  s.writeZ = tables.write[s.zPsm & 63];
  s.pixelWriter = choosePixelWriter(s.framePsm, s.zPsm);
}

// Stores the vram and clut pointers without copying what they point to, so both must stay valid,
// and the colour table unchanged, until the last band of the draw has been rendered.
void buildTexSource(const GsDrawState& state, const uint8_t* vram, const uint32_t* clut,
                    GsTexSource& out) {
  const GSContext& c = state.context;
  out.vram = vram;
  out.clut = clut;
  out.ta0 = state.ta0;
  out.aem = state.aem;
  out.ta1 = state.ta1;
  out.tbp = c.tex0.tbp0;
  out.tbw = c.tex0.tbw;
  out.psm = c.tex0.psm;
  // A size of zero would turn the REPEAT mask, size - 1, into all ones and leave coordinates
  // unwrapped; 1 maps them all to texel 0.
  out.width = state.textureWidth ? state.textureWidth : 1;
  out.height = state.textureHeight ? state.textureHeight : 1;
  // CLAMP holds two-bit modes for U and V, then four ten-bit values. Their meaning depends on the
  // mode: in REGION_REPEAT minU 15 and maxU 32 turn coordinate 20 into (20 & 15) | 32 = 36.
  out.wms = uint8_t(c.clamp & 3);
  out.wmt = uint8_t((c.clamp >> 2) & 3);
  out.minU = uint16_t((c.clamp >> 4) & 0x3FF);
  out.maxU = uint16_t((c.clamp >> 14) & 0x3FF);
  out.minV = uint16_t((c.clamp >> 24) & 0x3FF);
  out.maxV = uint16_t((c.clamp >> 34) & 0x3FF);
  out.fst = state.fst;
  out.linearFilter = state.bilinear;
  // The format must already be in out.psm here; the call also fills swizzleTable.
  out.sampler = chooseSampler(out.psm, &out.swizzleTable);
}

// Expresses the texture function as lane masks, lanes 0 to 2 for colour and 3 for alpha, so the
// combiner needs no branch per pixel. In each lane exactly one of modulate, texel and vertexAlpha
// is all ones; highlight comes on top of that choice.
GsTfxMasks buildTfxMasks(uint32_t tcc, uint32_t tfx) {
  // Alpha source: 0 modulated texture alpha, 1 texture alpha, 2 vertex alpha.
  uint32_t alphaSource = tcc == 0 ? 2 : (tfx == 0 ? 0 : 1);
  bool decal = tfx == 1;
  bool highlight = tfx == 2 || tfx == 3;
  GsTfxMasks m;
  for (int i = 0; i < 3; ++i) {
    m.modulate.lane[i] = decal ? 0 : 0xFFFF;
    m.texel.lane[i] = decal ? 0xFFFF : 0;
    m.vertexAlpha.lane[i] = 0;
    m.highlight.lane[i] = highlight ? 0xFFFF : 0;
  }
  m.modulate.lane[3] = alphaSource == 0 ? 0xFFFF : 0;
  m.texel.lane[3] = alphaSource == 1 ? 0xFFFF : 0;
  m.vertexAlpha.lane[3] = alphaSource == 2 ? 0xFFFF : 0;
  // Highlight reaches alpha only for TFX 2 with texture alpha in use. With TCC 1, TFX 2 sets both
  // texel and highlight in this lane, while TFX 3 sets texel alone.
  m.highlight.lane[3] = (tfx == 2 && tcc == 1) ? 0xFFFF : 0;
  return m;
}

// Without texturing, texSource and tfx keep whatever the setup held before, so a reused setup may
// carry an old sampler. Readers must test the textured flag first, as both renderer choices do.
void buildPrimitiveSetup(GsPrimitiveSetup& setup, const GsDrawState& state, uint8_t* vram,
                         const PsmPixelTables& tables, const uint32_t* clut) {
  buildFramebufferSetup(setup, state, vram, tables);
  if (state.tme) {
    buildTexSource(state, vram, clut, setup.texSource);
    setup.tfx = buildTfxMasks(state.context.tex0.tcc, state.context.tex0.tfx);
  }
}

namespace {

int32_t clampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

// Same rule as texelSpaceCoordinate: the comparison fails for NaN too, so the divisor is never
// zero or NaN.
float stqQ(float q) { return std::fabs(q) > 1e-8f ? q : 1.0f; }

int32_t clampToScissor(int32_t v, int32_t low, int32_t high) {
  if (v < low) return low;
  return v < high ? v : high;
}

}  // namespace

// Reduces the two corners to a pixel rectangle cut to the scissor. Returns false, before writing
// anything, when the rectangle misses the scissor.
bool setupSprite(const GsPrimitive& p, GsPrimitiveSetup& out) {
  const GsDrawState& st = p.state;
  const GSContext& c = st.context;
  const GsVertex& v0 = p.vertices[0];
  const GsVertex& v1 = p.vertices[1];
  int64_t ofx = c.xyoffset.ofx >> 4, ofy = c.xyoffset.ofy >> 4;
  // Differences of saturated 32-bit positions can exceed 32 bits, so the rectangle is worked out
  // in 64.
  int64_t x0 = int64_t(gsFloatToInt32(v0.x)) - ofx, y0 = int64_t(gsFloatToInt32(v0.y)) - ofy;
  int64_t x1 = int64_t(gsFloatToInt32(v1.x)) - ofx, y1 = int64_t(gsFloatToInt32(v1.y)) - ofy;
  int64_t minX = x0 < x1 ? x0 : x1, minY = y0 < y1 ? y0 : y1;
  int64_t w = x1 > x0 ? x1 - x0 : x0 - x1;
  int64_t h = y1 > y0 ? y1 - y0 : y0 - y1;
  // The far edge is exclusive but a sprite covers at least one pixel each way: x from 10 to 20
  // gives columns 10 to 19, and 10 to 10 gives column 10.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  int64_t lastX = minX + w - 1, lastY = minY + h - 1;
  if (lastX < c.scissor.scax0 || minX > c.scissor.scax1 || lastY < c.scissor.scay0 ||
      minY > c.scissor.scay1)
    return false;
  // The unclipped origin may lie far outside the scissor and has to be saturated. The clip limits
  // below need only a cast, since the test above leaves them within scissor range.
  out.spriteX = clampToInt32(minX);
  out.spriteY = clampToInt32(minY);
  out.spriteClipX0 = int32_t(minX > c.scissor.scax0 ? minX : c.scissor.scax0);
  out.spriteClipX1 = int32_t(lastX < c.scissor.scax1 ? lastX : c.scissor.scax1);
  out.spriteClipY0 = int32_t(minY > c.scissor.scay0 ? minY : c.scissor.scay0);
  out.spriteClipY1 = int32_t(lastY < c.scissor.scay1 ? lastY : c.scissor.scay1);
  // Depth, colour and fog come from the second vertex alone; a sprite is flat.
  out.spriteZ = gsDoubleToUint32(v1.z);
  out.spriteColor = uint32_t(v1.r) | uint32_t(v1.g) << 8 | uint32_t(v1.b) << 16 |
                    uint32_t(v1.a) << 24;
  out.spriteFog = v1.fog;
  out.spriteTextured = st.tme;
  out.spriteFst = st.fst;
  out.boundsX0 = out.spriteClipX0;
  out.boundsX1 = out.spriteClipX1;
  out.boundsY0 = out.spriteClipY0;
  out.boundsY1 = out.spriteClipY1;
  if (!st.tme) return true;
  float texW = float(st.textureWidth ? st.textureWidth : 1);
  float texH = float(st.textureHeight ? st.textureHeight : 1);
  if (st.fst) {
    out.spriteU0 = float(v0.u >> 4);
    out.spriteV0 = float(v0.v >> 4);
    out.spriteU1 = float(v1.u >> 4);
    out.spriteV1 = float(v1.v >> 4);
  } else {
    // The perspective division is done once per corner, giving coordinates in texels.
    float q0 = stqQ(v0.q), q1 = stqQ(v1.q);
    out.spriteU0 = v0.s / q0 * texW;
    out.spriteV0 = v0.t / q0 * texH;
    out.spriteU1 = v1.s / q1 * texW;
    out.spriteV1 = v1.t / q1 * texH;
  }
  out.spriteWidth = float(w);
  out.spriteHeight = float(h);
  out.spriteTexWidth = texW;
  out.spriteTexHeight = texH;
  return true;
}

namespace {

// Edge k runs through vertices a and b; the opposite vertex k decides whether
// the edge is a left (or, when horizontal, top) edge, which is inclusive.
float edgeBias(float xa, float ya, float xb, float yb, float xk, float yk) {
  bool right;
  if (ya == yb)
    right = yk > ya;
  else
    right = xk > xa + (xb - xa) * (yk - ya) / (yb - ya);
  return right ? -0.0001f : 0.0001f;
}

}  // namespace

// Gathers what triangle setup needs from the state and nothing from the vertices, so one frame
// serves every triangle drawn under the same state.
GsTriangleFrame triangleFrameOf(const GsDrawState& st) {
  const GSContext& c = st.context;
  GsTriangleFrame f;
  f.ofx = float(c.xyoffset.ofx >> 4);
  f.ofy = float(c.xyoffset.ofy >> 4);
  f.scax0 = c.scissor.scax0;
  f.scax1 = c.scissor.scax1;
  f.scay0 = c.scissor.scay0;
  f.scay1 = c.scissor.scay1;
  f.iip = st.iip;
  f.tme = st.tme;
  f.fst = st.fst;
  // Mode 109 removes the pixel centre offset from the corners, 110 the texel offset, and 111 makes
  // all three edges inclusive. The load is relaxed because the mode guards no other data.
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  if (experiment == 109) f.pixelCentre = 0.0f;
  if (experiment == 110) f.texelCentre = 0.0f;
  f.inclusiveEdges = experiment == 111;
  return f;
}

namespace {

// Window positions of the three vertices and twice the signed area; false
// for a triangle that covers nothing.
bool triangleCorners(const GsVertex* vertices, const GsTriangleFrame& f, float (&X)[3], float (&Y)[3], float& D) {
  for (int i = 0; i < 3; ++i) {
    X[i] = (vertices[i].x - f.ofx) + f.pixelCentre;
    Y[i] = (vertices[i].y - f.ofy) + f.pixelCentre;
  }
  // The sign gives the winding: (0, 0), (10, 0), (0, 10) yields 100, and swapping two vertices
  // yields -100. The offsets cancel out.
  D = (X[2] - X[1]) * (Y[0] - Y[2]) + (X[0] - X[2]) * (Y[1] - Y[2]);
  // Degenerate and needle triangles draw nothing; so does an area that is not
  // a number (it would make every weight NaN, and NaN weights do not reject).
  return std::fabs(D) >= 0.001f;
}

// The limits are inclusive and clamped, never empty: a triangle spanning x 700 to 800 under a
// scissor of 0 to 639 gets columns 639 to 639. Unlike setupSprite, the callers still return true
// for it, so the edge tests must reject those pixels.
void triangleBox(const float (&X)[3], const float (&Y)[3], const GsTriangleFrame& f, int32_t (&box)[4]) {
  float minXf = gsMinNumber(gsMinNumber(X[0], X[1]), X[2]);
  float maxXf = gsMaxNumber(gsMaxNumber(X[0], X[1]), X[2]);
  float minYf = gsMinNumber(gsMinNumber(Y[0], Y[1]), Y[2]);
  float maxYf = gsMaxNumber(gsMaxNumber(Y[0], Y[1]), Y[2]);
  box[0] = clampToScissor(gsFloorToInt32(minXf), f.scax0, f.scax1);
  box[1] = clampToScissor(gsCeilToInt32(maxXf), f.scax0, f.scax1);
  box[2] = clampToScissor(gsFloorToInt32(minYf), f.scay0, f.scay1);
  box[3] = clampToScissor(gsCeilToInt32(maxYf), f.scay0, f.scay1);
}

}  // namespace

// Gives the box that setupTriangleGeometry would store, through the same helpers, without building
// a setup.
bool triangleBounds(const GsVertex* vertices, const GsTriangleFrame& f, int32_t (&box)[4]) {
  float X[3], Y[3], D;
  if (!triangleCorners(vertices, f, X, Y, D)) return false;
  triangleBox(X, Y, f, box);
  return true;
}

bool setupTriangle(const GsPrimitive& p, GsPrimitiveSetup& out) {
  return setupTriangleGeometry(p.vertices, triangleFrameOf(p.state), out);
}

bool setupTriangleGeometry(const GsVertex* vertices, const GsTriangleFrame& f, GsPrimitiveSetup& out) {
  float X[3], Y[3], D;
  if (!triangleCorners(vertices, f, X, Y, D)) return false;
  out.triX0 = X[0]; out.triY0 = Y[0];
  out.triX1 = X[1]; out.triY1 = Y[1];
  out.triX2 = X[2]; out.triY2 = Y[2];
  if (f.inclusiveEdges) {
    out.triEdgeBias[0] = out.triEdgeBias[1] = out.triEdgeBias[2] = -0.0001f;
  } else {
    // Bias k belongs to the edge opposite vertex k, where weight k is zero.
    out.triEdgeBias[0] = edgeBias(X[1], Y[1], X[2], Y[2], X[0], Y[0]);
    out.triEdgeBias[1] = edgeBias(X[2], Y[2], X[0], Y[0], X[1], Y[1]);
    out.triEdgeBias[2] = edgeBias(X[0], Y[0], X[1], Y[1], X[2], Y[2]);
  }
  int32_t box[4];
  triangleBox(X, Y, f, box);
  out.triMinX = box[0];
  out.triMaxX = box[1];
  out.triMinY = box[2];
  out.triMaxY = box[3];
  // Splits 1 / D into sign and magnitude: D = -200 gives -1, 0.005 and a signed inverse of -0.005.
  // The area test in triangleCorners keeps the divisor at 0.001 or more.
  out.triOrientation = D < 0 ? -1.0f : 1.0f;
  out.triInvAbsArea = 1.0f / std::fabs(D);
  out.triInvArea = out.triOrientation * out.triInvAbsArea;
  out.triDy12 = Y[1] - Y[2];
  out.triDy20 = Y[2] - Y[0];
  // Change of each vertex weight per pixel to the right. For (0, 0), (10, 0), (0, 10) the steps
  // are -0.1, 0.1 and 0; the third is derived from the others so that the weights keep their sum
  // of 1.
  out.triDw0dx = out.triDy12 * out.triInvArea;
  out.triDw1dx = out.triDy20 * out.triInvArea;
  out.triDw2dx = -(out.triDw0dx + out.triDw1dx);
  for (int i = 0; i < 3; ++i) {
    const GsVertex& v = vertices[i];
    out.triR[i] = float(v.r);
    out.triG[i] = float(v.g);
    out.triB[i] = float(v.b);
    out.triA[i] = float(v.a);
    out.triFog[i] = float(v.fog);
    // U and V stay in sixteenths of a texel; texelSpaceCoordinate scales them when sampling.
    out.triU[i] = float(v.u);
    out.triV[i] = float(v.v);
    out.triS[i] = v.s;
    out.triT[i] = v.t;
    out.triQ[i] = v.q;
    out.triZ[i] = v.z;
  }
  out.triTexelOffset = f.texelCentre;
  const GsVertex& v2 = vertices[2];
  // Without Gouraud shading the last vertex colours the whole triangle.
  out.triFlatColor = uint32_t(v2.r) | uint32_t(v2.g) << 8 | uint32_t(v2.b) << 16 |
                     uint32_t(v2.a) << 24;
  out.triGouraud = f.iip;
  out.triTextured = f.tme;
  out.triFst = f.fst;
  out.boundsX0 = out.triMinX;
  out.boundsX1 = out.triMaxX;
  out.boundsY0 = out.triMinY;
  out.boundsY1 = out.triMaxY;
  return true;
}
