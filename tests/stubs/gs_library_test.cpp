// The GS library over a real GS device with its software backend: the video
// reset, the records of the default environments, double buffers scanned out
// from two distinct frame buffers, image loads and stores beyond one IMAGE
// tag, and the path sync.

#include "stub_fixture.h"

#include <velkRuntime/core/dma.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/gs/cpu_backend.h>
#include <velkRuntime/gs/gs.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRecord = 0x1'0000;

class GsLibraryTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    // The plain software backend: it scans out on the call, where the
    // threaded one hands out its newest finished picture.
    runtime.gs->setRasterBackend(std::make_unique<GSCpuBackend>());
    ASSERT_TRUE(runtime.syncCoreSubsystems());
  }
  uint64_t privileged(uint32_t slot) { return runtime.memory.gsPrivilegedRegisters().slots[slot].load(); }
  uint64_t dword(uint32_t address) { return word(address) | static_cast<uint64_t>(word(address + 4)) << 32; }
  void stackWords(std::initializer_list<uint32_t> words) {
    uint32_t at = ctx.gpr[kRegSp].u32[0] + 16;
    for (uint32_t w : words) {
      putWord(at, w);
      at += 4;
    }
  }
  GS& gs() { return *runtime.gs; }
  // A full-screen sprite in context 1 through the drawing registers, inside
  // the drawing environment the last swap set.
  void fillScreen(uint32_t colour) {
    gs().writeRegister(0x00, 6);  // PRIM sprite, context 1
    gs().writeRegister(0x01, colour);
    const uint64_t x0 = (2048 - 320) << 4, y0 = (2048 - 224) << 4;
    gs().writeRegister(0x05, x0 | y0 << 16);
    gs().writeRegister(0x05, (x0 + (640 << 4)) | (y0 + (448 << 4)) << 16);
  }
  // The picture the display registers show now.
  uint32_t shownPixel(uint32_t x, uint32_t y, uint32_t* fbp = nullptr) {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    gs().presentGsFrame();
    if (!gs().copyPresentedFrame(rgba, width, height, fbp)) return 0xDEAD;
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 448u);
    uint32_t pixel;
    std::memcpy(&pixel, rgba.data() + 4 * (static_cast<size_t>(y) * width + x), 4);
    return pixel;
  }
};

