// Every specialised renderer and form against the generic renderer of its
// kind: seeded random setups for the standard pipeline (PSMCT32 frame, PSMZ24
// depth) with every test, blend, wrap mode and texture format, hostile floats
// too, drawn band by band with random band arguments; the renderer forced
// through fastPathAllowed and the experiment modes that pick the other forms.
// GS memory must come out byte-identical.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_pixel_pipeline.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_samplers.h"
#include "gs/raster/gs_swizzle.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"
#include "gs_random_primitive.h"

namespace {

const std::vector<uint8_t>& baseVram() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(kGsVramBytes);
    GsTestRandom r(4242);
    for (size_t i = 0; i < v.size(); i += 4) {
      const uint32_t word = r.next();
      std::memcpy(&v[i], &word, 4);
    }
    return v;
  }();
  return bytes;
}

GsTestVram& image(int which) {
  static GsTestVram images[2];
  return images[which];
}

// Experiment modes that change which specialised form runs (0: the ordinary
// choice). 13 would force the generic renderers themselves.
const int32_t kModes[] = {0, 0, 0, 0, 38, 40, 41, 44, 58, 59, 60, 61, 62, 64, 80, 90};

struct Case {
  uint64_t seed;
  int32_t mode;
  bool fast;
  uint32_t shift, count;
};

struct Outcome {
  bool drawable = false;
  GsRendererFn chosen = nullptr;
};

// Draws p by the generic renderer into image 0 and by the chosen one into
// image 1 (both the random base image, then what prepare writes); returns the
// first differing byte (VRAM size when equal).
size_t compare(const GsPrimitive& p, const Case& c, Outcome& outcome,
               const std::function<void(GsTestVram&)>& prepare = nullptr) {
  GsTestVram& a = image(0);
  GsTestVram& b = image(1);
  std::memcpy(a.data(), baseVram().data(), kGsVramBytes);
  std::memcpy(b.data(), baseVram().data(), kGsVramBytes);
  if (prepare) {
    prepare(a);
    prepare(b);
  }
  GSCpuBackend generic, specialised;
  generic.Initialize(a.data(), kGsVramBytes);
  specialised.Initialize(b.data(), kGsVramBytes);
  GsTexClut clut;
  clut.cbw = p.state.cbw;
  generic.LoadClut(p.state.context.tex0, clut);
  specialised.LoadClut(p.state.context.tex0, clut);
  GsPrimitiveSetup sa, sb;
  outcome.drawable = generic.prepareSetup(p, sa);
  if (!outcome.drawable || !specialised.prepareSetup(p, sb)) return kGsVramBytes;
  sa.fastPathAllowed = sb.fastPathAllowed = c.fast;
  const GsRendererFn genericRenderer = sa.isSprite ? renderSpriteGeneric : renderTriangleGeneric;
  for (uint32_t i = 0; i < c.count; ++i) genericRenderer(&sa, c.shift, c.count, i);
  abExperimentMode.store(c.mode);
  outcome.chosen = sb.isSprite ? chooseSpriteRenderer(sb) : chooseTriangleRenderer(sb);
  for (uint32_t i = c.count; i-- > 0;) outcome.chosen(&sb, c.shift, c.count, i);
  abExperimentMode.store(0);
  if (a.bytes == b.bytes) return kGsVramBytes;
  size_t at = 0;
  while (a.bytes[at] == b.bytes[at]) ++at;
  return at;
}

