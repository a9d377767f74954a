// Vertex queue and drawing kick: which primitives reach the backend, with
// which vertices.
#include "gif_builder.h"
#include "recording_backend.h"

#include <gtest/gtest.h>

namespace {

// Vertex i of a script sits at x = i + 1 (so 16 * (i + 1) in 12.4).
uint64_t vertexAt(int i, uint8_t reg = kGsRegXyz2) {
  (void)reg;
  // Starting at x 1.0 keeps vertex 0 apart from an unfilled slot, whose x is 0. Z carries the
  // index itself.
  return xyz2(uint32_t(16 * (i + 1)), 0, uint32_t(i));
}

// Undoes the offset of vertexAt, so a recorded x of 3.0 becomes index 2. The results are
// meaningful only for vertices placed by that rule. Primitives stay in the order the backend
// received them.
std::vector<std::vector<int>> drawnVertexIndices(RecordingBackend& r) {
  std::vector<std::vector<int>> out;
  for (const GsPrimitive& p : r.primitives) {
    std::vector<int> ids;
    // An unfilled slot would come out as -1 and fail the comparison.
    for (int i = 0; i < p.vertexCount; ++i) ids.push_back(int(p.vertices[i].x) - 1);
    out.push_back(ids);
  }
  return out;
}

// The vertices field counts XYZ2 writes and may exceed what whole primitives need; the leftovers
// must not show up in expected.
struct KickCase {
  const char* name;
  uint8_t prim;
  int vertices;
  std::vector<std::vector<int>> expected;
};

class GsKick : public ::testing::TestWithParam<KickCase> {};

TEST_P(GsKick, PrimitiveSequences) {
  const KickCase& c = GetParam();
  GsFixture f;
  // PRIM goes first because writing it restarts the vertex count.
  f.gs->writeRegister(kGsRegPrim, c.prim);
  for (int i = 0; i < c.vertices; ++i) f.gs->writeRegister(kGsRegXyz2, vertexAt(i));
  EXPECT_EQ(drawnVertexIndices(*f.recorder), c.expected) << c.name;
  for (const GsPrimitive& p : f.recorder->primitives) {
    EXPECT_EQ(p.state.prim, c.prim);
    // Slots past vertexCount must hold a default vertex, not remains of an earlier primitive. A
    // point checks slots 1 and 2, a line or sprite checks slot 2, and a triangle skips the loop.
    for (int i = p.vertexCount; i < 3; ++i) {
      EXPECT_EQ(p.vertices[i].x, 0.0f);
      EXPECT_EQ(p.vertices[i].q, 1.0f);
    }
  }
}

// Separate primitives drop an incomplete tail: five line vertices leave vertex 4 pending, and
// seven triangle vertices leave vertex 6. Strips reuse the latest vertices, so five give three
// triangles. Fans keep vertex 0 as the first corner and advance the other two.
INSTANTIATE_TEST_SUITE_P(
    Table, GsKick,
    ::testing::Values(
        KickCase{"points", kGsPrimPoint, 3, {{0}, {1}, {2}}},
        KickCase{"lines", kGsPrimLine, 5, {{0, 1}, {2, 3}}},
        KickCase{"linestrip", kGsPrimLineStrip, 4, {{0, 1}, {1, 2}, {2, 3}}},
        KickCase{"triangles", kGsPrimTriangle, 7, {{0, 1, 2}, {3, 4, 5}}},
        KickCase{"tristrip", kGsPrimTriStrip, 5, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}},
        KickCase{"trifan", kGsPrimTriFan, 4, {{0, 1, 2}, {0, 2, 3}}},
        KickCase{"trifan5", kGsPrimTriFan, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        KickCase{"sprites", kGsPrimSprite, 4, {{0, 1}, {2, 3}}},
        KickCase{"prim7", kGsPrimNone, 8, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Type 7 draws nothing but still goes through the queue, which makes it a way to look at the slots
// without a completed primitive restarting anything.
TEST(GsKickRules, Prim7QueuesAndWrapsSlots) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimNone);
  for (int i = 0; i < 8; ++i) f.gs->writeRegister(kGsRegXyz2, vertexAt(i));
  // The count itself runs on past the six slots; only the slot index wraps.
  EXPECT_EQ(f.gs->vertexCount(), 8);
  EXPECT_TRUE(f.recorder->primitives.empty());
  // slot = count modulo 6: vertex 6 went to slot 0, vertex 7 to slot 1
  EXPECT_EQ(f.gs->queuedVertex(0).x, 7.0f);
  EXPECT_EQ(f.gs->queuedVertex(1).x, 8.0f);
  // Two of the eight writes wrapped, so slot 5 still holds vertex 5, at x 6.0.
  EXPECT_EQ(f.gs->queuedVertex(5).x, 6.0f);
}

TEST(GsKickRules, Xyz3AndAdcShiftButDoNotDraw) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimTriStrip);
  f.gs->writeRegister(kGsRegXyz2, vertexAt(0));
  f.gs->writeRegister(kGsRegXyz2, vertexAt(1));
  f.gs->writeRegister(kGsRegXyz3, vertexAt(2));  // completes (0,1,2) without drawing
  f.gs->writeRegister(kGsRegXyz2, vertexAt(3));  // draws (1,2,3)
  // Had the XYZ3 vertex been dropped instead of queued, the last write would have completed
  // (0,1,3).
  EXPECT_EQ(drawnVertexIndices(*f.recorder), (std::vector<std::vector<int>>{{1, 2, 3}}));

