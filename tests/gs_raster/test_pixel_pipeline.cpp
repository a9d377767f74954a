// The per-pixel pipeline: expected words from the GS pixel rules, checked on
// the pipeline variant chosen for each format pair and on the reference pixel
// routine.

#include <gtest/gtest.h>

#include "gs/cpu_backend.h"
#include "gs/raster/gs_pixel_pipeline.h"
#include "gs/raster/gs_setup.h"
#include "gs_test_util.h"

namespace {

constexpr uint64_t kAte = 1;
uint64_t atst(uint64_t m) { return m << 1; }
uint64_t aref(uint64_t v) { return v << 4; }
uint64_t afail(uint64_t v) { return v << 12; }
constexpr uint64_t kDate = 1ull << 14, kDatm = 1ull << 15;
uint64_t ztst(uint64_t v) { return v << 17; }

struct Pixel {
  GsTestVram vram;
  GSCpuBackend backend;
  GsDrawState state;
  Pixel(uint8_t framePsm, uint8_t zPsm) {
    backend.Initialize(vram.data(), kGsVramBytes);
    state.context.frame.fbp = 0;
    state.context.frame.fbw = 1;
    state.context.frame.psm = framePsm;
    state.context.zbuf.zbp = 8;
    state.context.zbuf.zpsm = zPsm;
    state.context.scissor = {0, 63, 0, 63};
    state.context.test = ztst(1);
  }
  void frame(uint32_t v) { backend.WriteVram(state.context.frame.psm, 0, 1, 3, 2, v); }
  void depth(uint32_t v) { backend.WriteVram(state.context.zbuf.zpsm, 256, 1, 3, 2, v); }
  uint32_t frame() { return backend.ReadVram(state.context.frame.psm, 0, 1, 3, 2); }
  uint32_t rawWord() { return backend.ReadVram(0, 0, 1, 3, 2); }
  uint32_t depth() { return backend.ReadVram(state.context.zbuf.zpsm, 256, 1, 3, 2); }
  uint32_t rawDepthWord() { return backend.ReadVram(48, 256, 1, 3, 2); }
  // Draws through the chosen pipeline variant, then through the reference
  // pixel routine on a copy of the starting memory, and checks both agree.
  void draw(uint32_t z, uint32_t rgba, uint32_t fog = 0, int32_t x = 3, int32_t y = 2) {
    std::vector<uint8_t> before = vram.bytes;
    GsPrimitiveSetup setup;
    buildFramebufferSetup(setup, state, vram.data(), backend.pixelTables());
    setup.pixelWriter(&setup, x, y, z, rgba, fog);
    std::vector<uint8_t> viaPipeline = vram.bytes;
    vram.bytes = before;
    backend.drawPixel(state, x, y, z, uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16),
                      uint8_t(rgba >> 24), uint8_t(fog));
    EXPECT_TRUE(viaPipeline == vram.bytes) << "pipeline and reference pixel differ";
    vram.bytes = viaPipeline;
  }
};

TEST(GsPixelPipeline, WriterChoiceTable) {
  EXPECT_EQ(choosePixelWriter(0, 49), pixelPipelineCT32Z24);
  EXPECT_EQ(choosePixelWriter(0, 48), pixelPipelineCT32Z32);
  EXPECT_EQ(choosePixelWriter(1, 50), pixelPipelineCT24Z16);
  EXPECT_EQ(choosePixelWriter(2, 58), pixelPipelineCT16Z16S);
  EXPECT_EQ(choosePixelWriter(10, 48), pixelPipelineCT16SZ32);
  EXPECT_EQ(choosePixelWriter(19, 49), pixelPipelineOtherZ24);
  EXPECT_EQ(choosePixelWriter(0, 51), pixelPipelineCT32ZOther);
  EXPECT_EQ(choosePixelWriter(64 + 0, 49 + 64), pixelPipelineCT32Z24);
}

