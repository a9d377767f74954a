// Debug history, snapshot and debugger VRAM copy.
#include "gif_builder.h"
#include "recording_backend.h"

#include <gtest/gtest.h>

namespace {

// Drives a GS over a recording backend and reads back what it offers a debugger: the history, the
// register snapshot and a copy of VRAM, with the framebuffer clears at the end. Register writes
// and GIF packets go in through `gs`; `recorder` keeps the calls that reach the backend, and
// `privileged` is the register block the test sets by hand. The history records nothing until it
// is unpaused, so each test that needs entries does that first.
TEST(GsHistory, PausedByDefault) {
  GsFixture f;
  EXPECT_TRUE(f.gs->isDebugHistoryPaused());
  f.gs->writeRegister(kGsRegAlpha1, 1);
  EXPECT_TRUE(f.gs->getDebugHistory().empty());
}

TEST(GsHistory, HoldsTheLast512InOrder) {
  GsFixture f;
  f.gs->setDebugHistoryPaused(false);
  // Sequence numbers start at 1, like the values written, so both agree in every entry. Of 600
  // writes the oldest 88 drop out (600 - 512), and the first one kept is 89.
  for (uint64_t i = 1; i <= 600; ++i) f.gs->writeRegister(kGsRegAlpha1, i);
  const auto history = f.gs->getDebugHistory();
  ASSERT_EQ(history.size(), 512u);
  for (size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i].sequence, 89 + i);
    EXPECT_EQ(history[i].kind, GsHistoryKind::RegisterWrite);
    EXPECT_EQ(history[i].reg, kGsRegAlpha1);
    EXPECT_EQ(history[i].value, 89 + i);
  }
  // capture stopped: what was captured stays
  f.gs->setDebugHistoryPaused(true);
  f.gs->writeRegister(kGsRegAlpha1, 1000);
  EXPECT_EQ(f.gs->getDebugHistory().size(), 512u);
  // Clearing works while capture is paused.
  f.gs->clearDebugHistory();
  EXPECT_TRUE(f.gs->getDebugHistory().empty());
}

TEST(GsHistory, KindsAndFrames) {
  GsFixture f;
  f.gs->setDebugHistoryPaused(false);
  // The count is nonzero before the first entry, which must take it as the starting point and not
  // as a new frame.
  f.privileged[kGsPrivVsyncCount] = 7;
  GifBuilder b;
  b.tag(2, 0, {0x5}, true, true, kGsPrimSprite);
  packedXyz2(b, 16, 32, 5);
  // The second vertex is further right but higher up, so the Y range below comes out right only if
  // minimum and maximum are really computed.
  packedXyz2(b, 48, 8, 9);
  f.gs->processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  f.privileged[kGsPrivVsyncCount] = 8;
  f.gs->writeRegister(kGsRegTrxdir, 3);
  f.gs->writeRegister(kGsRegRgbaq, 0);  // not recorded
  const auto h = f.gs->getDebugHistory();
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[0].kind, GsHistoryKind::GifTag);
  // 16 bytes of tag and two quadwords of data.
  EXPECT_EQ(h[0].bytes, 48u);
  EXPECT_EQ(h[0].nloop, 2u);
  EXPECT_EQ(h[0].nreg, 1);
  EXPECT_EQ(h[1].kind, GsHistoryKind::RegisterWrite);  // PRE writes PRIM
  EXPECT_EQ(h[1].reg, kGsRegPrim);
  EXPECT_EQ(h[2].kind, GsHistoryKind::Draw);
  // Two vertices complete one sprite and give one Draw entry. Positions are in sixteenths of a
  // pixel: X 16 and 48 become 1 and 3, Y 32 and 8 become 2 and 0.5.
  EXPECT_EQ(h[2].vertexCount, 2u);
  EXPECT_EQ(h[2].xMin, 1.0f);
  EXPECT_EQ(h[2].xMax, 3.0f);
  EXPECT_EQ(h[2].yMin, 0.5f);
  EXPECT_EQ(h[2].yMax, 2.0f);
  EXPECT_EQ(h[2].zMin, 5.0);
  EXPECT_EQ(h[2].zMax, 9.0);
  EXPECT_EQ(h[2].prim, kGsPrimSprite);
  // The transfer is recorded ahead of the TRXDIR write that starts it, so the cause follows its
  // effect in the list.
  EXPECT_EQ(h[3].kind, GsHistoryKind::Transfer);
  EXPECT_EQ(h[4].kind, GsHistoryKind::RegisterWrite);
  EXPECT_EQ(h[4].reg, kGsRegTrxdir);
  // the frame counter moves only when the vsync value changes after the first entry
  EXPECT_EQ(h[0].frame, 0u);
  EXPECT_EQ(h[2].frame, 0u);
  EXPECT_EQ(h[3].frame, 1u);
  EXPECT_EQ(h[3].vsync, 8u);
}

