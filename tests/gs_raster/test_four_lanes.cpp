// The four-lane stage of the span forms against four calls of the one-pixel
// pipeline pixelPipelineCT32Z24 (the generic renderers' pipeline) over a
// table of states: every blend equation and factor with and without PABE,
// every alpha-test method with every AFAIL outcome, DATE with either DATM,
// frame masks, FBA, fog, every depth test that draws and ZMSK. Groups of four
// pixels at random places (some across a page column, where the lanes do not
// sit in pairs), colours with alphas about AREF, depths about the stored ones.
// The stage's short form for states that only blend (finishFourLanesBlend)
// against the same calls, over every blend equation and factor.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "gs/raster/gs_four_lanes.h"
#include "gs/raster/gs_pixel_pipeline.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_swizzle.h"
#include "gs_test_util.h"

namespace {

struct PipelineState {
  uint32_t atst = 1, afail = 0, ate = 0;
  uint32_t date = 0, datm = 0;
  uint32_t zTest = 1, zMask = 0;
  uint32_t blend = 0, a = 0, b = 1, c = 0, d = 1, fix = 0x80, pabe = 0;
  uint32_t fog = 0, fba = 0, frameMask = 0;
};

GsPrimitiveSetup setupOf(const PipelineState& p, uint8_t* vram, uint32_t aref, GsTestRandom& r) {
  GsPrimitiveSetup s;
  s.vram = vram;
  s.scissorX0 = 0;
  s.scissorX1 = 639;
  s.scissorY0 = 0;
  s.scissorY1 = 447;
  s.frameBlock = 0;
  s.frameWidth = 10;
  s.framePsm = 0;
  s.frameIsCT32 = 1;
  s.zBlock = 140 * 32;  // the frame is 140 pages
  s.zPsm = 49;
  s.test = uint64_t(p.ate) | uint64_t(p.atst) << 1 | uint64_t(aref) << 4 | uint64_t(p.afail) << 12 |
           uint64_t(p.date) << 14 | uint64_t(p.datm) << 15 | 1ull << 16 | uint64_t(p.zTest) << 17;
  s.zTest = p.zTest;
  s.destAlphaTest = uint8_t(p.date);
  s.zMask = uint8_t(p.zMask);
  s.alphaBlend = uint8_t(p.blend);
  s.pabe = uint8_t(p.pabe);
  s.alphaA = uint8_t(p.a);
  s.alphaB = uint8_t(p.b);
  s.alphaC = uint8_t(p.c);
  s.alphaD = uint8_t(p.d);
  s.alphaFix = uint8_t(p.fix);
  s.fba = uint8_t(p.fba);
  s.frameMask = p.frameMask;
  s.fogEnable = uint8_t(p.fog);
  s.fogColorR = uint8_t(r.next());
  s.fogColorG = uint8_t(r.next());
  s.fogColorB = uint8_t(r.next());
  s.pixelWriter = pixelPipelineCT32Z24;
  return s;
}

enum class Stage { Whole, Blend, StandardBlend };

// Runs groups of the state through both paths, stopping at the first difference.
void compareState(const PipelineState& p, GsTestRandom& r, GsTestVram& scalar, GsTestVram& lanes,
                  Stage stage = Stage::Whole) {
  const uint32_t aref = r.below(256);
  GsPrimitiveSetup one = setupOf(p, scalar.data(), aref, r);
  GsPrimitiveSetup four = one;
  four.vram = lanes.data();
  GsSpanContext ctx;
  initSpanContext(ctx, four);
  for (int group = 0; group < 12; ++group) {
    // Mostly groups at multiples of four; some anywhere, some across a page column.
    uint32_t x = r.below(160) * 4;
    if (group % 3 == 1) x = r.below(637);
    if (group % 4 == 3) x = 64 * r.below(9) + 61 + r.below(3);
    const uint32_t y = r.below(448);
    const uint32_t covered = r.below(16);
    uint32_t colour[4], fog[4], z[4], frameAddress[4], zAddress[4], depthWord[4];
    uint32_t inLanes = 0;
    for (uint32_t l = 0; l < 4; ++l) {
      frameAddress[l] = spanFrameAddress(ctx, x + l, y);
      zAddress[l] = spanZAddress(ctx, x + l, y);
      const uint32_t alphas[] = {aref, aref - 1, aref + 1, 0x7F, 0x80, r.next()};
      colour[l] = (r.next() & 0xFF'FFFFu) | (alphas[r.below(6)] & 0xFF) << 24;
      fog[l] = r.below(256);
      depthWord[l] = lanes.word(zAddress[l]);
      const uint32_t stored = depthWord[l] & 0xFF'FFFFu;
      const uint32_t depths[] = {stored, stored + 1, stored - 1, r.next(), 0xFF'FFFFu + r.below(3)};
      z[l] = depths[r.below(5)];
      // The caller's depth test on the depth limited to 24 bits.
      const uint32_t limited = z[l] > 0xFF'FFFFu ? 0xFF'FFFFu : z[l];
      const bool depthPasses = p.zTest == 1 || (p.zTest == 2 && limited >= stored) || (p.zTest == 3 && limited > stored);
      if ((covered >> l & 1) && depthPasses) inLanes |= 1u << l;
    }
    for (uint32_t l = 0; l < 4; ++l)
      if (covered >> l & 1) pixelPipelineCT32Z24(&one, int32_t(x + l), int32_t(y), z[l], colour[l], fog[l]);
    uint32_t limited[4];
    for (uint32_t l = 0; l < 4; ++l) limited[l] = z[l] > 0xFF'FFFFu ? 0xFF'FFFFu : z[l];
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthWord));
    const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour));
    const __m128i depths = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limited));
    const __m128i* storedDepth = group % 2 ? &stored : nullptr;
    if (stage == Stage::Whole)
      finishFourLanes(lanes.data(), ctx, inLanes, colours, _mm_loadu_si128(reinterpret_cast<const __m128i*>(fog)),
                      depths, frameAddress, zAddress, storedDepth);
    else if (stage == Stage::Blend)
      finishFourLanesBlend<false>(lanes.data(), ctx, inLanes, colours, depths, frameAddress, zAddress, storedDepth);
    else
      finishFourLanesBlend<true>(lanes.data(), ctx, inLanes, colours, depths, frameAddress, zAddress, storedDepth);
    for (uint32_t l = 0; l < 4; ++l) {
      SCOPED_TRACE(testing::Message() << "group " << group << " x " << x << " y " << y << " lane " << l << " covered "
                                      << covered << " colour " << std::hex << colour[l] << " z " << z[l] << " fog "
                                      << fog[l] << " aref " << aref);
      ASSERT_EQ(scalar.word(frameAddress[l]), lanes.word(frameAddress[l]));
      ASSERT_EQ(scalar.word(zAddress[l]), lanes.word(zAddress[l]));
    }
  }
  ASSERT_TRUE(scalar.bytes == lanes.bytes) << "a word outside the groups was written";
}