TEST(GsPixelPipeline, ScissorEdgesAreInclusive) {
  Pixel p(0, 48);
  p.state.context.scissor = {2, 3, 1, 2};
  p.draw(0, 0x11223344);
  EXPECT_EQ(p.frame(), 0x11223344u);
  p.draw(0, 0x55555555, 0, 4, 2);
  EXPECT_EQ(p.backend.ReadVram(0, 0, 1, 4, 2), 0u);
  p.draw(0, 0x55555555, 0, 3, 3);
  EXPECT_EQ(p.backend.ReadVram(0, 0, 1, 3, 3), 0u);
}

TEST(GsPixelPipeline, FogFollowsTheFormula) {
  Pixel p(0, 48);
  p.state.fge = 1;
  p.state.fogcolR = 255;
  p.state.fogcolG = 0;
  p.state.fogcolB = 100;
  // F = 255: C x 255 >> 8, so 255 becomes 254 (not unchanged); alpha untouched.
  p.draw(0, 0x80FF80FF, 255);
  EXPECT_EQ(p.frame(), 0x80FE7FFEu);
  // F = 0: the fog colour x 255 >> 8.
  p.draw(0, 0x40FFFFFF, 0);
  EXPECT_EQ(p.frame(), 0x406300FEu);
}

struct AlphaCase {
  uint8_t framePsm;
  uint64_t afailMode;
  uint32_t expectedFrame;  // as read through the frame PSM
  uint32_t expectedDepth;
};

TEST(GsPixelPipeline, AlphaTestFailModesPerFrameFormat) {
  // Source 0x20 alpha fails GEQUAL 0x80. Destination starts as 0xAA556677
  // (CT32/CT24) or 0x8421 (CT16); depth starts at 5, z = 9.
  const AlphaCase cases[] = {
      {0, 0, 0xAA556677, 5},  {0, 1, 0x20112233, 5},
      {0, 2, 0xAA556677, 9},  {0, 3, 0xAA112233, 5},
      {1, 0, 0x556677, 5},    {1, 1, 0x112233, 5},
      {1, 2, 0x556677, 9},    {1, 3, 0x112233, 5},
      {2, 0, 0x8421, 5},      {2, 3, 0x0886 | 0x0000, 5},
  };
  for (const AlphaCase& c : cases) {
    Pixel p(c.framePsm, 48);
    p.state.context.test = kAte | atst(5) | aref(0x80) | afail(c.afailMode) | ztst(1);
    p.frame(c.framePsm == 2 ? 0x8421 : 0xAA556677);
    p.depth(5);
    p.draw(9, 0x20112233);
    EXPECT_EQ(p.frame(), c.expectedFrame) << "psm " << int(c.framePsm) << " afail " << c.afailMode;
    EXPECT_EQ(p.depth(), c.expectedDepth) << "psm " << int(c.framePsm) << " afail " << c.afailMode;
  }
}

TEST(GsPixelPipeline, RgbOnlyKeepsDestinationAlphaEvenWithFba) {
  Pixel p(0, 48);
  p.state.context.test = kAte | atst(0) | afail(3) | ztst(1);
  p.state.context.fba = 1;
  p.frame(0x12000000);
  p.draw(7, 0x7F334455);
  EXPECT_EQ(p.frame(), 0x12334455u);
  EXPECT_EQ(p.depth(), 0u);
  // On a 16-bit frame RGB_ONLY writes the whole pixel, FBA included.
  Pixel q(2, 48);
  q.state.context.test = kAte | atst(0) | afail(3) | ztst(1);
  q.state.context.fba = 1;
  q.draw(7, 0x00F8F8F8);
  EXPECT_EQ(q.frame(), 0xFFFFu);
}

TEST(GsPixelPipeline, DestinationAlphaTest) {
  struct Case {
    uint8_t psm;
    uint32_t dest;
    uint64_t datm;
    bool drawn;
  };
  const Case cases[] = {
      {0, 0x80000000, 0, false}, {0, 0x7FFFFFFF, 0, true}, {0, 0x80000000, kDatm, true},
      {2, 0x8000, 0, false},     {2, 0x7FFF, 0, true},     {10, 0x8000, kDatm, true},
      {1, 0xFFFFFF, 0, true},  // no destination alpha test on PSMCT24
  };
  for (const Case& c : cases) {
    Pixel p(c.psm, 48);
    p.state.context.test = kDate | c.datm | ztst(1);
    p.frame(c.dest);
    p.depth(1);
    p.draw(9, 0x00000000);
    bool drawn = p.depth() == 9;
    EXPECT_EQ(drawn, c.drawn) << "psm " << int(c.psm) << " dest " << std::hex << c.dest;
  }
}