void runCases(bool sprite, bool hostile, uint64_t firstSeed, int cases) {
  // The four formats with specialised samplers most often; the others
  // (PSMCT24, PSMCT16S, PSMT8H, PSMT4HH, PSMT4HL and the depth formats read as
  // textures) go through the sampler pointer.
  const uint8_t texturePsms[] = {0, 0, 0, 2, 2, 19, 19, 20, 20, 1, 10, 27, 36, 44, 48, 49, 50, 58};
  int specialisedRuns = 0, drawable = 0;
  std::map<GsRendererFn, int> reached;
  std::map<uint32_t, int> texturedFormats, modes;
  for (int n = 0; n < cases; ++n) {
    const uint64_t seed = firstSeed + uint64_t(n);
    GsTestRandom r(seed);
    GsPrimitive p = randomPrimitive(r, sprite, hostile);
    GSContext& context = p.state.context;
    // The standard pipeline in most cases; the rest must fall back unchanged.
    if (r.below(8) != 0) {
      context.frame.psm = 0;
      context.zbuf.zpsm = 49;
    }
    context.tex0.psm = texturePsms[r.below(sizeof texturePsms)];
    if (r.below(3) == 0) context.test &= ~uint64_t(1);  // more runs without an alpha test
    if (r.below(2)) context.test = (context.test & ~(3ull << 17)) | (1ull << 17);  // ALWAYS, for the block fill
    if (r.below(3) == 0) p.state.abe = 0;
    if (r.below(4) == 0) context.frame.fbmsk = 0;
    if (sprite && r.below(3) == 0) p.state.tme = 0;
    // Keep the frame inside its width: rows then never share memory.
    GsScissor& sc = context.scissor;
    const uint16_t width = uint16_t((context.frame.fbw ? context.frame.fbw : 1) * 64);
    if (sc.scax1 >= width) sc.scax1 = width - 1;
    if (sc.scax0 > sc.scax1) sc.scax0 = sc.scax1;
    Case c;
    c.seed = seed;
    c.mode = kModes[r.below(sizeof kModes / sizeof kModes[0])];
    c.fast = r.below(4) != 0;
    c.shift = r.below(5);
    c.count = 1 + r.below(6);
    Outcome outcome;
    const size_t at = compare(p, c, outcome);
    ASSERT_EQ(at, size_t(kGsVramBytes))
        << (sprite ? "sprite" : "triangle") << " seed " << seed << " mode " << c.mode << " fast " << c.fast
        << " bands " << c.count << "<<" << c.shift << " tme " << int(p.state.tme) << " fst " << int(p.state.fst)
        << " tpsm " << int(context.tex0.psm) << " bilinear " << int(p.state.bilinear) << " fpsm "
        << int(context.frame.psm) << " zpsm " << int(context.zbuf.zpsm) << " byte 0x" << std::hex << at;
    if (!outcome.drawable) continue;
    ++drawable;
    ++reached[outcome.chosen];
    ++modes[uint32_t(c.mode)];
    if (p.state.tme) ++texturedFormats[context.tex0.psm];
    if (outcome.chosen != renderSpriteGeneric && outcome.chosen != renderTriangleGeneric) ++specialisedRuns;
  }
  // The cases must really reach the specialised forms, every one of them.
  EXPECT_GT(specialisedRuns, drawable / 2);
  const GsRendererFn forms[] = {renderSprite,         renderSpriteCT32,     renderSpriteT8,     renderSpriteT4,
                                renderSpriteFlat,     renderSpriteFlatSimd, renderSpriteFastCT16, renderSpriteFastCT32,
                                renderSpriteFastT8,   renderSpriteFastT4};
  const GsRendererFn triangleForms[] = {renderTriangle, renderTriangleCT16, renderTriangleCT32, renderTriangleT8,
                                        renderTriangleT4};
  if (sprite)
    for (GsRendererFn f : forms) EXPECT_GT(reached[f], 0);
  else
    for (GsRendererFn f : triangleForms) EXPECT_GT(reached[f], 0);
  // And every texture format and experiment mode of the lists is drawn.
  for (const uint8_t psm : texturePsms) EXPECT_GT(texturedFormats[psm], 0) << "texture psm " << int(psm);
  for (const int32_t mode : kModes) EXPECT_GT(modes[uint32_t(mode)], 0) << "mode " << mode;
}

TEST(GsSpecialisedRenderers, SpritesMatchTheGenericRenderer) { runCases(true, false, 100, 300); }
TEST(GsSpecialisedRenderers, TrianglesMatchTheGenericRenderer) { runCases(false, false, 10000, 300); }
TEST(GsSpecialisedRenderers, HostileFloatSpritesMatchTheGenericRenderer) { runCases(true, true, 20000, 300); }
TEST(GsSpecialisedRenderers, HostileFloatTrianglesMatchTheGenericRenderer) { runCases(false, true, 30000, 300); }