std::string describe(const PipelineState& p) {
  std::ostringstream o;
  o << "ate " << p.ate << " atst " << p.atst << " afail " << p.afail << " date " << p.date << "/" << p.datm
    << " ztst " << p.zTest << " zmsk " << p.zMask << " blend " << p.blend << " " << p.a << p.b << p.c << p.d
    << " fix " << p.fix << " pabe " << p.pabe << " fog " << p.fog << " fba " << p.fba << " fbmsk " << std::hex
    << p.frameMask;
  return o.str();
}

struct FourLaneImages {
  GsTestVram scalar, lanes;
  FourLaneImages() {
    buildSwizzleTables();
    GsTestRandom r(424242);
    for (uint8_t& b : scalar.bytes) b = uint8_t(r.next());
    lanes.bytes = scalar.bytes;
  }
};

const uint32_t kFrameMasks[] = {0, 0, 0xFF00'0000u, 0x00FF'FFFFu, 0x0F0F'F0F0u, 0xFFFF'FFFFu};

void randomRest(PipelineState& p, GsTestRandom& r) {
  p.fog = r.below(2);
  p.fba = r.below(3) == 0;
  p.frameMask = kFrameMasks[r.below(6)];
  p.fix = r.below(256);
  p.zMask = r.below(4) == 0;
}