TEST(GsPixelPipeline, DepthTests) {
  struct Case {
    uint32_t ztest, stored, z;
    bool drawn;
  };
  const Case cases[] = {{0, 0, 5, false}, {1, 9, 5, true},  {2, 5, 5, true},
                        {2, 6, 5, false}, {3, 5, 5, false}, {3, 4, 5, true}};
  for (const Case& c : cases) {
    Pixel p(0, 48);
    p.state.context.test = ztst(c.ztest);
    p.depth(c.stored);
    p.draw(c.z, 0x01020304);
    EXPECT_EQ(p.frame() == 0x01020304u, c.drawn) << c.ztest << " " << c.stored << " " << c.z;
  }
}

TEST(GsPixelPipeline, DepthBeyondTheFormatSaturates) {
  // PSMZ16 with z = 0x10000 stores 0xFFFF, not 0 (which would let everything
  // behind pass afterwards).
  Pixel p(0, 50);
  p.state.context.test = ztst(2);
  p.depth(0x1234);
  p.draw(0x10000, 0x01010101);
  EXPECT_EQ(p.depth(), 0xFFFFu);
  // PSMZ24: bits 24-31 of the word stay; bits 0-23 saturate.
  Pixel q(0, 49);
  q.state.context.test = ztst(2);
  q.backend.WriteVram(48, 256, 1, 3, 2, 0x12FFFFFF);
  q.draw(0x01000005, 0x01010101);
  EXPECT_EQ(q.frame(), 0x01010101u);
  EXPECT_EQ(q.rawDepthWord(), 0x12FFFFFFu);
  // Saturated z still compares: GREATER against the maximum fails.
  Pixel r(0, 49);
  r.state.context.test = ztst(3);
  r.depth(0xFFFFFF);
  r.draw(0x02000000, 0x01010101);
  EXPECT_EQ(r.frame(), 0u);
}

TEST(GsPixelPipeline, BlendArithmeticShiftAndClamp) {
  struct Case {
    uint64_t alpha;  // A | B << 2 | C << 4 | D << 6 | FIX << 32
    uint32_t source, dest, expected;
  };
  const uint64_t csCdAsCd = 0 | 1 << 2 | 0 << 4 | 1 << 6;
  const Case cases[] = {
      // As = 0x80: the source colour exactly.
      {csCdAsCd, 0x80405060, 0x00102030, 0x80405060},
      // As = 0xFF: the difference scaled by 255/128. Blue 0x10 + (0xE0 x 255 >> 7)
      // clamps at 255; red 0x20 + (-0x10 x 255 >> 7) = 32 - 32 = 0 (floor).
      {csCdAsCd, 0xFFF00010, 0x00100020, 0xFFFF0000},
      // (Cs - Cd) = -1 times As 1: the product -1 >> 7 is -1, not 0.
      {csCdAsCd, 0x01000009, 0x0000000A, 0x01000009},
      // C = FIX with FIX 0 stores D (Cd).
      {0 | 1 << 2 | 2 << 4 | 1 << 6, 0x80FFFFFF, 0x00112233, 0x80112233},
      // C = 3 acts as FIX: (Cs - 0) x 0x40 >> 7 + Cd.
      {0 | 2 << 2 | 3 << 4 | 1 << 6 | 0x40ull << 32, 0x80404040, 0x00F0F0F0, 0x80FFFFFF},
      // Negative result clamps to 0: (0 - Cs) x As + 0.
      {2 | 0 << 2 | 0 << 4 | 2 << 6, 0xFF808080, 0, 0xFF000000},
  };
  for (const Case& c : cases) {
    Pixel p(0, 48);
    p.state.abe = 1;
    p.state.context.alpha = c.alpha;
    p.frame(c.dest);
    p.draw(0, c.source);
    EXPECT_EQ(p.frame(), c.expected) << std::hex << c.alpha << " " << c.source;
  }
}

