// The GIF and VIF1 packet libraries: the chain and GIF tags they write, byte
// for byte against the DMA tag, GIF tag and VIF code layouts, and the effect
// of a VIF1 chain with a DIRECT block through the machine's VIF1 path.

#include "stub_fixture.h"

#include <velkRuntime/gs/gs.h>

#include <array>
#include <vector>

namespace {

constexpr uint32_t kRecord = 0x1000;
constexpr uint32_t kBuffer = 0x2000;

class PacketTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    args({kRecord, kBuffer});
  }
  // a0 is always the record; the other arguments follow.
  void packetCall(GuestFunction handler, std::initializer_list<uint32_t> rest = {}) {
    std::vector<uint32_t> words{kRecord};
    words.insert(words.end(), rest.begin(), rest.end());
    int slot = 0;
    for (uint32_t word : words) {
      ctx.gpr[kRegA0 + slot].u64[0] = word;
      ctx.gpr[kRegA0 + slot].u64[1] = 0;
      ++slot;
    }
    call(handler);
  }
  void gifTag(uint64_t low, uint64_t regs, GuestFunction open) {
    ctx.gpr[kRegA0].u64[0] = kRecord;
    ctx.gpr[kRegA1].u64[0] = low;
    ctx.gpr[kRegA1].u64[1] = regs;
    call(open);
  }
  void ad(GuestFunction handler, uint32_t reg, uint64_t data) {
    ctx.gpr[kRegA0].u64[0] = kRecord;
    ctx.gpr[kRegA1].u64[0] = reg;
    ctx.gpr[kRegA2].u64[0] = data;
    call(handler);
  }
  uint64_t dword(uint32_t address) { return word(address) | static_cast<uint64_t>(word(address + 4)) << 32; }
  uint32_t current() { return word(kRecord); }
  uint32_t openTag() { return word(kRecord + 8); }
};