void setTests(PipelineState& p, uint32_t ate, uint32_t atst, uint32_t afail, uint32_t zTest, uint32_t date,
              uint32_t datm) {
  p.ate = ate;
  p.atst = atst;
  p.afail = afail;
  p.zTest = zTest;
  p.date = date;
  p.datm = datm;
}
void setBlend(PipelineState& p, uint32_t blend, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t pabe) {
  p.blend = blend;
  p.a = a;
  p.b = b;
  p.c = c;
  p.d = d;
  p.pabe = pabe;
}
// The rest of the state at random, then the state's groups through both paths.
bool runState(PipelineState& p, GsTestRandom& r, FourLaneImages& images) {
  randomRest(p, r);
  SCOPED_TRACE(describe(p));
  compareState(p, r, images.scalar, images.lanes);
  return !testing::Test::HasFatalFailure();
}

// Calls f(a, b, c, d, e) for every blend equation A, B, C, D and each e below
// extra, until f returns false.
template <class F>
void forEachEquation(uint32_t extra, F&& f) {
  for (uint32_t a = 0; a < 4; ++a)
    for (uint32_t b = 0; b < 4; ++b)
      for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t d = 0; d < 4; ++d)
          for (uint32_t e = 0; e < extra; ++e)
            if (!f(a, b, c, d, e)) return;
}

TEST(GsFourLaneStage, EveryTestAndFailOutcomeMatchesFourScalarPixels) {
  FourLaneImages images;
  GsTestRandom r(5150);
  for (uint32_t ate = 0; ate < 2; ++ate)
    for (uint32_t atst = 0; atst < 8; ++atst)
      for (uint32_t afail = 0; afail < 4; ++afail)
        for (uint32_t zTest = 1; zTest < 4; ++zTest)
          for (uint32_t date = 0; date < 3; ++date) {
            PipelineState p;
            setTests(p, ate, atst, afail, zTest, date != 0, date == 2);
            setBlend(p, r.below(2), r.below(4), r.below(4), r.below(4), r.below(4), r.below(3) == 0);
            if (!runState(p, r, images)) return;
          }
}

TEST(GsFourLaneStage, EveryBlendEquationMatchesFourScalarPixels) {
  FourLaneImages images;
  GsTestRandom r(6160);
  forEachEquation(2, [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t pabe) {
    PipelineState p;
    setBlend(p, 1, a, b, c, d, pabe);
    setTests(p, r.below(2), r.below(8), r.below(4), 1 + r.below(3), r.below(4) == 0, r.below(2));
    return runState(p, r, images);
  });
}

// Every equation and factor through the short form of the blend-only states
// (with A = Cs, B = Cd, D = Cd also through its form without masks), with
// each depth test and ZMSK: no fog, alpha test, DATE, PABE, FBA or frame mask.
TEST(GsFourLaneStage, TheBlendOnlyFormMatchesFourScalarPixels) {
  FourLaneImages images;
  GsTestRandom r(7170);
  int standard = 0;
  forEachEquation(3, [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t zTest) {
    PipelineState p;
    setBlend(p, 1, a, b, c, d, 0);
    setTests(p, r.below(2), 1, r.below(4), zTest + 1, 0, 0);  // ATST ALWAYS with ATE or none; ZTST ALWAYS, GEQUAL, GREATER
    p.fix = r.below(256);
    p.zMask = r.below(3) == 0;
    GsPrimitiveSetup s = setupOf(p, images.lanes.data(), 0, r);
    EXPECT_TRUE(gsFourLanesBlendOnly(buildPixelConstants(s))) << describe(p);
    const bool isStandard = a == 0 && b == 1 && d == 1;
    for (const Stage stage : {Stage::Blend, Stage::StandardBlend}) {
      if (stage == Stage::StandardBlend && !isStandard) continue;
      SCOPED_TRACE(describe(p) + (stage == Stage::Blend ? " masks" : " standard"));
      compareState(p, r, images.scalar, images.lanes, stage);
      if (testing::Test::HasFatalFailure()) return false;
    }
    standard += isStandard;
    return true;
  });
  EXPECT_EQ(standard, 4 * 3);
}

}  // namespace