  // PACKED XYZ2 with ADC: queued, not drawn; the next one completes with it
  GsFixture g;
  g.gs->writeRegister(kGsRegPrim, kGsPrimSprite);
  GifBuilder b;
  // Two loops over the single descriptor 5, so exactly two packed quadwords must follow the tag.
  b.tag(2, 0, {0x5});
  // X 16 and 32 are 1.0 and 2.0 in 12.4, which drawnVertexIndices reads as 0 and 1. A sprite needs
  // two vertices, so one can appear only if the ADC vertex was kept.
  packedXyz2(b, 16, 0, 0, true);
  packedXyz2(b, 32, 0, 0, false);
  g.gs->processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  EXPECT_EQ(drawnVertexIndices(*g.recorder), (std::vector<std::vector<int>>{{0, 1}}));
}

// A point completes on its own vertex, so each position write below yields one primitive holding
// the values current at that moment.
TEST(GsKickRules, XyzfFieldsAndCurrentValues) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  // The high word is Q, here the bits of 1.0f. In the low word R is the lowest byte, so R is 0x11
  // and A is 0x44.
  f.gs->writeRegister(kGsRegRgbaq, 0x3F80'0000'4433'2211ull);
  f.gs->writeRegister(kGsRegUv, 0x1234 | (0x0567ull << 16));
  f.gs->writeRegister(kGsRegFog, 0x99ull << 56);
  // XYZF2: x 0x0018 (1.5), y 0x0028 (2.5), z 24 bits, fog 0xEE
  f.gs->writeRegister(kGsRegXyzf2, 0x18 | (0x28ull << 16) | (0xFEDCBAull << 32) | (0xEEull << 56));
  // X and Y are 0 and all 32 bits of Z are set. No fog travels with this register.
  f.gs->writeRegister(kGsRegXyz2, 0xFFFF'FFFF'0000'0000ull);
  ASSERT_EQ(f.recorder->primitives.size(), 2u);
  const GsVertex& a = f.recorder->primitives[0].vertices[0];
  EXPECT_EQ(a.x, 1.5f);
  EXPECT_EQ(a.y, 2.5f);
  EXPECT_EQ(a.z, double(0xFEDCBA));
  // The fog inside the XYZF2 write wins over the 0x99 written to FOG earlier.
  EXPECT_EQ(a.fog, 0xEE);
  EXPECT_EQ(a.r, 0x11);
  EXPECT_EQ(a.a, 0x44);
  EXPECT_EQ(a.u, 0x1234);
  EXPECT_EQ(a.v, 0x0567);
  const GsVertex& b = f.recorder->primitives[1].vertices[0];
  // 2^32 - 1 is exact in a double, while a float would round it to 4294967296.
  EXPECT_EQ(b.z, 4294967295.0);
  EXPECT_EQ(b.fog, 0x99);  // XYZ2 takes the FOG register
}

// Checks the state snapshot that accompanies a primitive: the registers of the selected context,
// the shared registers, and the values derived from them.
TEST(GsKickRules, DrawStateContents) {
  GsFixture f;
  f.gs->writeRegister(kGsRegFrame2, 0x20 | (5ull << 16));
  f.gs->writeRegister(kGsRegTex0_2, (11ull << 26) | (3ull << 30));  // tw 11 -> 1024, th 3 -> 8
  f.gs->writeRegister(kGsRegTex1_2, 1ull << 5);                     // MMAG: bilinear
  f.gs->writeRegister(kGsRegTexa, 0x12 | (1ull << 15) | (0x34ull << 32));
  // The three fields start at bits 0, 6 and 12 and get distinct values, so a wrong shift shows up
  // below.
  f.gs->writeRegister(kGsRegTexclut, 3 | (4 << 6) | (5 << 12));
  f.gs->writeRegister(kGsRegFogcol, 0x030201);
  f.gs->writeRegister(kGsRegPabe, 1);
  f.gs->writeRegister(kGsRegDthe, 1);
  // Bits 9 and 10 are CTXT and FIX. CTXT selects the second context, which is why the registers
  // above are the _2 ones.
  f.gs->writeRegister(kGsRegPrim, kGsPrimSprite | (1 << 9) | (1 << 10));
  f.gs->writeRegister(kGsRegXyz2, vertexAt(0));
  f.gs->writeRegister(kGsRegXyz2, vertexAt(1));
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  const GsDrawState& s = f.recorder->primitives[0].state;
  // Contexts are indexed from zero, so context(1) holds the registers with suffix 2.
  EXPECT_EQ(s.context, f.gs->context(1));
  EXPECT_EQ(s.ctxt, 1);
  EXPECT_EQ(s.fix, 1);
  EXPECT_EQ(s.textureWidth, 1024);
  EXPECT_EQ(s.textureHeight, 8);
  EXPECT_EQ(s.bilinear, 1);
  EXPECT_EQ(s.ta0, 0x12);
  EXPECT_EQ(s.aem, 1);
  EXPECT_EQ(s.ta1, 0x34);
  EXPECT_EQ(s.cbw, 3);
  EXPECT_EQ(s.cou, 4);
  EXPECT_EQ(s.cov, 5);
  EXPECT_EQ(s.fogcolR, 1);
  EXPECT_EQ(s.fogcolG, 2);
  EXPECT_EQ(s.fogcolB, 3);
  EXPECT_EQ(s.pabe, 1);
  EXPECT_EQ(s.dthe, 1u);
}

// The raw TEX1 value and the flag it must produce in the draw state.
struct BilinearCase {
  uint64_t tex1;
  uint8_t bilinear;
};

class GsBilinear : public ::testing::TestWithParam<BilinearCase> {};

// A plain point is enough, because the flag is derived from TEX1 even when PRIM does not enable
// texturing.
TEST_P(GsBilinear, FromTex1Filters) {
  GsFixture f;
  f.gs->writeRegister(kGsRegTex1_1, GetParam().tex1);
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  f.gs->writeRegister(kGsRegXyz2, 0);
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  EXPECT_EQ(f.recorder->primitives[0].state.bilinear, GetParam().bilinear);
}

// Bit 5 is the magnification filter and bits 6 to 8 the minification filter. Minification modes 1,
// 4 and 5 filter linearly within a level and set the flag; 0, 2 and 3 take the nearest texel and
// leave it clear.
INSTANTIATE_TEST_SUITE_P(Table, GsBilinear,
                         ::testing::Values(BilinearCase{0, 0}, BilinearCase{1ull << 5, 1},
                                           BilinearCase{1ull << 6, 1}, BilinearCase{2ull << 6, 0},
                                           BilinearCase{3ull << 6, 0}, BilinearCase{4ull << 6, 1},
                                           BilinearCase{5ull << 6, 1}));

// Guards against a draw state cached for the whole strip: each triangle must carry the registers
// as they were at its own kick.
TEST(GsKickRules, StateChangeBetweenStripTrianglesIsSeen) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimTriStrip);
  for (int i = 0; i < 3; ++i) f.gs->writeRegister(kGsRegXyz2, vertexAt(i));
  // This lands in the middle of the strip. Unlike a PRIM write it must leave the queue alone, or
  // the next vertex could not complete (1,2,3).
  f.gs->writeRegister(kGsRegAlpha1, 0x44);
  f.gs->writeRegister(kGsRegXyz2, vertexAt(3));
  f.gs->writeRegister(kGsRegXyz2, vertexAt(4));
  ASSERT_EQ(f.recorder->primitives.size(), 3u);
  EXPECT_EQ(f.recorder->primitives[0].state.context.alpha, 0u);
  EXPECT_EQ(f.recorder->primitives[1].state.context.alpha, 0x44u);
  EXPECT_EQ(f.recorder->primitives[2].state.context.alpha, 0x44u);
  EXPECT_EQ(drawnVertexIndices(*f.recorder),
            (std::vector<std::vector<int>>{{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}));
}