TEST_F(PacketTest, QwcCountsOnlyWholeQuadwordsBehindTheOpenTag) {
  packetCall(ps2_stubs::sceGifPkInit, {kBuffer});
  EXPECT_EQ(word(kRecord + 4), kBuffer);
  packetCall(ps2_stubs::sceGifPkCnt, {0x11, 0x22, 0});
  EXPECT_EQ(openTag(), kBuffer);
  EXPECT_EQ(word(kBuffer), 0x1000'0000u);  // CNT, QWC 0
  EXPECT_EQ(word(kBuffer + 4), 0u);
  EXPECT_EQ(word(kBuffer + 8), 0x11u);
  EXPECT_EQ(word(kBuffer + 12), 0x22u);
  const uint32_t expectedQwc[5] = {0, 0, 0, 1, 1};  // after 4, 8, 12, 16, 20 bytes
  for (uint32_t i = 0; i < 5; ++i) {
    packetCall(ps2_stubs::sceGifPkReserve, {1});
    EXPECT_EQ(static_cast<uint32_t>(v0()), kBuffer + 16 + 4 * i);
    EXPECT_EQ(word(kBuffer) & 0xFFFF, expectedQwc[i]) << i;
  }
  // Terminate pads with zero words to the quadword and closes the tag.
  putWord(kBuffer + 36, 0xDEAD'BEEF);
  packetCall(ps2_stubs::sceGifPkTerminate);
  EXPECT_EQ(static_cast<uint32_t>(v0()), kBuffer + 48);
  EXPECT_EQ(word(kBuffer + 36), 0u);
  EXPECT_EQ(word(kBuffer) & 0xFFFF, 2u);
  EXPECT_EQ(openTag(), 0u);
}

TEST_F(PacketTest, ClosingAlignedOrWithoutATagWritesNoFiller) {
  packetCall(ps2_stubs::sceGifPkInit, {kBuffer});
  putWord(kBuffer, 0xAAAA'AAAA);
  putWord(kRecord + 8, 0x5555);  // stale open-tag field, behind current
  packetCall(ps2_stubs::sceGifPkTerminate);
  EXPECT_EQ(static_cast<uint32_t>(v0()), kBuffer);
  EXPECT_EQ(word(kBuffer), 0xAAAA'AAAAu);
  EXPECT_EQ(openTag(), 0u);
  // Reset: current back to base, nothing open.
  putWord(kRecord, kBuffer + 0x40);
  packetCall(ps2_stubs::sceGifPkReset);
  EXPECT_EQ(static_cast<uint32_t>(v0()), kBuffer);
  EXPECT_EQ(current(), kBuffer);
}

TEST_F(PacketTest, GifTagNloopFromTheWordsBehindIt) {
  struct Case {
    uint64_t flg, nreg;
    uint32_t words;  // 64-bit words appended
    uint32_t nloop;
  };
  const Case cases[] = {
      {0, 1, 0, 0},   // nothing behind the tag: NLOOP unchanged
      {1, 3, 5, 2},   // REGLIST: ceil(5 / 3)
      {0, 3, 5, 1},   // PACKED: 5 words hold 2 whole quadwords, ceil(2 / 3)
      {0, 0, 32, 1},  // NREG 0 means 16: 16 quadwords
      {2, 5, 8, 4},   // IMAGE: quadwords, NREG not used
  };
  for (const Case& c : cases) {
    packetCall(ps2_stubs::sceGifPkInit, {kBuffer});
    packetCall(ps2_stubs::sceGifPkCnt, {0, 0, 0});
    const uint64_t low = 0x8000 | c.flg << 58 | c.nreg << 60;  // EOP kept
    gifTag(low, 0x5353, ps2_stubs::sceGifPkOpenGifTag);
    EXPECT_EQ(word(kRecord + 12), kBuffer + 16);
    for (uint32_t i = 0; i < c.words; ++i) {
      ctx.gpr[kRegA1].u64[0] = 0x1111'0000'0000'0000ull + i;
      packetCall(ps2_stubs::sceGifPkAddGsData, {});
    }
    packetCall(ps2_stubs::sceGifPkCloseGifTag);
    EXPECT_EQ(dword(kBuffer + 16), low + c.nloop) << c.flg << "/" << c.nreg << "/" << c.words;
    EXPECT_EQ(dword(kBuffer + 24), 0x5353u);
    EXPECT_EQ(word(kRecord + 12), 0u);
    EXPECT_EQ(current() % 16, 0u);
    std::memset(rdram + kBuffer, 0, 0x400);
  }
}

// A record whose current is not word-aligned (a bad buffer pointer) is padded
// word by word like any other and the call ends.
TEST_F(PacketTest, UnalignedCurrentEnds) {
  packetCall(ps2_stubs::sceGifPkInit, {kBuffer + 1});
  packetCall(ps2_stubs::sceGifPkCnt, {0, 0, 0});
  gifTag(0x1000'0000'0000'0000ull, 0xE, ps2_stubs::sceGifPkOpenGifTag);
  packetCall(ps2_stubs::sceGifPkReserve, {1});
  packetCall(ps2_stubs::sceGifPkCloseGifTag);
  EXPECT_EQ(current() & 0xC, 0u);
  packetCall(ps2_stubs::sceGifPkTerminate);
  EXPECT_EQ(current() & 0xC, 0u);
}

TEST_F(PacketTest, ChainTagsCarryTheCallersFlagsAndOptions) {
  packetCall(ps2_stubs::sceGifPkInit, {kBuffer});
  packetCall(ps2_stubs::sceGifPkCnt, {0x11, 0x22, 0x8000'0000});  // IRQ in the flag
  EXPECT_EQ(word(kBuffer), 0x9000'0000u);
  // End: opt1 in ADDR, opt2 in the third word.
  packetCall(ps2_stubs::sceGifPkEnd, {0x33, 0x44, 0});
  EXPECT_EQ(word(kBuffer + 16), 0x7000'0000u);
  EXPECT_EQ(word(kBuffer + 20), 0x33u);
  EXPECT_EQ(word(kBuffer + 24), 0x44u);
  EXPECT_EQ(word(kBuffer + 28), 0u);
  EXPECT_EQ(word(kBuffer) & 0xFFFF, 0u);  // the Cnt closed with nothing behind it
  // Ref: address masked, QWC as passed, left closed.
  packetCall(ps2_stubs::sceGifPkRef, {0xA012'3450, 7, 0x55, 0x66, 0});
  EXPECT_EQ(word(kBuffer + 32), 0x3000'0007u);
  EXPECT_EQ(word(kBuffer + 36), 0x8012'3450u);
  EXPECT_EQ(word(kBuffer + 40), 0x55u);
  EXPECT_EQ(word(kBuffer + 44), 0x66u);
  EXPECT_EQ(openTag(), 0u);
  EXPECT_EQ(current(), kBuffer + 48);
  // A+D: data, then the register zero-extended.
  ad(ps2_stubs::sceGifPkAddGsAD, 0x4C, 0x0123'4567'89AB'CDEFull);
  EXPECT_EQ(dword(kBuffer + 48), 0x0123'4567'89AB'CDEFull);
  EXPECT_EQ(dword(kBuffer + 56), 0x4Cu);
}

TEST_F(PacketTest, RefLoadImageSplitsAt0x7FFFQuadwords) {
  packetCall(ps2_stubs::sceGifPkInit, {kBuffer});
  const uint32_t sp = ctx.gpr[kRegSp].u32[0];
  putWord(sp, 64);      // width
  putWord(sp + 8, 32);  // height
  packetCall(ps2_stubs::sceGifPkRefLoadImage, {0x1A40, 0x13, 2, 0x10'0000, 0x8000, 3, 5});
  // Header: CNT with the GIF tag and four A+D pairs (QWC 5).
  EXPECT_EQ(word(kBuffer), 0x1000'0005u);
  EXPECT_EQ(dword(kBuffer + 16), 0x1000'0000'0000'0004ull);
  EXPECT_EQ(dword(kBuffer + 24), 0xEu);
  EXPECT_EQ(dword(kBuffer + 32), 0x1302'1A40'0000'0000ull);  // BITBLTBUF DBP, DBW, DPSM
  EXPECT_EQ(dword(kBuffer + 40), 0x50u);
  EXPECT_EQ(dword(kBuffer + 48), 0x0005'0003'0000'0000ull);  // TRXPOS
  EXPECT_EQ(dword(kBuffer + 64), 0x0000'0020'0000'0040ull);  // TRXREG
  EXPECT_EQ(dword(kBuffer + 80), 0u);                        // TRXDIR
  EXPECT_EQ(dword(kBuffer + 88), 0x53u);
  // First chunk: CNT (QWC 1) with the IMAGE tag of 0x7FFF, then a REF.
  const uint32_t chunk = kBuffer + 96;
  EXPECT_EQ(word(chunk), 0x1000'0001u);
  EXPECT_EQ(dword(chunk + 16), 0x0800'0000'0000'7FFFull);
  EXPECT_EQ(word(chunk + 32), 0x3000'7FFFu);
  EXPECT_EQ(word(chunk + 36), 0x10'0000u);
  // Second chunk: 1 quadword, EOP, its REF 0x7FFF quadwords on.
  EXPECT_EQ(word(chunk + 48), 0x1000'0001u);
  EXPECT_EQ(dword(chunk + 64), 0x0800'0000'0000'8001ull);
  EXPECT_EQ(word(chunk + 80), 0x3000'0001u);
  EXPECT_EQ(word(chunk + 84), 0x10'0000u + 16 * 0x7FFF);
  EXPECT_EQ(current(), chunk + 96);
  EXPECT_EQ(openTag(), 0u);
}

TEST_F(PacketTest, Vif1AlignAndDirectCode) {
  packetCall(ps2_stubs::sceVif1PkInit, {kBuffer});
  EXPECT_EQ(word(kRecord + 20), 0u);
  packetCall(ps2_stubs::sceVif1PkCnt, {0x8000'0000});
  EXPECT_EQ(word(kBuffer), 0x9000'0000u);
  EXPECT_EQ(current(), kBuffer + 8);
  // Current at 8: the DIRECT code goes to 12, one NOP before it.
  putWord(kBuffer + 8, 0xFFFF'FFFF);
  packetCall(ps2_stubs::sceVif1PkOpenDirectCode, {0});
  EXPECT_EQ(word(kBuffer + 8), 0u);
  EXPECT_EQ(word(kBuffer + 12), 0x5000'0000u);
  EXPECT_EQ(word(kRecord + 12), kBuffer + 12);
  // 36 payload bytes behind the code: IMMEDIATE 2.
  for (int i = 0; i < 9; ++i) packetCall(ps2_stubs::sceVif1PkReserve, {1});
  packetCall(ps2_stubs::sceVif1PkCloseDirectCode);
  EXPECT_EQ(word(kBuffer + 12), 0x5000'0002u);
  EXPECT_EQ(word(kRecord + 12), 0u);
  // At 12 mod 16 the alignment writes nothing; at 0 mod 16 three NOPs.
  packetCall(ps2_stubs::sceVif1PkReserve, {3});  // 52 + 12: current on a quadword
  const uint32_t at = current();
  ASSERT_EQ(at % 16, 0u);
  for (uint32_t i = 0; i < 4; ++i) putWord(at + 4 * i, 0xEEEE'EEEE);
  packetCall(ps2_stubs::sceVif1PkAlign, {2, 3});
  EXPECT_EQ(current(), at + 12);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(word(at + 4 * i), 0u) << i;
  EXPECT_EQ(word(at + 12), 0xEEEE'EEEEu);
  packetCall(ps2_stubs::sceVif1PkAlign, {2, 3});
  EXPECT_EQ(current(), at + 12);
  // With the interrupt bit the code is 0xD0000000.
  packetCall(ps2_stubs::sceVif1PkOpenDirectCode, {1});
  EXPECT_EQ(word(at + 12), 0xD000'0000u);
  // Call: target masked, open VIF code cleared.
  packetCall(ps2_stubs::sceVif1PkCall, {0xB000'1230, 0});
  const uint32_t call = at + 16;
  EXPECT_EQ(word(call), 0x5000'0000u);
  EXPECT_EQ(word(call + 4), 0x9000'1230u);
  EXPECT_EQ(word(kRecord + 12), 0u);
  // Reset: base, nothing open, the GIF tag field at 20 cleared.
  putWord(kRecord + 20, 0x77);
  packetCall(ps2_stubs::sceVif1PkReset);
  EXPECT_EQ(static_cast<uint32_t>(v0()), kBuffer);
  EXPECT_EQ(current(), kBuffer);
  EXPECT_EQ(word(kRecord + 20), 0u);
}

// A VIF1 chain built by the library: CNT, a DIRECT code whose payload is a
// GIF packet (frame, Z buffer, test and scissor of context 1, a sprite), END.
// Sent on the VIF1 channel, the sprite lands in GS memory.
TEST_F(PacketTest, Vif1DirectChainDrawsThroughTheVif1Path) {
  ASSERT_TRUE(runtime.syncCoreSubsystems());
  packetCall(ps2_stubs::sceVif1PkInit, {kBuffer});
  packetCall(ps2_stubs::sceVif1PkCnt, {0});
  packetCall(ps2_stubs::sceVif1PkOpenDirectCode, {0});
  gifTag(0x1000'0000'0000'8000ull, 0xE, ps2_stubs::sceVif1PkOpenGifTag);  // EOP, NREG 1, PACKED, A+D
  ad(ps2_stubs::sceVif1PkAddGsAD, 0x4C, 0x000A'0000);                     // FRAME_1: FBP 0, FBW 10, CT32
  ad(ps2_stubs::sceVif1PkAddGsAD, 0x4E, 0x1'0000'0100ull);                // ZBUF_1: ZBP 0x100, ZMSK
  ad(ps2_stubs::sceVif1PkAddGsAD, 0x47, 0x30000);                         // TEST_1: depth always
  ad(ps2_stubs::sceVif1PkAddGsAD, 0x40, 0x01FF'0000'027F'0000ull);        // SCISSOR_1
  ad(ps2_stubs::sceVif1PkAddGsAD, 0x00, 6);                               // PRIM sprite
  ad(ps2_stubs::sceVif1PkAddGsAD, 0x01, 0x8020'40C0);                     // RGBAQ
  ad(ps2_stubs::sceVif1PkAddGsAD, 0x05, 0);                               // XYZ2 (0, 0)
  ad(ps2_stubs::sceVif1PkAddGsAD, 0x05, (8u << 4) | (4u << 4) << 16);     // XYZ2 (8, 4)
  packetCall(ps2_stubs::sceVif1PkCloseGifTag);
  packetCall(ps2_stubs::sceVif1PkCloseDirectCode);
  packetCall(ps2_stubs::sceVif1PkEnd, {0});
  packetCall(ps2_stubs::sceVif1PkTerminate);
  // The layout: tag words, NOP, DIRECT 9, GIF tag NLOOP 8, eight pairs, END.
  EXPECT_EQ(word(kBuffer), 0x1000'0009u);
  EXPECT_EQ(word(kBuffer + 8), 0u);
  EXPECT_EQ(word(kBuffer + 12), 0x5000'0009u);
  EXPECT_EQ(dword(kBuffer + 16), 0x1000'0000'0000'8008ull);
  EXPECT_EQ(word(kBuffer + 160), 0x7000'0000u);
  EXPECT_EQ(current(), kBuffer + 176);

  // TTE on, so the tag's upper words (the NOP and the DIRECT code) reach VIF1.
  runtime.memory.writeIoRegister(0x1000'9000, 0x40);
  args({1, kBuffer});
  call(ps2_stubs::sceDmaSend);
  EXPECT_EQ(v0(), 0);
  GS& gs = *runtime.gs;
  EXPECT_EQ(gs.ReadVram(0, 0, 10, 0, 0), 0x8020'40C0u);
  EXPECT_EQ(gs.ReadVram(0, 0, 10, 7, 3), 0x8020'40C0u);
  EXPECT_EQ(gs.ReadVram(0, 0, 10, 8, 0), 0u);
  EXPECT_EQ(gs.ReadVram(0, 0, 10, 0, 4), 0u);
}

}  // namespace