TEST(GsPixelPipeline, PabeSkipsBlendForLowAlpha) {
  Pixel p(0, 48);
  p.state.abe = 1;
  p.state.pabe = 1;
  p.state.context.alpha = 2 | 2 << 2 | 2 << 4 | 1 << 6;
  p.frame(0x00FFFFFF);
  p.draw(0, 0x7F102030);
  EXPECT_EQ(p.frame(), 0x7F102030u);
}

TEST(GsPixelPipeline, Ct24BlendUsesDestinationAlpha80) {
  Pixel p(1, 48);
  p.state.abe = 1;
  p.state.context.alpha = 0 | 2 << 2 | 1 << 4 | 2 << 6;  // Cs x Ad >> 7
  p.backend.WriteVram(0, 0, 1, 3, 2, 0x33000000);
  p.draw(0, 0x00405060);
  EXPECT_EQ(p.rawWord(), 0x33405060u);
}

TEST(GsPixelPipeline, FrameMask32And16) {
  Pixel p(0, 48);
  p.state.context.frame.fbmsk = 0xFFFFFFFF;
  p.frame(0xDEADBEEF);
  p.draw(0, 0x12345678);
  EXPECT_EQ(p.frame(), 0xDEADBEEFu);
  Pixel q(0, 48);
  q.state.context.frame.fbmsk = 0xFF000000;
  q.frame(0xAB000000);
  q.draw(0, 0x12345678);
  EXPECT_EQ(q.frame(), 0xAB345678u);
  // 16-bit frames: the mask acts on RGBA8 bit positions.
  Pixel r(2, 48);
  r.state.context.frame.fbmsk = 0x00000007;
  r.frame(0x0001);
  r.draw(0, 0x00000000);
  EXPECT_EQ(r.frame(), 0x0000u);
  Pixel s(2, 48);
  s.state.context.frame.fbmsk = 0x00000008;
  s.frame(0x0001);
  s.draw(0, 0x00000000);
  EXPECT_EQ(s.frame(), 0x0001u);
}

TEST(GsPixelPipeline, SixteenBitPacking) {
  EXPECT_EQ(packRgba16(0xFFFFFFFF), 0xFFFFu);
  EXPECT_EQ(packRgba16(0x00070707), 0x0000u);
  EXPECT_EQ(unpackRgba16(0xFFFF), 0x80F8F8F8u);
}

TEST(GsPixelPipeline, FbaSetsAlphaBit) {
  Pixel p(0, 48);
  p.state.context.fba = 1;
  p.draw(0, 0x01020304);
  EXPECT_EQ(p.frame(), 0x81020304u);
  Pixel q(1, 48);  // PSMCT24: FBA forced off, bits 24-31 kept
  q.state.context.fba = 1;
  q.backend.WriteVram(0, 0, 1, 3, 2, 0x44000000);
  q.draw(0, 0x01020304);
  EXPECT_EQ(q.rawWord(), 0x44020304u);
}

TEST(GsPixelPipeline, ZMaskAndOtherFrameFormats) {
  Pixel p(0, 48);
  p.state.context.zbuf.zmsk = 1;
  p.draw(7, 0x01020304);
  EXPECT_EQ(p.depth(), 0u);
  EXPECT_EQ(p.frame(), 0x01020304u);
  // A PSMT8 frame goes through the table functions: the low byte is stored.
  Pixel q(19, 48);
  q.draw(7, 0x010203AB);
  EXPECT_EQ(q.backend.ReadVram(19, 0, 1, 3, 2), 0xABu);
  EXPECT_EQ(q.depth(), 7u);
  // A frame without a layout loses its store but the depth works.
  Pixel r(5, 48);
  r.draw(7, 0x010203AB);
  EXPECT_EQ(r.depth(), 7u);
}

}  // namespace
