// The DMA library over the machine's DMA controller, and the sound library's
// model of the IOP's voice and block transfers.

#include "stub_fixture.h"

#include <velkRuntime/core/dma.h>
#include <velkRuntime/core/neighbour_services.h>

namespace {

constexpr uint32_t kGif = 0x1000'A000;
constexpr uint32_t kVif1 = 0x1000'9000;

class DmaLibraryTest : public StubTest {
 protected:
  uint32_t reg(uint32_t address) { return runtime.memory.readIoRegister(address); }
};

TEST_F(DmaLibraryTest, ChannelHandlesResolve) {
  struct Case {
    uint32_t argument, base;
  };
  putWord(0x3000, kGif);
  putWord(0x3010, 0x1234);
  putWord(0x3014, kVif1);
  const Case cases[] = {{2, kGif},        {0x1000'A010, kGif}, {kVif1, kVif1},
                        {9, 0x1000'D400}, {0x3000, kGif},      {0x3010, kVif1},
                        {10, 0},          {0x1000'E000, 0},    {0x4000'0000, 0}};
  for (const Case& c : cases) {
    args({c.argument});
    call(ps2_stubs::sceDmaGetChan);
    EXPECT_EQ(static_cast<uint32_t>(v0()), c.base) << std::hex << c.argument;
  }
}

TEST_F(DmaLibraryTest, SendThenSync) {
  ASSERT_TRUE(runtime.syncCoreSubsystems());
  // An END tag with nothing behind it.
  putWord(0x2000, 0x7000'0000);
  testing::internal::CaptureStdout();
  args({kGif, 0x2000});
  call(ps2_stubs::sceDmaSend);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(reg(kGif) & kChcrStr, 0u);  // the transfer ran
  // Polling: busy once, then the channel's state.
  args({kGif, 1});
  call(ps2_stubs::sceDmaSync);
  EXPECT_EQ(v0(), 1);
  call(ps2_stubs::sceDmaSync);
  EXPECT_EQ(v0(), 0);
  // Waiting returns at once.
  args({kGif, 0x2000});
  call(ps2_stubs::sceDmaSend);
  args({kGif, 0});
  call(ps2_stubs::sceDmaSyncN);
  EXPECT_EQ(v0(), 0);
  // Unknown channels and a missing runtime answer -1.
  args({0x4000'0000, 0x2000});
  call(ps2_stubs::sceDmaSend);
  EXPECT_EQ(v0(), -1);
  args({kGif, 0x2000});
  ps2_stubs::sceDmaSync(rdram, &ctx, nullptr);
  EXPECT_EQ(v0(), -1);
  testing::internal::GetCapturedStdout();
}

TEST_F(DmaLibraryTest, Environment) {
  // sts 5 (SIF0), std 2 (GIF), mfd 1 (VIF1), rcycle 3; then D_PCR, D_SQWC, D_RBOR, D_RBSR.
  const uint8_t record[20] = {5, 2, 1, 3, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0, 0x44, 0, 0, 0};
  putBytes(0x3000, record, sizeof record);
  runtime.memory.writeIoRegister(kDmaCtrlAddress, 1);
  args({0x3000});
  call(ps2_stubs::sceDmaPutEnv);
  EXPECT_EQ(v0(), 0);
  // DMAE kept, RELE, MFD 2, STS 1, STD 2, RCYC 2.
  EXPECT_EQ(reg(kDmaCtrlAddress), 1u | 2u | 2u << 2 | 1u << 4 | 2u << 6 | 2u << 8);
  EXPECT_EQ(reg(kDmaPcrAddress), 0x11u);
  EXPECT_EQ(reg(0x1000'E030), 0x22u);
  EXPECT_EQ(reg(0x1000'E050), 0x33u);
  EXPECT_EQ(reg(0x1000'E040), 0x44u);
  args({0x4000});
  call(ps2_stubs::sceDmaGetEnv);
  EXPECT_EQ(static_cast<uint32_t>(v0()), 0x4000u);
  EXPECT_EQ(std::memcmp(rdram + 0x4000, record, sizeof record), 0);
  // Out-of-range fields are refused before any register changes.
  struct Refusal {
    uint8_t field, value;
    int64_t result;
  };
  for (Refusal r : {Refusal{0, 10, -1}, Refusal{1, 10, -2}, Refusal{2, 10, -3}, Refusal{3, 7, -4}}) {
    uint8_t bad[20];
    std::memcpy(bad, record, sizeof bad);
    bad[r.field] = r.value;
    bad[4] = 0x99;
    putBytes(0x3000, bad, sizeof bad);
    args({0x3000});
    call(ps2_stubs::sceDmaPutEnv);
    EXPECT_EQ(v0(), r.result);
    EXPECT_EQ(reg(kDmaPcrAddress), 0x11u);
  }
  // Reset: every register 0, then DMAE; the saved environment cleared.
  args({0});
  call(ps2_stubs::sceDmaReset);
  EXPECT_EQ(reg(kDmaCtrlAddress), 1u);
  EXPECT_EQ(reg(kDmaPcrAddress), 0u);
  args({0x4000});
  call(ps2_stubs::sceDmaGetEnv);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rdram[0x4000 + i], 0) << i;
}

TEST_F(DmaLibraryTest, StallAddress) {
  args({0x1234'5670});
  call(ps2_stubs::sceDmaPutStallAddr);
  EXPECT_EQ(v0(), 0);
  args({0xFFFF'FFFF});
  call(ps2_stubs::sceDmaPutStallAddr);
  EXPECT_EQ(static_cast<uint32_t>(v0()), 0x1234'5670u);
  EXPECT_EQ(reg(0x1000'E060), 0x1234'5670u);  // -1 only reads
  args({0x8000'0000});
  call(ps2_stubs::DmaAddr);
  EXPECT_EQ(v0(), static_cast<int32_t>(0x8000'0000u));
}

class SoundLibraryTest : public StubTest {
 protected:
  // sceSdRemote(1, command, core, mode, x, y, z) with x, y, z in t0-t2.
  int64_t remote(uint32_t command, uint32_t core, uint32_t mode, uint32_t x = 0, uint32_t y = 0, uint32_t z = 0) {
    args({1, command, core, mode, x, y, z});
    call(ps2_stubs::sceSdRemote);
    return v0();
  }
};

TEST_F(SoundLibraryTest, BlockTransferPositionMovesOnEachQuery) {
  resetSdRemoteState();
  EXPECT_EQ(remote(0x80E0, 0, 0x10, 0x1000, 0x4000), 0);  // looping, no start address
  for (int query = 1; query <= 16; ++query) {
    const int64_t address = remote(0x8100, 0, 0);
    const uint32_t position = (1024u * static_cast<uint32_t>(query)) % 0x4000u;
    const uint32_t expected = (0x1000 + position) | (position >= 0x2000 ? 0x100'0000u : 0u);
    EXPECT_EQ(address, expected) << query;
  }
  EXPECT_EQ(remote(0x8100, 0, 0), 0x1400);  // after the sixteenth, round again
  // The other core is untouched.
  EXPECT_EQ(remote(0x8100, 1, 0), 0);
  // Stop: the address reached, then nothing set up.
  EXPECT_EQ(remote(0x80E0, 0, 2), 0x1400);
  EXPECT_EQ(remote(0x8100, 0, 0), 0);
}

TEST_F(SoundLibraryTest, StartAddressAndRefusals) {
  resetSdRemoteState();
  EXPECT_EQ(remote(0x80E0, 1, 0, 0x2000, 0x800, 0x2400), 0);  // start 0x400 into the buffer
  EXPECT_EQ(remote(0x8100, 1, 0), 0x2000);                    // 0x400 + 0x400 wraps at 0x800
  EXPECT_EQ(remote(0x80E0, 1, 0, 0x2000, 0), -1);
  // Arguments in the stack words when their registers are 0.
  const uint32_t sp = ctx.gpr[kRegSp].u32[0];
  putWord(sp + 16, 0x3000);
  putWord(sp + 20, 0x1000);
  putWord(sp + 24, 0);
  EXPECT_EQ(remote(0x80E0, 0, 0), 0);
  EXPECT_EQ(remote(0x8100, 0, 0), 0x3400);
}

TEST_F(SoundLibraryTest, VoiceTransfersAndOtherCommands) {
  resetSdRemoteState();
  EXPECT_EQ(remote(0x80F0, 0, 0), 1);
  EXPECT_EQ(remote(0x80D0, 0, 8, 0, 0, 0x500), 0);  // mode bit 3
  EXPECT_EQ(remote(0x80D0, 0, 0, 0, 0, 0x500), 0x500);
  EXPECT_EQ(remote(0x80F0, 1, 0), 1);
  EXPECT_EQ(remote(0x8010, 0, 0), 0);
  args({});
  call(ps2_stubs::sceSdRemoteInit);
  EXPECT_EQ(v0(), 0);
  call(ps2_stubs::sceSSyn_SetOutputMode);
  EXPECT_EQ(v0(), 0);
}

}  // namespace