TEST(GsKickRules, BackendReplacementRebuildsRecord) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  f.gs->writeRegister(kGsRegXyz2, vertexAt(0));
  auto second = std::make_unique<RecordingBackend>();
  // The raw pointer is taken before the move, since ownership passes to the GS and the unique_ptr
  // is empty afterwards.
  RecordingBackend* r2 = second.get();
  f.gs->setRasterBackend(std::move(second));
  f.gs->writeRegister(kGsRegXyz2, vertexAt(1));
  // One primitive, not two: the point drawn before the swap is not replayed. PRIM is not written
  // again either, so its value has to survive the replacement.
  ASSERT_EQ(r2->primitives.size(), 1u);
  EXPECT_EQ(r2->primitives[0].vertices[0].x, 2.0f);
  EXPECT_EQ(r2->primitives[0].state.prim, kGsPrimPoint);
}

TEST(GsKickRules, SetRasterBackendCarriesVram) {
  GsFixture f;
  // Gives the outgoing backend a full image of its own, with a byte value that can be recognised
  // in the fixture's memory.
  f.recorder->vramImage.assign(kGsVramBytes, 0xAB);
  auto second = std::make_unique<RecordingBackend>();
  RecordingBackend* r2 = second.get();
  f.gs->setRasterBackend(std::move(second));
  // First and last byte together show that the copy spans the whole of VRAM.
  EXPECT_EQ(f.vram[0], 0xAB);
  EXPECT_EQ(f.vram[kGsVramBytes - 1], 0xAB);
  // The new backend must be initialised on the same buffer, not on a copy of it.
  EXPECT_EQ(r2->initializedVram, f.vram.data());
  EXPECT_EQ(r2->initializedBytes, kGsVramBytes);
}

