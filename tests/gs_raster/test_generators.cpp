// The generators that the raster tests draw their cases from, checked
// against values worked out by hand (the generator's recurrence evaluated
// separately) and against the promises their comments make: a seeded
// sequence that does not change, random primitives whose frame, depth and
// texture stay apart, a transfer set-up with the fields asked for.

#include <gtest/gtest.h>

#include <algorithm>

#include "gs_random_primitive.h"
#include "gs_test_util.h"

namespace {

TEST(GsTestGenerators, TheSeededSequenceIsTheXorshiftOfItsSeed) {
  // state = seed x 0x9E3779B97F4A7C15 + 1, then x ^= x << 13, x ^= x >> 7,
  // x ^= x << 17, output bits 16-47.
  GsTestRandom r(1);
  EXPECT_EQ(r.next(), 0x77AE'CA75u);
  EXPECT_EQ(r.next(), 0x2DB3'166Fu);
  EXPECT_EQ(r.next(), 0xC3E4'5E18u);
  EXPECT_EQ(r.next(), 0xD22B'ED68u);
  GsTestRandom a(9191), b(9191);
  EXPECT_EQ(a.below(10), 1u);  // 0x56E92A0F mod 10
  EXPECT_FLOAT_EQ(b.unit(), float(0xE9'2A0F) / float(0x100'0000));
  EXPECT_EQ(GsTestRandom(5).below(0), 0u);
}

// Random primitives keep the frame in pages 0-70, the depth buffer in pages
// 100-170 and the texture from page 200 on, for every seed: the span forms'
// tests rely on their never overlapping.
TEST(GsTestGenerators, RandomPrimitivesKeepFrameDepthAndTextureApart) {
  for (uint64_t seed = 1; seed <= 3000; ++seed) {
    GsTestRandom r(seed);
    const GsPrimitive p = randomPrimitive(r, seed % 2 == 0, seed % 3 == 0);
    const GSContext& c = p.state.context;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ASSERT_LE(c.scissor.scax0, c.scissor.scax1);
    ASSERT_LE(c.scissor.scay0, c.scissor.scay1);
    // Rows of pages that the scissor rectangle reaches, pages per row.
    const uint32_t pageRows = (uint32_t(c.scissor.scay1) + 32) / 32;
    const uint32_t width = std::max<uint32_t>(c.frame.fbw, 1);
    const uint32_t columns = (uint32_t(c.scissor.scax1) + 64) / 64;
    const uint32_t extent = (pageRows - 1) * width + std::max(columns, width);
    ASSERT_LE(c.frame.fbp + extent, 70u);
    ASSERT_GE(c.zbuf.zbp, 100u);
    ASSERT_LE(c.zbuf.zbp + extent, 170u);
    ASSERT_GE(c.tex0.tbp0 / 32, 200u);
    ASSERT_EQ(p.vertexCount, seed % 2 == 0 ? 2 : 3);
  }
}

TEST(GsTestGenerators, AHostToLocalSetUpCarriesTheRectangleAskedFor) {
  const GsTransferSetup t = hostToLocal(7, 3, 40, 20, 5, 6);
  EXPECT_EQ(t.dbp, 7u * 32);
  EXPECT_EQ(t.dbw, 3);
  EXPECT_EQ(t.dpsm, 0);
  EXPECT_EQ(t.dsax, 5);
  EXPECT_EQ(t.dsay, 6);
  EXPECT_EQ(t.rrw, 40);
  EXPECT_EQ(t.rrh, 20);
  EXPECT_EQ(t.xdir, kGsXdirHostToLocal);
}

}  // namespace