TEST(GsSnapshot, ReportsRegisterState) {
  GsFixture f;
  f.gs->writeRegister(kGsRegTexa, 0x80 | (0x40ull << 32));
  f.gs->writeRegister(kGsRegFrame2, 0x44);
  const GsDebugSnapshot s = f.gs->getDebugSnapshot();
  EXPECT_EQ(s.ta0, 0x80);
  EXPECT_EQ(s.ta1, 0x40);
  EXPECT_EQ(s.contexts[1].frame.fbp, 0x44u);
  // Nothing here has written TRXDIR: 3 is the direction a fresh GS holds.
  EXPECT_EQ(s.transferXdir, 3u);
  EXPECT_EQ(s.transfer.xdir, 3u);
  EXPECT_EQ(s.lastDisplayBaseBytes, 0u);
}

TEST(GsDebugCopy, RefreshCopiesBackendVram) {
  GsFixture f;
  f.recorder->vramImage = {1, 2, 3, 4};
  // Starts at 99 to show that a lock without a copy sets the size to 0 as well as returning null.
  uint32_t bytes = 99;
  EXPECT_EQ(f.gs->lockDebugVramCopy(bytes), nullptr);
  EXPECT_EQ(bytes, 0u);
  // The lock is released after a null result too, before the refresh.
  f.gs->unlockDebugVramCopy();
  f.gs->refreshDebugVramCopy();
  // The pointer is used only between this lock and its unlock.
  const uint8_t* copy = f.gs->lockDebugVramCopy(bytes);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(copy[3], 4);
  f.gs->unlockDebugVramCopy();
}

TEST(GsVramEntries, ClearsPickTheirContext) {
  GsFixture f;
  f.gs->writeRegister(kGsRegFrame1, 0x11);
  f.gs->writeRegister(kGsRegFrame2, 0x22);
  // Drops whatever the setup sent, so `calls` holds the three clears alone.
  f.recorder->clear();
  // Context 1 goes first, against the order of the FRAME writes, so a mixed-up index shows.
  EXPECT_TRUE(f.gs->clearFramebufferContext(1, 0x11223344));
  EXPECT_TRUE(f.gs->clearFramebufferContext(0, 5));
  // Bit 9 of PRIM selects the second context, so the active framebuffer is FRAME_2's, at 0x22.
  f.gs->writeRegister(kGsRegPrim, 1 << 9);
  EXPECT_TRUE(f.gs->clearActiveFramebuffer(6));
  auto& calls = f.recorder->calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].context.frame.fbp, 0x22u);
  EXPECT_EQ(calls[0].colour, 0x11223344u);
  EXPECT_EQ(calls[1].context.frame.fbp, 0x11u);
  EXPECT_EQ(calls[2].context.frame.fbp, 0x22u);
  uint8_t buffer[16];
  // No local-to-host transfer was started, so there are no bytes to hand out.
  EXPECT_EQ(f.gs->consumeLocalToHostBytes(buffer, sizeof buffer), 0u);
}

}  // namespace