// Draws through the second context a textured, blended sprite that covers the whole frame. The
// callers vary the frame base, the texture base and the FIX factor in the high word of ALPHA.
void drawPreferredSprite(GS& gs, uint32_t fbp, uint32_t tbp0, uint64_t fix) {
  // A width of 10 counts units of 64 pixels, hence 640.
  gs.writeRegister(kGsRegFrame2, fbp | (10ull << 16));
  gs.writeRegister(kGsRegTex0_2, tbp0 | (10ull << 14));
  gs.writeRegister(kGsRegAlpha2, 0x64 | (fix << 32));
  // sprite, tme abe fst ctxt
  gs.writeRegister(kGsRegPrim, kGsPrimSprite | (1 << 4) | (1 << 6) | (1 << 8) | (1 << 9));
  gs.writeRegister(kGsRegXyz2, xyz2(0, 0, 0));
  // The far corner is in 12.4 and exclusive, so it matches the reset scissor of 0 to 639 by 0 to
  // 447.
  gs.writeRegister(kGsRegXyz2, xyz2(640 * 16, 448 * 16, 0));
}

TEST(GsPreferredSource, FullScreenBlendSpriteIsRemembered) {
  GsFixture f;
  drawPreferredSprite(*f.gs, 0, 0x1A40, 0x80);
  GsPreferredSource source;
  // Starts at 99 so that the expected 0 proves the call wrote it.
  uint32_t fbp = 99;
  ASSERT_TRUE(f.gs->getPreferredDisplaySource(source, fbp));
  EXPECT_EQ(source.tbp0, 0x1A40u);
  EXPECT_EQ(source.tbw, 10u);
  EXPECT_EQ(fbp, 0u);
  // the next primitive into FBP 0 clears it
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint | (1 << 9));
  // The point goes through context 2, whose FRAME_2 still names frame base 0.
  f.gs->writeRegister(kGsRegXyz2, 0);
  EXPECT_FALSE(f.gs->getPreferredDisplaySource(source, fbp));
  EXPECT_EQ(fbp, 0u);
  // A failed query clears the result instead of leaving the previous 0x1A40 in it.
  EXPECT_EQ(source.tbp0, 0u);
}