// The sprite fast paths in both their forms (four pixels a step, and one at a
// time under experiment 80) at the edges of the four-pixel walk: clipped
// widths that leave one to three live lanes, every wrap mode with region
// bounds, texel coordinates on texel edges and centres (filter fractions 0
// and 0.5), magnified and minified textures, each texture format, depth
// tests that pass, fail and mix within a group; states that only blend
// (their own finish), with the usual Cd + (Cs - Cd) x C and other equations.
TEST(GsSpecialisedRenderers, SpriteFastPathFormsMatchAtTheirEdges) {
  const uint8_t formats[] = {0, 2, 19, 20};
  // Up to 161: several chunks of 64 columns, which the four-pixel form makes
  // ready one by one as their first pixel passes the depth test.
  const uint32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 9, 13, 31, 33, 64, 70, 100, 161};
  int cases = 0, blendOnly = 0;
  for (uint64_t n = 0; n < 256; ++n) {
    GsTestRandom r(50000 + n);
    GsPrimitive p = randomPrimitive(r, true, false);
    GSContext& context = p.state.context;
    context.frame.psm = 0;
    context.frame.fbw = 3;
    context.zbuf.zpsm = 49;
    context.tex0.psm = formats[n % 4];
    context.tex0.tw = uint8_t(3 + r.below(4));
    context.tex0.th = uint8_t(3 + r.below(4));
    p.state.textureWidth = uint16_t(1u << context.tex0.tw);
    p.state.textureHeight = uint16_t(1u << context.tex0.th);
    p.state.tme = 1;
    p.state.bilinear = (n / 4) % 2;
    p.state.fst = r.below(4) != 0;
    if (r.below(2)) p.state.abe = 0;
    if (r.below(2)) context.test &= ~uint64_t(1);  // plain stores more often
    // Wrap modes with region bounds inside and outside the texture.
    const uint64_t wms = (n / 8) % 4, wmt = r.below(4);
    const uint64_t minU = r.below(40), maxU = minU + r.below(40), minV = r.below(40), maxV = minV + r.below(40);
    context.clamp = wms | wmt << 2 | minU << 4 | maxU << 14 | minV << 24 | maxV << 34;
    // The clipped rectangle: a width from the table at any column phase.
    const uint32_t width = widths[(n / 2) % (sizeof widths / sizeof widths[0])];
    GsScissor& sc = context.scissor;
    sc.scax0 = uint16_t(r.below(16));
    sc.scax1 = uint16_t(sc.scax0 + width - 1);
    sc.scay0 = uint16_t(r.below(8));
    sc.scay1 = uint16_t(sc.scay0 + 1 + r.below(20));
    context.xyoffset.ofx = context.xyoffset.ofy = 0;
    GsVertex& a = p.vertices[0];
    GsVertex& b = p.vertices[1];
    a.x = float(sc.scax0) - float(r.below(3));
    a.y = float(sc.scay0) - float(r.below(3));
    b.x = a.x + float(width + r.below(4));
    b.y = a.y + float(sc.scay1 - sc.scay0 + 1 + r.below(4));
    // Texel positions on edges (whole texels) and centres (halves), shifted
    // anywhere in the texture and beyond it; spans magnify, minify or repeat.
    const uint32_t span[] = {1, 2, 8, 16, 40, 128};
    a.u = uint16_t((r.below(80) * 2 + r.below(2)) * 8);
    a.v = uint16_t((r.below(80) * 2 + r.below(2)) * 8);
    b.u = uint16_t(a.u + span[r.below(6)] * 8 * (width + 1));
    b.v = uint16_t(a.v + span[r.below(6)] * 8);
    a.s = float(a.u) / 16.0f / float(p.state.textureWidth);
    a.t = float(a.v) / 16.0f / float(p.state.textureHeight);
    b.s = float(b.u) / 16.0f / float(p.state.textureWidth);
    b.t = float(b.v) / 16.0f / float(p.state.textureHeight);
    b.q = 1.0f;
    // Colour 128 makes MODULATE pass the texel through (and TCC 0 or DECAL
    // keep a constant alpha): the texture function as a byte mask.
    if (n % 3 != 0) {
      b.r = b.g = b.b = 0x80;
      if (n % 3 == 1) b.a = 0x80;
      if (n % 5 == 0) context.tex0.tfx = 0;
    }
    if (n % 6 == 5) {
      // Blending alone: no fog, alpha test, DATE, PABE, FBA or frame mask.
      p.state.abe = 1;
      p.state.fge = 0;
      p.state.pabe = 0;
      context.fba = 0;
      context.frame.fbmsk = 0;
      context.test &= ~(1ull | 1ull << 14);
      const uint64_t equation = n % 12 == 5 ? (0 | 1 << 2 | 1 << 6) : r.below(256) & ~(3ull << 4);
      context.alpha = equation | uint64_t(r.below(3)) << 4 | uint64_t(r.below(256)) << 32;
      ++blendOnly;
    }
    // ALWAYS, or a depth that some stored depths beat, or that few do (whole
    // chunks and rows hidden, others with a pixel or two shown).
    context.test = (context.test & ~(3ull << 17)) | uint64_t(1 + r.below(3)) << 17;
    const uint32_t depthKind = r.below(3);
    b.z = depthKind == 0 ? double(0xFF'FFFF) : double(r.next() & (depthKind == 1 ? 0xFF'FFFF : 0x3'FFFF));
    for (const int32_t mode : {0, 80}) {
      Case c{50000 + n, mode, true, r.below(5), 1 + r.below(4)};
      Outcome outcome;
      const size_t at = compare(p, c, outcome);
      ASSERT_EQ(at, size_t(kGsVramBytes))
          << "seed " << c.seed << " mode " << mode << " width " << width << " tpsm " << int(context.tex0.psm)
          << " bilinear " << int(p.state.bilinear) << " fst " << int(p.state.fst) << " wrap " << wms << "/" << wmt
          << " byte 0x" << std::hex << at;
      if (!outcome.drawable) continue;
      const GsRendererFn fast[] = {renderSpriteFastCT32, renderSpriteFastCT16, renderSpriteFastT8, renderSpriteFastT4};
      EXPECT_EQ(outcome.chosen, fast[n % 4]) << "seed " << c.seed;
      ++cases;
    }
  }
  EXPECT_GT(cases, 400);
  EXPECT_GT(blendOnly, 40);
}

