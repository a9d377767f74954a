// The font library: a font file in guest memory loaded into a slot, its
// palette and texture in GS local memory, and the GIF data of a text, byte
// for byte against the layout the library produces.

#include "stub_fixture.h"

#include <velkRuntime/gs/gs.h>

#include <array>
#include <vector>

namespace {

constexpr uint32_t kGp = 0x19'0000;
constexpr uint32_t kSlots = 0x17'6148;
constexpr uint32_t kPalette = 0x3000;  // GS block address
constexpr uint32_t kTexture = 0x2000;  // GS block address
constexpr uint32_t kFile = 0x20'0000;
constexpr uint32_t kText = 0x21'0000;
constexpr uint32_t kPacket = 0x30'0000;
constexpr uint32_t kWidth = 128, kHeight = 64, kTextureBytes = kWidth * kHeight / 2;

struct Glyph {
  int16_t u0, v0, u1, v1, x0, y0, x1, y1, advance;
};
constexpr Glyph kA = {0, 0, 16, 20, 0, -160, 256, 160, 272};
constexpr Glyph kB = {16, 0, 32, 20, 16, -160, 240, 160, 256};

class FontTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    ctx.gpr[kRegGp].u64[0] = kGp;
    ctx.gpr[kRegRa].u64[0] = 0x12'3450;
    writeFontFile(false);
  }
  // Header, PSMT4 texels (texel (x, y) = (x + y) & 15), 256 glyph records,
  // 16 bytes, and the pair table unless noPairs.
  void writeFontFile(bool noPairs) {
    const uint32_t header[4] = {kWidth, kHeight, 10u | (noPairs ? 0x4000'0000u : 0u), kTextureBytes};
    putBytes(kFile, header, 16);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; x += 2)
        rdram[kFile + 16 + (y * kWidth + x) / 2] = static_cast<uint8_t>(((x + y) & 15) | (((x + 1 + y) & 15) << 4));
    const uint32_t glyphs = kFile + 16 + kTextureBytes;
    std::memset(rdram + glyphs, 0, 8208);
    for (auto [code, g] : {std::pair{'A', kA}, std::pair{'B', kB}}) {
      const int16_t record[13] = {g.u0, g.v0, g.u1, g.v1, g.x0, g.y0, g.x1, g.y1, 0, 0, 0, 0, g.advance};
      putBytes(glyphs + 32 * static_cast<uint32_t>(code), record, sizeof record);
    }
    std::memset(rdram + glyphs + 8208, 0, 224 * 224);
    rdram[glyphs + 8208 + ('A' - 32) * 224 + ('B' - 32)] = static_cast<uint8_t>(-3);
  }
  void init(uint32_t mode = 0) {
    testing::internal::CaptureStdout();
    args({kPalette, 640, 448, mode});
    call(ps2_stubs::vornFontInit);
    testing::internal::GetCapturedStdout();
  }
  void load(uint32_t slot = 0) {
    testing::internal::CaptureStdout();
    args({kFile, slot, 96, kTexture});
    call(ps2_stubs::vornFontLoadFont);
    testing::internal::GetCapturedStdout();
  }
  // GenerateString(packet, 100, 50, box 200 x 40, colour, alignment, slot)
  // of `text`, scales 1, the draw flag set.
  int64_t generate(const std::string& text, uint8_t alignment = 'L', uint32_t slot = 0, uint32_t packet = kPacket) {
    putString(kText, text);
    const uint32_t sp = ctx.gpr[kRegSp].u32[0];
    putWord(sp, kText);
    putWord(sp + 24, 1);
    args({packet, 100, 50, 200, 40, 0x8040'2010, alignment, slot});
    setFloat(12, 1.0f);
    setFloat(13, 1.0f);
    ctx.pc = 0;
    call(ps2_stubs::vornFontGenerateString);
    EXPECT_EQ(ctx.pc, 0x12'3450u);
    return v0();
  }
  uint64_t dword(uint32_t address) { return word(address) | static_cast<uint64_t>(word(address + 4)) << 32; }
  size_t liveBlocks() {
    size_t live = 0;
    for (const GuestHeapBlock& block : runtime.guestHeapBlocks()) live += !block.free;
    return live;
  }
};

uint64_t xyz(uint32_t x, uint32_t y) { return x | static_cast<uint64_t>(y) << 16 | 1ull << 32; }

TEST_F(FontTest, InitSetsTheStateAndUploadsThePalette) {
  init(3);
  EXPECT_EQ(v0(), kPalette + 4);
  EXPECT_EQ(word(kGp - 31564), 0x7F7F'7F7Fu);
  EXPECT_EQ(word(kGp - 31568), 0x3F80'0000u);
  EXPECT_EQ(word(kGp - 31572), 0x3F80'0000u);
  EXPECT_EQ(word(kGp - 31576), 0u);
  EXPECT_EQ(word(kGp - 31580), 448u);
  EXPECT_EQ(word(kGp - 31584), 640u);
  EXPECT_EQ(word(kGp - 31588), kPalette);
  EXPECT_EQ(word(kGp - 31896), 3u);
  const uint8_t alphas[16] = {0, 8, 17, 25, 34, 42, 51, 59, 68, 76, 85, 93, 102, 110, 119, 128};
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(runtime.gs->ReadVram(0, kPalette, 1, i, 0), i ? 0x0080'8080u | uint32_t(alphas[i]) << 24 : 0u) << i;
  EXPECT_EQ(liveBlocks(), 0u);
  // No palette base: the words only, nothing uploaded.
  args({0, 320, 240, 0});
  call(ps2_stubs::vornFontInit);
  EXPECT_EQ(v0(), 4);
}

TEST_F(FontTest, LoadFillsTheSlotAndUploadsTheTexture) {
  init();
  load();
  EXPECT_EQ(v0(), kTexture + kTextureBytes / 128);
  const uint32_t glyphs = word(kSlots);
  ASSERT_NE(glyphs, 0u);
  EXPECT_EQ(std::memcmp(host(glyphs), rdram + kFile + 16 + kTextureBytes, 8192), 0);
  const uint32_t pairs = word(glyphs + 8192);
  ASSERT_NE(pairs, 0u);
  EXPECT_EQ(static_cast<int8_t>(*host(pairs + ('A' - 32) * 224 + ('B' - 32))), -3);
  const uint32_t slot[9] = {glyphs, 0, kTexture, 2, 7, 6, 10, 96, 0};
  for (uint32_t i = 1; i < 9; ++i) EXPECT_EQ(word(kSlots + 4 * i), slot[i]) << i;
  // The texture is in GS memory when the call returns.
  for (auto [x, y] : {std::pair{0u, 0u}, std::pair{5u, 3u}, std::pair{127u, 63u}, std::pair{64u, 17u}})
    EXPECT_EQ(runtime.gs->ReadVram(0x14, kTexture, 2, x, y), (x + y) & 15) << x << "," << y;
  // Only the glyph block and the pair table stay allocated; a second load
  // into the slot replaces them instead of leaking.
  EXPECT_EQ(liveBlocks(), 2u);
  load();
  EXPECT_EQ(liveBlocks(), 2u);
  args({0});
  call(ps2_stubs::vornFontClose);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(word(kSlots), 0u);
  EXPECT_EQ(liveBlocks(), 0u);
  call(ps2_stubs::vornFontClose);
  EXPECT_EQ(v0(), -1);
}

// "AB" from (100, 50) in a 200 x 40 box: the drawing state, a REGLIST tag
// of two glyphs with the pair adjustment of -3/16 pixel between them, and the
// scissor put back.
TEST_F(FontTest, TextABIs17QuadwordsByteExact) {
  init();
  load();
  std::memset(rdram + kPacket, 0xCC, 0x200);
  EXPECT_EQ(generate("AB"), 17);
  const uint32_t baseX = (100 + 1728) * 16, baseY = (50 + 1792) * 16 + (10 + 6) * 16;
  const uint32_t bX = baseX + 272 - 3;
  const uint64_t tex0 = kTexture | 2ull << 14 | 0x14ull << 20 | 7ull << 26 | 6ull << 30 | 1ull << 34 |
                        static_cast<uint64_t>(kPalette) << 37 | 1ull << 61;
  // clang-format off
  const uint64_t expected[34] = {
      0x1000'0000'0000'0005ull, 0xE,
      100 | 300ull << 16 | 50ull << 32 | 90ull << 48, 0x40,  // SCISSOR_1
      0x20000, 0x47,                                         // TEST_1
      0x44, 0x42,                                            // ALPHA_1
      0x160, 0x14,                                           // TEX1_1
      0x156, 0x00,                                           // PRIM: textured, blended sprite, UV
      0x1000'0000'0000'0001ull, 0xE,
      tex0, 0x06,
      0x1000'0000'0000'0001ull, 0xE,
      0x8040'2010, 0x01,
      0x4400'0000'0000'0002ull, 0x5353,
      0 | 0ull << 16, xyz(baseX + 0, baseY - 160), 16 | 20ull << 16, xyz(baseX + 256, baseY + 160),
      16 | 0ull << 16, xyz(bX + 16, baseY - 160), 32 | 20ull << 16, xyz(bX + 240, baseY + 160),
      0x1000'0000'0000'8001ull, 0xE,
      0x01FF'0000'027F'0000ull, 0x40,
  };
  // clang-format on
  for (uint32_t i = 0; i < 34; ++i) EXPECT_EQ(dword(kPacket + 8 * i), expected[i]) << "64-bit word " << i;
  EXPECT_EQ(rdram[kPacket + 17 * 16], 0xCC);  // nothing past the 17 quadwords
}

TEST_F(FontTest, SpacesAlignmentAndMode) {
  init();
  load();
  // Two spaces: no glyphs, 13 quadwords, NLOOP 0.
  EXPECT_EQ(generate("  "), 13);
  EXPECT_EQ(dword(kPacket + 160), 0x4400'0000'0000'0000ull);
  const uint32_t baseX = (100 + 1728) * 16;
  // "AB" sums to 272 - 3 + 256 = 525 sixteenths; the box is 3200.
  EXPECT_EQ(generate("AB", 'R'), 17);
  EXPECT_EQ(dword(kPacket + 176 + 8) & 0xFFFF, baseX + 3200 - 525);
  EXPECT_EQ(generate("AB", 'C'), 17);
  EXPECT_EQ(dword(kPacket + 176 + 8) & 0xFFFF, baseX + 1600 + ((-525) >> 1));
  // Justified: the second character moves by the whole slack.
  EXPECT_EQ(generate("AB", 'J'), 17);
  EXPECT_EQ(dword(kPacket + 176 + 8) & 0xFFFF, baseX);
  EXPECT_EQ(dword(kPacket + 176 + 40) & 0xFFFF, baseX + 269 + 16 + (3200 - 525));
  EXPECT_EQ(generate("A", 'J'), 15);
  EXPECT_EQ(dword(kPacket + 176 + 8) & 0xFFFF, baseX);
  // Mode 1 halves the vertical offsets and the baseline offset, not Y.
  init(1);
  EXPECT_EQ(generate("A"), 15);
  EXPECT_EQ(dword(kPacket + 176 + 8) >> 16 & 0xFFFF, (50 + 1792) * 16 + 128 - 80);
  // The draw flag 0, or no packet: nothing written, 0.
  putWord(kPacket, 0x1234);
  putWord(ctx.gpr[kRegSp].u32[0] + 24, 0);
  args({kPacket, 100, 50, 200, 40, 0, 'L', 0});
  call(ps2_stubs::vornFontGenerateString);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(word(kPacket), 0x1234u);
}

TEST_F(FontTest, NoPairTableMeansNoAdjustments) {
  writeFontFile(true);
  init();
  load();
  EXPECT_EQ(word(kSlots + 32), 1u);
  EXPECT_EQ(word(kSlots + 24), 10u);
  EXPECT_EQ(liveBlocks(), 1u);
  EXPECT_EQ(generate("AB"), 17);
  EXPECT_EQ(dword(kPacket + 176 + 40) & 0xFFFF, (100 + 1728) * 16 + 272 + 16);
}

// Without a pair table the file's bytes at the glyph block's pair-table word
// are no address of ours, even when they equal a live block's: neither a
// reload nor a close frees that block, and the word reads 0 once loaded.
TEST_F(FontTest, FontWithoutPairTableFreesOnlyItsOwnBlocks) {
  writeFontFile(true);
  const uint32_t live = runtime.guestMalloc(64, 16);
  ASSERT_NE(live, 0u);
  putWord(kFile + 16 + kTextureBytes + 8192, live);
  load();
  const uint32_t glyphs = word(kSlots);
  ASSERT_NE(glyphs, 0u);
  EXPECT_EQ(word(glyphs + 8192), 0u);
  EXPECT_EQ(liveBlocks(), 2u);   // the glyph block and the caller's block
  putWord(glyphs + 8192, live);  // as a game writing into its glyph block might
  load();
  EXPECT_EQ(liveBlocks(), 2u);
  putWord(word(kSlots) + 8192, live);
  args({0});
  call(ps2_stubs::vornFontClose);
  EXPECT_EQ(v0(), 0);
  ASSERT_EQ(liveBlocks(), 1u);
  bool callersBlockLive = false;
  for (const GuestHeapBlock& block : runtime.guestHeapBlocks())
    callersBlockLive |= block.address == live && !block.free;
  EXPECT_TRUE(callersBlockLive);
}

// An empty slot draws nothing (its glyphs would be read from address 0); a
// packet in the scratchpad lands in the scratchpad; a packet that does not
// fit in its region is not written.
TEST_F(FontTest, EmptySlotsScratchpadPacketsAndTheRegionEnd) {
  init();
  load();
  std::memset(rdram, 0x41, 64);
  EXPECT_EQ(generate("AB", 'L', 1), 13);
  EXPECT_EQ(dword(kPacket + 160), 0x4400'0000'0000'0000ull);
  uint8_t* scratchpad = runtime.memory.getScratchpad();
  std::memset(rdram, 0, 0x200);
  EXPECT_EQ(generate("AB", 'L', 0, 0x7000'0100), 17);
  uint64_t tag;
  std::memcpy(&tag, scratchpad + 0x100 + 160, 8);
  EXPECT_EQ(tag, 0x4400'0000'0000'0002ull);
  for (int i = 0; i < 0x200; ++i) ASSERT_EQ(rdram[i], 0) << i;
  EXPECT_EQ(generate("AB", 'L', 0, 0x7000'3F00), 0);  // 272 bytes from 0x3F00 leave the scratchpad
  EXPECT_EQ(generate("AB", 'L', 0, 0x03FF'FF80), 0);
}

TEST_F(FontTest, PrintfForms) {
  init();
  load();
  const uint32_t sp = ctx.gpr[kRegSp].u32[0];
  // vornFontPrintfAt(packet, x, y, "%c%c", 'A', 'B' on the stack from sp+16).
  putString(kText, "%c%c");
  putWord(sp + 16, 'A');
  putWord(sp + 20, 'B');
  args({kPacket, 100, 50, kText});
  ctx.pc = 0;
  call(ps2_stubs::vornFontPrintfAt);
  EXPECT_EQ(v0(), 17);
  EXPECT_EQ(ctx.pc, 0x12'3450u);
  EXPECT_EQ(ctx.gpr[kRegSp].u32[0], sp);
  EXPECT_EQ(dword(kPacket + 16), 100 | 639ull << 16 | 50ull << 32 | 447ull << 48);  // the screen as the box
  EXPECT_EQ(dword(kPacket + 144), 0x7F7F'7F7Fu);                                    // the library's colour
  // vornFontPrintfAt2(packet, x, y, box 200 x 40, 'R', "%s", t3 the
  // address of "AB"): right-aligned in the box.
  putString(kText, "%s");
  putString(kText + 0x100, "AB");
  args({kPacket, 100, 50, 200, 40, 'R', kText, kText + 0x100});
  call(ps2_stubs::vornFontPrintfAt2);
  EXPECT_EQ(v0(), 17);
  EXPECT_EQ(dword(kPacket + 176 + 8) & 0xFFFF, (100 + 1728) * 16 + 3200 - 525);
}

}  // namespace