TEST(GsPreferredSource, OtherFactorsOrSmallSpritesDoNotQualify) {
  GsFixture f;
  drawPreferredSprite(*f.gs, 0, 0x1A40, 0x40);
  GsPreferredSource source;
  uint32_t fbp = 0;
  EXPECT_FALSE(f.gs->getPreferredDisplaySource(source, fbp));
  // Same sprite, different factor: 0x60 qualifies like the 0x80 above, while 0x40 did not.
  drawPreferredSprite(*f.gs, 0, 0x1A40, 0x60);
  EXPECT_TRUE(f.gs->getPreferredDisplaySource(source, fbp));
  // A reset also forgets the remembered source.
  f.gs->reset();
  EXPECT_FALSE(f.gs->getPreferredDisplaySource(source, fbp));
  // a sprite one pixel short of the bottom edge
  GsFixture g;
  g.gs->writeRegister(kGsRegFrame2, 0);
  g.gs->writeRegister(kGsRegTex0_2, 0x1A40);
  g.gs->writeRegister(kGsRegAlpha2, 0x64 | (0x80ull << 32));
  g.gs->writeRegister(kGsRegPrim, kGsPrimSprite | (1 << 4) | (1 << 6) | (1 << 8) | (1 << 9));
  g.gs->writeRegister(kGsRegXyz2, xyz2(0, 0, 0));
  g.gs->writeRegister(kGsRegXyz2, xyz2(640 * 16, 447 * 16, 0));
  EXPECT_FALSE(g.gs->getPreferredDisplaySource(source, fbp));
}

TEST(GsKickRules, PrimWriteResetsVertexCount) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimTriangle);
  f.gs->writeRegister(kGsRegXyz2, vertexAt(0));
  f.gs->writeRegister(kGsRegXyz2, vertexAt(1));
  // Writing the value PRIM already holds still restarts the count.
  f.gs->writeRegister(kGsRegPrim, kGsPrimTriangle);
  EXPECT_EQ(f.gs->vertexCount(), 0);
  // Without the restart, vertex 2 would complete (0,1,2) with the two stale vertices.
  for (int i = 2; i < 5; ++i) f.gs->writeRegister(kGsRegXyz2, vertexAt(i));
  EXPECT_EQ(drawnVertexIndices(*f.recorder), (std::vector<std::vector<int>>{{2, 3, 4}}));
}

}  // namespace
