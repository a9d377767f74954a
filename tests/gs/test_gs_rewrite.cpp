// The game's GIF packet rewrite: scissor feathering and the alpha fix.
#include "gif_builder.h"
#include "recording_backend.h"

#include "gs/gs_rewrite.h"

#include <gtest/gtest.h>

namespace {

// Bounds go in as x0, x1, y0, y1, 16 bits apart and unmasked, so each must stay below 65536 or it
// spills into the next field. Both ends of each range are inclusive.
uint64_t scissor(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  return a | (b << 16) | (c << 32) | (d << 48);
}

// One PACKED tag, PRE, sprite, NREG 2 (RGBAQ, XYZ2), NLOOP 2, alpha `alpha`.
GifBuilder spritePacket(uint8_t alpha, bool eop, uint64_t primExtra = 0) {
  GifBuilder b;
  b.tag(2, 0, {0x1, 0x5}, eop, true, kGsPrimSprite | primExtra);
  // PACKED RGBAQ: red 0x10 and green 0x20 in the low half, blue 0x30 and alpha in the high half.
  // Both vertices carry the alpha, so a rewrite has to change both.
  b.qword(0x10 | (0x20ull << 32), 0x30 | (uint64_t(alpha) << 32));
  packedXyz2(b, 0, 0, 0);
  b.qword(0x10 | (0x20ull << 32), 0x30 | (uint64_t(alpha) << 32));
  // Coordinates have 4 fraction bits, hence the 16 per pixel. The sprite spans 640 x 448, more
  // than the feathered rectangles, so the scissor alone decides what each copy covers.
  packedXyz2(b, 640 * 16, 448 * 16, 0);
  return b;
}

// The copy of the sprite packet with EOP clear and the given alpha.
void appendCopy(GifBuilder& out, uint8_t alpha) {
  // A copy must not end the packet, since more tags follow it; only the last tag may carry EOP.
  GifBuilder c = spritePacket(alpha, false);
  out.bytes.insert(out.bytes.end(), c.bytes.begin(), c.bytes.end());
}

// One A+D register write: a 16-byte tag and 16 bytes of data, the 32 `adBytes` counted below.
void appendAd(GifBuilder& out, uint8_t reg, uint64_t value, bool eop = false) {
  out.tag(1, 0, {0xE}, eop).ad(reg, value);
}

struct RewriteFixture : ::testing::Test {
  void SetUp() override {
    contexts[0].scissor = GsScissor{20, 99, 299, 423};
    contexts[1].scissor = GsScissor{0, 639, 0, 447};
    // The state points at the fixture's array, so a test can change `contexts` later without
    // setting this again.
    state.contexts = contexts;
  }
  // The override and the page list are set through free functions and would outlast the test, so
  // both are cleared here.
  void TearDown() override {
    setGameScissorOverride(0, 0);
    setAlphaFixFramePages(nullptr, 0);
  }
  GSContext contexts[2];
  GsRewriteState state;
};

TEST_F(RewriteFixture, FeatheringIsByteExact) {
  const uint64_t rect = scissor(20, 99, 299, 423);
  setGameScissorOverride(rect, 4);
  const GifBuilder in = spritePacket(0x80, true);
  std::vector<uint8_t> out;
  ASSERT_TRUE(rewriteGameGifPacket(in.bytes.data(), uint32_t(in.bytes.size()), state, out));

  // factors 0.104, 0.352, 0.648, 0.896 of alpha 0x80, rounded
  const uint8_t alphas[4] = {13, 45, 83, 115};
  GifBuilder expected;
  // The factor of ring j is w * w * (3 - 2w) with w = (j + 1) / (n + 1). For j = 1 and n = 4, w =
  // 0.4 gives 0.352, and 0.352 * 128 = 45.06 becomes 45.
  for (int j = 0; j < 4; ++j) {
    const uint64_t x0 = 20 + j, x1 = 99 - j, y0 = 299 + j, y1 = 423 - j;
    appendAd(expected, kGsRegScissor1, scissor(x0, x1, y0, y0));
    appendCopy(expected, alphas[j]);
    appendAd(expected, kGsRegScissor1, scissor(x0, x1, y1, y1));
    appendCopy(expected, alphas[j]);
    // The rows already hold the corners, so the columns start one pixel further in. Ring 0 has
    // rows 299 and 423 and columns from 300 to 422; an overlap would blend the corners twice.
    appendAd(expected, kGsRegScissor1, scissor(x0, x0, y0 + 1, y1 - 1));
    appendCopy(expected, alphas[j]);
    appendAd(expected, kGsRegScissor1, scissor(x1, x1, y0 + 1, y1 - 1));
    appendCopy(expected, alphas[j]);
  }
  // What is left after four rings, 20 + 4 to 99 - 4 and 299 + 4 to 423 - 4, keeps the full alpha.
  appendAd(expected, kGsRegScissor1, scissor(24, 95, 303, 419));
  appendCopy(expected, 0x80);
  appendAd(expected, kGsRegScissor1, rect, true);  // carries the incoming EOP
  EXPECT_EQ(out, expected.bytes);
}

TEST_F(RewriteFixture, WideFeatherIsLimitedByTheRectangle) {
  // Half the width and half the height, rounded down, cap the rings: 79 / 2 = 39 and 124 / 2 = 62.
  setGameScissorOverride(scissor(20, 99, 299, 423), 100);
  const GifBuilder in = spritePacket(0x80, false);
  std::vector<uint8_t> out;
  ASSERT_TRUE(rewriteGameGifPacket(in.bytes.data(), uint32_t(in.bytes.size()), state, out));
  // n = min(100, 39, 62) = 39 rings of 4 copies; the interior (59, 60, 338, 384) remains
  const size_t adBytes = 32, copyBytes = in.bytes.size();
  const size_t rings = 39;
  // A copy is a tag and four quadwords, 80 bytes, so this is 156 * 112 + 112 + 32 = 17616.
  const size_t expectedSize = rings * 4 * (adBytes + copyBytes) + (adBytes + copyBytes) + adBytes;
  EXPECT_EQ(out.size(), expectedSize);
}

TEST_F(RewriteFixture, OnePixelHighRectangleHasRowsOnly) {
  contexts[0].scissor = GsScissor{10, 20, 50, 50};
  // The width alone would allow all 4 rings (10 / 2 = 5); the zero height difference rules them
  // out.
  setGameScissorOverride(scissor(10, 20, 50, 50), 4);
  const GifBuilder in = spritePacket(0x80, false);
  std::vector<uint8_t> out;
  // n = min(4, 5, 0) = 0: nothing to feather, nothing else applies
  EXPECT_FALSE(rewriteGameGifPacket(in.bytes.data(), uint32_t(in.bytes.size()), state, out));
}

TEST_F(RewriteFixture, TwoPixelHighRectangleHasRowsButNoColumns) {
  // With inclusive bounds, 50 to 52 is three rows: one for each edge and one for the columns and
  // the interior.
  contexts[0].scissor = GsScissor{10, 20, 50, 52};
  setGameScissorOverride(scissor(10, 20, 50, 52), 4);
  const GifBuilder in = spritePacket(0x80, false);
  std::vector<uint8_t> out;
  ASSERT_TRUE(rewriteGameGifPacket(in.bytes.data(), uint32_t(in.bytes.size()), state, out));
  // n = 1: ring 0 rows (y 50 and 52) and columns (51..51), interior (11,19,51,51), restore
  GifBuilder expected;
  const uint8_t a = 64;  // w = 0.5: factor 0.5
  appendAd(expected, kGsRegScissor1, scissor(10, 20, 50, 50));
  appendCopy(expected, a);
  appendAd(expected, kGsRegScissor1, scissor(10, 20, 52, 52));
  appendCopy(expected, a);
  appendAd(expected, kGsRegScissor1, scissor(10, 10, 51, 51));
  appendCopy(expected, a);
  appendAd(expected, kGsRegScissor1, scissor(20, 20, 51, 51));
  appendCopy(expected, a);
  appendAd(expected, kGsRegScissor1, scissor(11, 19, 51, 51));
  appendCopy(expected, 0x80);
  appendAd(expected, kGsRegScissor1, scissor(10, 20, 50, 52));
  EXPECT_EQ(out, expected.bytes);
}

TEST_F(RewriteFixture, PacketsThatAreNotRewritten) {
  // The override matches context 0, so each refusal below comes from the packet or the flag; the
  // last call shows that these settings do rewrite.
  setGameScissorOverride(scissor(20, 99, 299, 423), 4);
  std::vector<uint8_t> out;
  // two tags
  GifBuilder two = spritePacket(0x80, false);
  GifBuilder second = spritePacket(0x80, false);
  two.bytes.insert(two.bytes.end(), second.bytes.begin(), second.bytes.end());
  EXPECT_FALSE(rewriteGameGifPacket(two.bytes.data(), uint32_t(two.bytes.size()), state, out));
  // REGLIST
  GifBuilder reglist;
  reglist.tag(1, 1, {0x1, 0x5}, false, true, kGsPrimSprite).word(0).word(0);
  EXPECT_FALSE(rewriteGameGifPacket(reglist.bytes.data(), uint32_t(reglist.bytes.size()), state, out));
  // PRE 0
  GifBuilder noPre;
  noPre.tag(1, 0, {0x1}, false, false, kGsPrimSprite).qword(0, 0);
  EXPECT_FALSE(rewriteGameGifPacket(noPre.bytes.data(), uint32_t(noPre.bytes.size()), state, out));
  // TEX0 descriptor
  GifBuilder tex0;
  tex0.tag(1, 0, {0x6}, false, true, kGsPrimSprite).qword(0, 0);
  EXPECT_FALSE(rewriteGameGifPacket(tex0.bytes.data(), uint32_t(tex0.bytes.size()), state, out));
  // lines are not rewritten
  GifBuilder line;
  line.tag(1, 0, {0x1}, false, true, kGsPrimLine).qword(0, 0);
  EXPECT_FALSE(rewriteGameGifPacket(line.bytes.data(), uint32_t(line.bytes.size()), state, out));
  // inside a rewrite
  const GifBuilder ok = spritePacket(0x80, false);
  // The flag is not part of the fixture and TearDown leaves it alone, so the test has to clear it
  // itself.
  setInsideGameGifRewrite(true);
  EXPECT_FALSE(rewriteGameGifPacket(ok.bytes.data(), uint32_t(ok.bytes.size()), state, out));
  setInsideGameGifRewrite(false);
  EXPECT_TRUE(rewriteGameGifPacket(ok.bytes.data(), uint32_t(ok.bytes.size()), state, out));
}

TEST_F(RewriteFixture, AlphaFixOnly) {
  const int32_t pages[] = {513};  // marks page 1
  // No scissor override is set here, so the output is just a TEST write, one copy and the restore.
  setAlphaFixFramePages(pages, 1);
  contexts[0].frame.fbp = 1;
  contexts[0].alpha = 0x44;
  contexts[0].tex0.tcc = 1;
  contexts[0].test = 0xFFFF'0000'0000'1230ull;  // ATE 0, DATE 0, other fields set
  // tme and abe from the PRIM field
  const GifBuilder in = spritePacket(0x80, true, (1 << 4) | (1 << 6));
  std::vector<uint8_t> out;
  ASSERT_TRUE(rewriteGameGifPacket(in.bytes.data(), uint32_t(in.bytes.size()), state, out));
  GifBuilder expected;
  // Bits 4 to 12 are cleared and 0x200F is set: alpha test on, NOTEQUAL, reference 0, AFAIL
  // ZB_ONLY. Pixels with alpha 0 then write only depth. The low part 0x1230 becomes 0x200F and the
  // top 16 bits survive.
  appendAd(expected, kGsRegTest1, (0xFFFF'0000'0000'1230ull & ~0x1FF0ull) | 0x200F);
  GifBuilder copy = spritePacket(0x80, false, (1 << 4) | (1 << 6));
  expected.bytes.insert(expected.bytes.end(), copy.bytes.begin(), copy.bytes.end());
  // The original TEST value comes back whole, so later drawing is unaffected, and this last tag
  // takes over the EOP.
  appendAd(expected, kGsRegTest1, 0xFFFF'0000'0000'1230ull, true);
  EXPECT_EQ(out, expected.bytes);

  // page 2 is not listed
  contexts[0].frame.fbp = 2;
  EXPECT_FALSE(rewriteGameGifPacket(in.bytes.data(), uint32_t(in.bytes.size()), state, out));
}

TEST_F(RewriteFixture, GsProcessesTheRewrittenPacket) {
  GsFixture f;
  // This GS has contexts of its own, so its scissor is set by a register write, not through the
  // fixture's array.
  f.gs->writeRegister(kGsRegScissor1, scissor(20, 99, 299, 423));
  setGameScissorOverride(scissor(20, 99, 299, 423), 4);
  const GifBuilder in = spritePacket(0x80, true);
  f.gs->processGIFPacket(in.bytes.data(), uint32_t(in.bytes.size()));
  // 4 rings of 4 copies, the interior: 17 sprites
  ASSERT_EQ(f.recorder->primitives.size(), 17u);
  EXPECT_EQ(f.recorder->primitives[0].vertices[0].a, 13);
  // The first sprite is the top row of ring 0, one pixel high at y = 299.
  EXPECT_EQ(f.recorder->primitives[0].state.context.scissor, (GsScissor{20, 99, 299, 299}));
  EXPECT_EQ(f.recorder->primitives[16].vertices[0].a, 0x80);
  // The closing scissor write has left the register as it was before the packet.
  EXPECT_EQ(f.gs->context(0).scissor, (GsScissor{20, 99, 299, 423}));
}

}  // namespace
