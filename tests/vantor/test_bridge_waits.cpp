// Waits on the device, looking inside the context: a slow device is not a
// lost one, a device that never finishes is.
#include "bridge_fixture.h"

#include "context.h"
#include "gs_renderer.h"

#include <cstdlib>

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;

// Red GS memory at page 10, shown 640 x 448 on circuit 1.
PgsPrivRegs redOnCircuitOne(PgsContext* ctx) {
  VramWriter(ctx).fill(0, 0, 10, 640, 448, kRed);
  PgsPrivRegs regs{};
  regs.PMODE = 1;
  regs.DISPFB1 = dispfb(0, 10, 0);
  regs.DISPLAY1 = display(640, 448);
  return regs;
}

// A readback is waited for up to a limit far above any scan-out: a device
// that takes longer than one wait on the driver (here every wait is cut to a
// nanosecond, far less than any scan-out takes) is slow, not lost; the
// picture comes, and so do the next ones.
TEST(BridgeReadback, AWaitLongerThanTheDriversAnswerStillDeliversThePicture) {
  VANTOR_CONTEXT(ctx, nullptr);
  const PgsPrivRegs regs = redOnCircuitOne(ctx.get());
  ctx->device.setWaitSlice(1);
  // The fourth step reuses the first slot and waits for its picture.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1) << i;
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  EXPECT_EQ(frame.sequence, 4u);
  EXPECT_EQ(pixelAt(frame, 320, 200), kRed);
  EXPECT_FALSE(ctx->device.lost());
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1);
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  EXPECT_EQ(frame.sequence, 5u);
}

// A device that never finishes and never says it is lost (a hung driver):
// the wait ends at its limit (here cut to a millisecond), the device counts
// as lost, and from then on no step is taken and no picture delivered: the
// steps say the device is lost, so the caller's own GS can take over.
TEST(BridgeReadback, AFenceThatNeverSignalsEndsAsALostDevice) {
  VANTOR_CONTEXT(ctx, nullptr);
  const PgsPrivRegs regs = redOnCircuitOne(ctx.get());
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1);
  ctx->device.setWaitSlice(1'000'000);
  ctx->device.setWaitLimit(1'000'000);
  VkFence never = ctx->device.createFence();  // never submitted, so never signalled
  ASSERT_NE(never, VK_NULL_HANDLE);
  EXPECT_EQ(ctx->device.waitFence(never, FenceMode::Block), FenceWait::Lost);
  ctx->device.destroyFence(never);
  EXPECT_TRUE(ctx->device.lost());
  EXPECT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), PGS_DEVICE_LOST);
  PgsComposeInfo compose{sizeof compose, 1, 0, 640, 448, 640, 0, 448, 0};
  EXPECT_EQ(pgs_vsync_composed(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT, &compose), PGS_DEVICE_LOST);
  PgsFrame frame{};
  EXPECT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 0);
}

// Who draws, by the kind of device: a graphics card draws on the device by
// default (so the options' super-sampling applies), a device that is the CPU
// leaves drawing to the software GS; VELK_GS_GPU_DIBUJO says otherwise.
TEST(BridgeDrawingChoice, ByTheKindOfDeviceUnlessTheSwitchSays) {
  struct Case {
    const char* value;  // null: unset
    bool onTheCpu, draws;
  };
  const Case cases[] = {{nullptr, false, true}, {nullptr, true, false}, {"1", true, true},
                        {"1", false, true},     {"0", false, false},    {"0", true, false},
                        {"", false, true},      {"si", true, false}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("VELK_GS_GPU_DIBUJO", c.value, 1);
    else
      unsetenv("VELK_GS_GPU_DIBUJO");
    EXPECT_EQ(gpuDrawingChosen(c.onTheCpu), c.draws) << (c.value ? c.value : "unset") << " cpu=" << c.onTheCpu;
  }
  unsetenv("VELK_GS_GPU_DIBUJO");
  // This machine's device, as the bridge opens it.
  VANTOR_CONTEXT(ctx, nullptr);
  EXPECT_EQ(ctx->gs.drawsOnGpu(), !ctx->device.onTheCpu() && ctx->device.hasFloat64()) << ctx->device.deviceName();
}

// Four steps without a frame take: the fourth reuses the first slot, waits
// for its picture and holds it. What a poll then delivers, exactly: the
// newest of 2, 3 and 4 that has finished, and the held 1 is dropped; only
// when none of them has finished (a device slower than the scan-outs) does
// the held 1 come, once, so that such a device still shows pictures. A
// waiting take always delivers 4 and never 1.
TEST(BridgeReadback, WhatAPollDeliversAfterFourStepsWithoutATake) {
  VANTOR_CONTEXT(ctx, nullptr);
  const PgsPrivRegs regs = redOnCircuitOne(ctx.get());
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "2, 3 and 4 finished" : "none of 2, 3 and 4 finished");
    const uint64_t first = ctx->readbackCounter + 1;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1);
    ctx->device.waitIdle();
    // Not finished: each pending slot's fence in turn is one never submitted.
    std::array<VkFence, 3> real{};
    if (!finished) {
      for (size_t i = 0; i < ctx->slots.size(); ++i) {
        if (!ctx->slots[i].pending) continue;
        real[i] = ctx->slots[i].fence;
        ctx->slots[i].fence = ctx->device.createFence();
      }
    }
    PgsFrame frame{};
    ASSERT_EQ(pgs_get_frame(ctx.get(), 0, &frame), 1);
    EXPECT_EQ(frame.sequence, finished ? first + 3 : first);
    EXPECT_EQ(pixelAt(frame, 320, 200), kRed);
    if (!finished) {
      EXPECT_EQ(pgs_get_frame(ctx.get(), 0, &frame), 0) << "the held picture comes once";
      for (size_t i = 0; i < ctx->slots.size(); ++i) {
        if (!real[i]) continue;
        ctx->device.destroyFence(ctx->slots[i].fence);
        ctx->slots[i].fence = real[i];
      }
    }
    // Whatever is left: never the first of the four again.
    while (pgs_get_frame(ctx.get(), 1, &frame) == 1) EXPECT_GT(frame.sequence, first);
  }
}

}  // namespace