// PMODE and SMODE2 reach the privileged block; the drawing registers that
// share their GIF numbers (SCISSOR_2 and ALPHA_1) keep their values.
TEST_F(GsLibraryTest, ResetGraphSetsTheDisplay) {
  gs().writeRegister(0x41, 0x0011'0022'0033'0044ull);  // SCISSOR_2
  gs().writeRegister(0x42, 0x44);                      // ALPHA_1
  const GSContext first = gs().context(0), second = gs().context(1);
  testing::internal::CaptureStdout();
  args({0, 1, 3, 1});  // interlaced, PAL, frame mode
  call(ps2_stubs::sceGsResetGraph);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(privileged(kGsSlotPmode), 0x8005u);
  EXPECT_EQ(privileged(kGsSlotSmode2), 3u);
  EXPECT_EQ(privileged(kGsSlotDispfb1), 0x1400u);
  EXPECT_EQ(privileged(kGsSlotDisplay1), 0x001B'F27F'0000'0000ull);
  EXPECT_EQ(privileged(kGsSlotDispfb2), 0x1400u);
  EXPECT_EQ(privileged(kGsSlotDisplay2), 0x001B'F27F'0000'0000ull);
  EXPECT_EQ(privileged(kGsSlotBgcolor), 0u);
  EXPECT_TRUE(gs().context(0) == first);
  EXPECT_TRUE(gs().context(1) == second);
  // A non-zero mode does nothing.
  runtime.memory.write64(kGsPrivilegedBase, 0x77);
  args({1, 0, 2, 0});
  call(ps2_stubs::sceGsResetGraph);
  EXPECT_EQ(privileged(kGsSlotPmode), 0x77u);
}

// The parameters live in a guest-heap block of 16-bit fields; the
// scratchpad, where the game keeps its own data, is not touched.
TEST_F(GsLibraryTest, GraphParamsInAHeapBlock) {
  uint8_t* scratchpad = runtime.memory.getScratchpad();
  std::memset(scratchpad + 0x100, 0x5A, 16);
  testing::internal::CaptureStdout();
  args({0, 1, 2, 1});  // interlaced, NTSC, frame mode
  call(ps2_stubs::sceGsResetGraph);
  call(ps2_stubs::sceGsGetGParam);
  const uint32_t block = static_cast<uint32_t>(v0());
  ASSERT_NE(block, 0u);
  EXPECT_LT(block, 0x200'0000u);
  const uint16_t initial[4] = {1, 2, 1, 3};  // the version field is 3
  EXPECT_EQ(std::memcmp(host(block), initial, 8), 0);
  args({0, 1, 3, 0});  // interlaced, PAL, field mode
  call(ps2_stubs::sceGsResetGraph);
  testing::internal::GetCapturedStdout();
  const uint16_t reset[4] = {1, 3, 0, 3};
  EXPECT_EQ(std::memcmp(host(block), reset, 8), 0);  // the block the game holds is kept current
  call(ps2_stubs::sceGsGetGParam);
  EXPECT_EQ(static_cast<uint32_t>(v0()), block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(scratchpad[0x100 + i], 0x5A) << i;
  // Field mode: one frame's pages for the Z buffer.
  args({0, 0, 640, 448});
  call(ps2_stubs::sceGszbufaddr);
  EXPECT_EQ(v0(), 140);
}

TEST_F(GsLibraryTest, BufferPages) {
  testing::internal::CaptureStdout();
  args({0, 1, 2, 1});  // interlaced, NTSC, frame mode
  call(ps2_stubs::sceGsResetGraph);
  testing::internal::GetCapturedStdout();
  struct Case {
    uint32_t psm, width, height;
    int64_t pages;
  };
  for (Case c : {Case{0, 640, 448, 280}, Case{2, 640, 448, 140}, Case{0, 0, 0, 0}, Case{0x13, 100, 33, 4}}) {
    args({c.psm, 0xDEAD, c.width, c.height});
    call(ps2_stubs::sceGszbufaddr);
    EXPECT_EQ(v0(), c.pages) << c.psm << " " << c.width << "x" << c.height;
  }
}

TEST_F(GsLibraryTest, DefaultDisplayAndDrawingEnvironments) {
  // Width and height 0: 640 x 448; dx, dy from t0, t1.
  args({kRecord, 0, 0, 0, 0x1234, 0x456});
  call(ps2_stubs::sceGsSetDefDispEnv);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(dword(kRecord + 16), 10u << 9);  // DISPFB: FBW 10, FBP 0, PSMCT32
  EXPECT_EQ(dword(kRecord + 24), 0x234u | 0x456u << 12 | 639ull << 32 | 447ull << 44);
  // dx and dy from the stack when t0 and t1 are 0.
  stackWords({7, 9});
  args({kRecord, 2, 320, 224, 0, 0});
  call(ps2_stubs::sceGsSetDefDispEnv);
  EXPECT_EQ(dword(kRecord + 16), 5u << 9 | 2u << 15);
  EXPECT_EQ(dword(kRecord + 24), 7u | 9u << 12 | 319ull << 32 | 223ull << 44);

  // A width below 1 takes 640; Z test 2 (greater or equal), zpsm 1.
  stackWords({0, 0});
  args({kRecord, 0x2, static_cast<uint32_t>(-5), 448, 2, 1});
  call(ps2_stubs::sceGsSetDefDrawEnv);
  EXPECT_EQ(v0(), 8);
  // clang-format off
  const uint64_t expected[16] = {
      0x020A'0000ull, 0x4C,              // FRAME_1: FBW 10, PSMCT16
      0x0100'0000ull | 0, 0x4E,         // ZBUF_1: ZBP pages of (-5) x 448 = 0, zpsm 1
      (2048 - 320) << 4 | static_cast<uint64_t>((2048 - 224) << 4) << 32, 0x18,
      639ull << 16 | 447ull << 48, 0x40,
      1, 0x1A, 1, 0x46, 1, 0x45,         // PRMODECONT, COLCLAMP, DTHE (psm bit 1)
      0x10000 | 2u << 17, 0x47,
  };
  // clang-format on
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dword(kRecord + 8 * i), expected[i]) << i;
  call(ps2_stubs::sceGsSetDefDrawEnv2);
  EXPECT_EQ(dword(kRecord + 8), 0x4Du);
  EXPECT_EQ(dword(kRecord + 120), 0x48u);
}

// The double buffer shows one frame buffer while the other is drawn; the
// second buffer follows the first and the Z buffer both.
TEST_F(GsLibraryTest, DoubleBufferScansOutTwoDistinctBuffers) {
  testing::internal::CaptureStdout();
  args({0, 1, 2, 1});
  call(ps2_stubs::sceGsResetGraph);
  testing::internal::GetCapturedStdout();
  stackWords({1, 0});  // Z test always, PSMZ32
  args({kRecord, 0, 640, 448});
  call(ps2_stubs::sceGsSetDefDBuff);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(dword(kRecord + 16) & 0x1FF, 140u);     // display env 0 shows the second buffer
  EXPECT_EQ(dword(kRecord + 40 + 16) & 0x1FF, 0u);  // display env 1 the first
  EXPECT_EQ(dword(kRecord + 96) & 0x1FF, 0u);       // half 0 draws the first
  EXPECT_EQ(dword(kRecord + 336) & 0x1FF, 140u);    // half 1 the second
  EXPECT_EQ(dword(kRecord + 112) & 0x1FF, 280u);    // Z after both
  EXPECT_EQ(dword(kRecord + 352) & 0x1FF, 280u);
  EXPECT_EQ(dword(kRecord + 80), 0x1000'0000'0000'800Eull);
  EXPECT_EQ(dword(kRecord + 0), 0x8007u);

  args({kRecord, 0});
  call(ps2_stubs::sceGsSwapDBuff);
  EXPECT_EQ(v0(), 1);
  fillScreen(0x8000'00FF);  // red into the first buffer
  uint32_t fbp = 99;
  const uint32_t shownWhileDrawing = shownPixel(320, 224, &fbp);
  EXPECT_EQ(fbp, 140u);
  EXPECT_NE(shownWhileDrawing & 0xFFFFFF, 0x0000FFu);
  args({kRecord, 3});  // bit 0 only: field 1
  call(ps2_stubs::sceGsSwapDBuff);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(shownPixel(320, 224, &fbp) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(fbp, 0u);
  fillScreen(0x8000'FF00);  // green into the second
  EXPECT_EQ(shownPixel(639, 447) & 0xFFFFFF, 0x0000FFu);
  args({kRecord, 0});
  call(ps2_stubs::sceGsSwapDBuff);
  EXPECT_EQ(shownPixel(0, 0, &fbp) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(fbp, 140u);
  EXPECT_EQ(gs().ReadVram(0, 0, 10, 5, 5) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(GsLibraryTest, DoubleBufferWithClear) {
  testing::internal::CaptureStdout();
  args({0, 1, 2, 1});
  call(ps2_stubs::sceGsResetGraph);
  testing::internal::GetCapturedStdout();
  args({kRecord, 0, 640, 448, 1, 0, 1});  // Z test, zpsm, clear
  call(ps2_stubs::sceGsSetDefDBuffDc);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(dword(kRecord + 80), 0x1000'0000'0000'8016ull);  // NLOOP 22
  EXPECT_EQ(dword(kRecord + 16) & 0x1FF, 140u);
  EXPECT_EQ(dword(kRecord + 56) & 0x1FF, 0u);
  EXPECT_EQ(dword(kRecord + 464) & 0x1FF, 140u);  // half 1, context 1
  EXPECT_EQ(dword(kRecord + 592) & 0x1FF, 140u);  // half 1, context 2
  EXPECT_EQ(dword(kRecord + 592 + 8), 0x4Du);
  EXPECT_EQ(dword(kRecord + 720 + 16), 6u | 1u << 9);  // half 1's clear: sprite in context 2
  EXPECT_EQ(dword(kRecord + 352 + 40), 1u);
  // Paint the first buffer, then swap to half 0: its clear wipes it.
  gs().WriteVram(0, 0, 10, 100, 100, 0xFFFF'FFFF);
  args({kRecord, 0});
  call(ps2_stubs::sceGsSwapDBuffDc);
  EXPECT_EQ(v0(), 1);
  EXPECT_EQ(gs().ReadVram(0, 0, 10, 100, 100), 0u);
  // Without the clear the records hold zeros and nothing is cleared.
  args({kRecord, 0, 640, 448, 1, 0, 0});
  call(ps2_stubs::sceGsSetDefDBuffDc);
  EXPECT_EQ(dword(kRecord + 80), 0x1000'0000'0000'8010ull);
  EXPECT_EQ(dword(kRecord + 352 + 40), 0u);  // where a clear record has its RGBAQ address
  gs().WriteVram(0, 0, 10, 100, 100, 0x1234'5678);
  args({kRecord, 0});
  call(ps2_stubs::sceGsSwapDBuffDc);
  EXPECT_EQ(gs().ReadVram(0, 0, 10, 100, 100), 0x1234'5678u);
  // An unreachable record: -1.
  args({0x4000'0000, 0});
  call(ps2_stubs::sceGsSwapDBuff);
  EXPECT_EQ(v0(), -1);
}

TEST_F(GsLibraryTest, ImageRecords) {
  // x, y, width, height from t0-t3.
  args({kRecord, 0x12, 4, 0x13, 8, 16, 32, 24});
  call(ps2_stubs::sceGsSetDefLoadImage);
  EXPECT_EQ(dword(kRecord), 8u | 16u << 16 | 32ull << 32 | 24ull << 48);
  EXPECT_EQ(word(kRecord + 8), 0x12u | 4u << 16 | 0x13u << 24);
  // From the stack words when t2 and t3 are 0.
  stackWords({1, 2, 3, 4});
  args({kRecord, 0x20, 1, 0, 0, 0, 0, 0});
  call(ps2_stubs::sceGsSetDefStoreImage);
  EXPECT_EQ(dword(kRecord), 1u | 2u << 16 | 3ull << 32 | 4ull << 48);
  EXPECT_EQ(word(kRecord + 8), 0x20u | 1u << 16);
}

// A 3 x 1 PSMT4 image is 2 bytes: one quadword of pixels.
TEST_F(GsLibraryTest, LoadSmallT4Image) {
  args({kRecord, 0x40, 1, 0x14, 0, 0, 3, 1});
  call(ps2_stubs::sceGsSetDefLoadImage);
  const uint8_t pixels[2] = {0x21, 0x03};
  putBytes(0x2'0000, pixels, 2);
  args({kRecord, 0x2'0000});
  call(ps2_stubs::sceGsExecLoadImage);
  EXPECT_EQ(v0(), 0);
  const uint32_t bp = 0x40 * 8;
  EXPECT_EQ(gs().ReadVram(0x14, bp, 1, 0, 0), 1u);
  EXPECT_EQ(gs().ReadVram(0x14, bp, 1, 1, 0), 2u);
  EXPECT_EQ(gs().ReadVram(0x14, bp, 1, 2, 0), 3u);
  // Width 0: no bytes per row, the call fails.
  args({kRecord, 0x40, 1, 0x14, 0, 0, 0, 1});
  call(ps2_stubs::sceGsSetDefLoadImage);
  args({kRecord, 0x2'0000});
  call(ps2_stubs::sceGsExecLoadImage);
  EXPECT_EQ(v0(), -1);
}

// 640 x 448 in PSMCT32 is 1,146,880 bytes: more than one IMAGE tag and more
// than a 16-bit QWC can move. Loaded and stored back, every byte returns.
TEST_F(GsLibraryTest, LoadAndStoreBeyondOneImageTag) {
  constexpr uint32_t kWidth = 640, kHeight = 448, kBytes = kWidth * kHeight * 4;
  constexpr uint32_t kSource = 0x20'0000, kDestination = 0x40'0000;
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
    const uint32_t pixel = i * 2654435761u;
    std::memcpy(rdram + kSource + 4 * i, &pixel, 4);
  }
  args({kRecord, 0x23, 10, 0, 0, 0, kWidth, kHeight});  // base 0x23 (BITBLTBUF 0x118), buffer width 10
  call(ps2_stubs::sceGsSetDefLoadImage);
  args({kRecord, kSource});
  call(ps2_stubs::sceGsExecLoadImage);
  ASSERT_EQ(v0(), 0);
  EXPECT_EQ(gs().ReadVram(0, 0x118, 10, 639, 447), (kWidth * kHeight - 1) * 2654435761u);
  EXPECT_EQ(gs().ReadVram(0, 0x118, 10, 0, 300), (300 * kWidth) * 2654435761u);
  args({kRecord, kDestination});
  call(ps2_stubs::sceGsExecStoreImage);
  ASSERT_EQ(v0(), 0);
  EXPECT_EQ(std::memcmp(rdram + kSource, rdram + kDestination, kBytes), 0);
  // A destination that leaves guest memory fails and writes nothing.
  args({kRecord, 0x3FF'0000});
  call(ps2_stubs::sceGsExecStoreImage);
  EXPECT_EQ(v0(), -1);
  // The heap blocks of the kicks are all returned.
  for (const GuestHeapBlock& block : runtime.guestHeapBlocks()) EXPECT_TRUE(block.free) << std::hex << block.address;
}

TEST_F(GsLibraryTest, SyncPath) {
  args({1});
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), 0);
  args({0});
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), 0);
  // A path that stays active (GIF_STAT's APATH field) with nothing left for
  // the DMA queues to move: the wait ends with the time-out's -1, instead of
  // spinning.
  runtime.memory.writeIoRegister(kGifStatRegister, 0xC00);
  args({1});
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), 0x10);
  args({0});
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), -1);
  runtime.memory.writeIoRegister(kGifStatRegister, 0);
  call(ps2_stubs::sceGsSyncPath);
  EXPECT_EQ(v0(), 0);
}

TEST_F(GsLibraryTest, SyncPathWaitsForAPathThatAnotherThreadFinishes) {
  // The path is busy when the wait starts and goes idle on another thread a
  // moment later, while the wait polls: the answer is 0, not the time-out.
  runtime.memory.writeIoRegister(kGifStatRegister, 0xC00);
  std::thread finisher([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runtime.memory.writeIoRegister(kGifStatRegister, 0);
  });
  args({0});
  call(ps2_stubs::sceGsSyncPath);
  finisher.join();
  EXPECT_EQ(v0(), 0);
}

}  // namespace
