// The IPU library calls: sceIpuInit resets the whole unit a game has used,
// twice as once; sceIpuSync answers 0 and leaves the unit alone.

#include "ipu_support.h"
#include "media/ipu.h"
#include "media/video.h"

#include "core/ps2_runtime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace media = velk::media;
using ipu_support::Bytes;
using ipu_support::feed;
using ipu_support::resetIpu;

// What sceIpuInit leaves: the whole of the unit's state that a game sees.
struct IpuSnapshot {
  uint32_t ctrl, cmd, bp, top, outBytes, th0, th1;
  Bytes inFifo;
  uint8_t intra[64], nonIntra[64];
  uint16_t clut[16];
  bool operator==(const IpuSnapshot& o) const {
    return ctrl == o.ctrl && cmd == o.cmd && bp == o.bp && top == o.top && outBytes == o.outBytes && th0 == o.th0 &&
           th1 == o.th1 && inFifo == o.inFifo && std::memcmp(intra, o.intra, 64) == 0 &&
           std::memcmp(nonIntra, o.nonIntra, 64) == 0 && std::memcmp(clut, o.clut, sizeof clut) == 0;
  }
};

IpuSnapshot snapshot() {
  IpuSnapshot s{media::ipuReadCtrl(), media::ipuReadCmd(), media::ipuReadBp(), media::ipuReadTop(), media::ipuOutFifoBytes(), 0, 0, {}, {}, {}, {}};
  std::lock_guard lock(media::ipuMutex());
  const media::IpuState& state = media::ipuState();
  s.th0 = state.th0;
  s.th1 = state.th1;
  s.inFifo = state.inFifo;
  std::memcpy(s.intra, state.intraMatrix, 64);
  std::memcpy(s.nonIntra, state.nonIntraMatrix, 64);
  std::memcpy(s.clut, state.vqClut, sizeof s.clut);
  return s;
}

TEST(IpuLibrary, SceIpuInitResetsTheWholeUnitAndTwiceEqualsOnce) {
  PS2Runtime runtime;
  R5900Context ctx{};
  const auto init = [&] {
    ctx.gpr[kRegV0].u64[0] = ctx.gpr[kRegV0].u64[1] = 0xDEAD;
    ps2_stubs::sceIpuInit(nullptr, &ctx, &runtime);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
  };
  // A unit the game has used: its own matrices, thresholds, CLUT, stream
  // bits, ECD from a broken IDEC, data left in both FIFOs.
  resetIpu();
  feed(Bytes(64, 0x33));
  media::ipuExecuteCommand(0x5000'0000);  // SETIQ intra
  feed(Bytes(64, 0x44));
  media::ipuExecuteCommand(0x5800'0000);  // SETIQ non-intra
  feed(Bytes(32, 0x55));
  media::ipuExecuteCommand(0x6000'0000);  // SETVQ
  media::ipuExecuteCommand(0x9000'0000u | (0x100u << 16) | 0x80u);
  media::ipuWriteCtrl(0x00F3'0000);
  feed(Bytes(16, 0));
  testing::internal::CaptureStderr();
  media::ipuExecuteCommand(0x1000'0000);  // IDEC on zeros: ECD
  testing::internal::GetCapturedStderr();
  feed(Bytes(16, 0x3C));
  media::ipuExecuteCommand(0x4000'0000);  // FDEC: a result
  feed(Bytes(32, 0x0F));
  media::ipuExecuteCommand(0x7000'0001);  // CSC: output waiting
  ASSERT_NE(media::ipuReadCtrl() & media::kIpuCtrlEcd, 0u);
  ASSERT_NE(media::ipuOutFifoBytes(), 0u);

  init();
  const IpuSnapshot once = snapshot();
  EXPECT_EQ(once.ctrl, 0u) << "FIFOs empty, ECD, SCD and the stream bits cleared";
  EXPECT_EQ(once.cmd, 0u);
  EXPECT_EQ(once.bp, 0u);
  EXPECT_EQ(once.top, 0u);
  EXPECT_EQ(once.outBytes, 0u);
  EXPECT_TRUE(once.inFifo.empty());
  EXPECT_EQ(once.th0, 0u);
  EXPECT_EQ(once.th1, 0u);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(once.intra[i], media::kIpuDefaultIntraMatrix[media::kIpuZigzagScan[i]]) << i;
    EXPECT_EQ(once.nonIntra[i], 16) << i;
  }
  EXPECT_EQ(once.intra[0], 8);
  EXPECT_EQ(once.intra[63], 83) << "the default matrix's last entry";
  for (uint16_t entry : once.clut) EXPECT_EQ(entry, 0u);
  init();
  EXPECT_TRUE(snapshot() == once) << "twice leaves what once does";

  // sceIpuSync on any state answers 0 and leaves the unit alone.
  feed(Bytes(16, 0x5A));
  const IpuSnapshot before = snapshot();
  ctx.gpr[kRegV0].u64[0] = 0xDEAD;
  ps2_stubs::sceIpuSync(nullptr, &ctx, &runtime);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
  EXPECT_TRUE(snapshot() == before);
}

}  // namespace