// The four-pixel form makes a row's colours ready by chunks of 64 columns,
// each when its first pixel passes the depth test, and keeps a chunk's
// bilinear steps while the rows map onto the same texel rows (only the new
// bottom row read when they move down by one). A depth buffer that hides
// whole chunks in some rows: chunk 0 always shown, chunk 1 hidden in rows
// 4-11 of every 16 (the texel rows move on every 4 rows, so it misses a whole
// pair and comes back two or more pairs on, while chunk 0 moved by one),
// chunk 2 in rows 0-3, chunk 3 in odd rows; every texture format, both
// filters, plain stores and both blend-only finishes, one band and two.
TEST(GsSpecialisedRenderers, SpriteChunksShownAfterHiddenRowsMatch) {
  const auto hidden = [](uint32_t x, uint32_t y) {
    const uint32_t chunk = x / 64, phase = y % 16;
    return (chunk == 1 && phase >= 4 && phase < 12) || (chunk == 2 && phase < 4) || (chunk == 3 && (y & 1));
  };
  const auto depths = [&](GsTestVram& v) {
    buildSwizzleTables();
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t at = swizzleAddress32(gsSwizzleTables.z32, 100 * 32, 4, x, y);
        const uint32_t word = (v.word(at) & 0xFF00'0000u) | (hidden(x, y) ? 0xFF'FFFFu : 0u);
        std::memcpy(&v.bytes[at], &word, 4);
      }
  };
  int cases = 0;
  for (const uint8_t psm : {0, 2, 19, 20})
    for (const bool bilinear : {false, true})
      for (const uint64_t alpha : {0ull, 0x44ull, 0x61ull})  // none, (Cs - Cd) x As + Cd, (Cd - Cs) x FIX + Cd
        for (const uint32_t bands : {1u, 2u}) {
          GsPrimitive p;
          p.vertexCount = 2;
          GsDrawState& st = p.state;
          st.prim = 6;
          st.tme = 1;
          st.fst = 1;
          st.bilinear = bilinear;
          st.abe = alpha != 0;
          GSContext& context = st.context;
          context.frame.fbw = 4;
          context.zbuf.zbp = 100;
          context.zbuf.zpsm = 49;
          context.scissor = {0, 255, 0, 47};
          context.test = 1ull << 16 | 2ull << 17;  // GEQUAL
          context.alpha = alpha | 0x40ull << 32;
          context.tex0.psm = psm;
          context.tex0.tbp0 = 200 * 32;
          context.tex0.tbw = 2;
          context.tex0.tw = 7;
          context.tex0.th = 4;
          context.tex0.cbp = 300 * 32;
          context.tex0.cld = 1;
          st.textureWidth = 128;
          st.textureHeight = 16;
          p.vertices[1].x = 256;
          p.vertices[1].y = 48;
          p.vertices[1].r = p.vertices[1].g = p.vertices[1].b = 0x80;
          p.vertices[1].a = 0x60;
          p.vertices[1].u = 100 << 4;  // magnified both ways, a texel row every 4 rows
          p.vertices[1].v = 12 << 4;
          p.vertices[1].z = double(0x80'0000);
          const Case c{uint64_t(cases), 0, true, 3, bands};
          Outcome outcome;
          const size_t at = compare(p, c, outcome, depths);
          ASSERT_EQ(at, size_t(kGsVramBytes)) << "tpsm " << int(psm) << " bilinear " << bilinear << " alpha 0x"
                                              << std::hex << alpha << " bands " << bands << " byte 0x" << at;
          ASSERT_TRUE(outcome.drawable);
          const GsRendererFn fast[] = {renderSpriteFastCT32, renderSpriteFastCT16, renderSpriteFastT8,
                                       renderSpriteFastT4};
          EXPECT_EQ(outcome.chosen, fast[psm == 0 ? 0 : psm == 2 ? 1 : psm == 19 ? 2 : 3]);
          ++cases;
        }
  EXPECT_EQ(cases, 48);
}

// Each specialised renderer is reached by its own settings.
TEST(GsSpecialisedRenderers, TheChoiceFollowsFormatSamplerAndFastPaths) {
  GsPrimitiveSetup s;
  s.pixelWriter = pixelPipelineCT32Z24;
  s.zTest = 2;
  s.scissorX1 = s.scissorY1 = 10;
  s.isSprite = 1;
  EXPECT_EQ(chooseSpriteRenderer(s), renderSpriteFlat);
  s.fastPathAllowed = 1;
  EXPECT_EQ(chooseSpriteRenderer(s), renderSpriteFlatSimd);
  s.zTest = 0;
  EXPECT_EQ(chooseSpriteRenderer(s), renderSpriteFlat);
  s.zTest = 2;
  s.spriteTextured = 1;
  s.texSource.swizzleTable = gsSwizzleTables.ct32;
  const std::pair<GsSamplerFn, GsRendererFn> fast[] = {{sampleCT32, renderSpriteFastCT32},
                                                       {sampleCT16, renderSpriteFastCT16},
                                                       {sampleT8, renderSpriteFastT8},
                                                       {sampleT4, renderSpriteFastT4},
                                                       {sampleCT24, renderSprite}};
  for (const auto& [sampler, renderer] : fast) {
    s.texSource.sampler = sampler;
    EXPECT_EQ(chooseSpriteRenderer(s), renderer);
  }
  s.fastPathAllowed = 0;
  const std::pair<GsSamplerFn, GsRendererFn> plain[] = {{sampleCT32, renderSpriteCT32},
                                                        {sampleCT16, renderSprite},
                                                        {sampleT8, renderSpriteT8},
                                                        {sampleT4, renderSpriteT4}};
  for (const auto& [sampler, renderer] : plain) {
    s.texSource.sampler = sampler;
    EXPECT_EQ(chooseSpriteRenderer(s), renderer);
  }
  s.pixelWriter = pixelPipelineCT32Z32;
  EXPECT_EQ(chooseSpriteRenderer(s), renderSpriteGeneric);

  s.pixelWriter = pixelPipelineCT32Z24;
  s.isSprite = 0;
  s.triTextured = 1;
  const std::pair<GsSamplerFn, GsRendererFn> triangles[] = {{sampleCT32, renderTriangleCT32},
                                                            {sampleCT16, renderTriangleCT16},
                                                            {sampleT8, renderTriangleT8},
                                                            {sampleT4, renderTriangleT4},
                                                            {sampleZ32, renderTriangle}};
  for (const auto& [sampler, renderer] : triangles) {
    s.texSource.sampler = sampler;
    EXPECT_EQ(chooseTriangleRenderer(s), renderer);
  }
  abExperimentMode.store(59);
  s.texSource.sampler = sampleCT16;
  EXPECT_EQ(chooseTriangleRenderer(s), renderTriangle);
  abExperimentMode.store(13);
  EXPECT_EQ(chooseTriangleRenderer(s), renderTriangleGeneric);
  abExperimentMode.store(0);
}

}  // namespace
