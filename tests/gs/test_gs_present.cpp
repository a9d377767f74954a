// The presented frame.
#include "recording_backend.h"

#include <gtest/gtest.h>

namespace {

// Builds a frame whose pixels encode their position, G as the row and B as the column, so a
// misplaced row can be detected. The pitch is in pixels. A pitch of 0 is stored as 0 while the
// buffer is laid out at 640, and padding beyond the width stays zero.
GsDisplayFrame frameOf(uint32_t w, uint32_t h, uint32_t pitch, uint8_t value, uint8_t alpha = 0xFF) {
  GsDisplayFrame f;
  f.width = w;
  f.height = h;
  f.rowPitch = pitch;
  const uint32_t stride = pitch ? pitch : 640;
  f.pixels.assign(size_t(stride) * h * 4, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[(size_t(y) * stride + x) * 4];
      p[0] = value;
      p[1] = uint8_t(y);
      p[2] = uint8_t(x);
      p[3] = alpha;
    }
  // Two different numbers, so swapped outputs would be noticed.
  f.displayFbp = 3;
  f.sourceFbp = 4;
  return f;
}

TEST(GsPresent, RequestCarriesDisplayRegisters) {
  GsFixture f;
  f.privileged[kGsPrivPmode] = 1;
  f.privileged[kGsPrivDispfb1] = 0x1234;
  f.privileged[kGsPrivVsyncCount] = 9;
  f.gs->writeRegister(kGsRegFrame1, 0x20);
  f.recorder->nextFrame = frameOf(4, 2, 4, 9);
  f.gs->presentGsFrame();
  ASSERT_EQ(f.recorder->requests.size(), 1u);
  const GsDisplayRequest& r = f.recorder->requests[0];
  EXPECT_EQ(r.pmode, 1u);
  EXPECT_EQ(r.dispfb1, 0x1234u);
  EXPECT_EQ(r.vsyncCount, 9u);
  EXPECT_EQ(r.frame1.fbp, 0x20u);
  std::vector<uint8_t> out;
  uint32_t w = 0, h = 0, display = 0, source = 0;
  ASSERT_TRUE(f.gs->copyPresentedFrame(out, w, h, &display, &source, nullptr));
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(display, 3u);
  EXPECT_EQ(source, 4u);
  // 4 x 2 pixels at 4 bytes each.
  EXPECT_EQ(out.size(), 32u);
  // scan-out is preceded by Flush and Synchronize(2)
  auto ops = f.recorder->ops();
  // Later calls are allowed; only the first three are fixed, so that pending drawing is finished
  // before the picture is read.
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(ops[0], "Flush");
  EXPECT_EQ(ops[1], "Synchronize");
  EXPECT_EQ(f.recorder->calls[1].kind, 2);
  EXPECT_EQ(ops[2], "ScanOutFrame");
}

TEST(GsPresent, RowPitchZeroMeans640) {
  GsFixture f;
  f.recorder->nextFrame = frameOf(3, 2, 0, 7);
  f.gs->presentGsFrame();
  std::vector<uint8_t> out;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(f.gs->copyPresentedFrame(out, w, h));
  // The copy is packed tightly: 3 x 2 x 4 bytes. Row 1 therefore starts at byte 12, though it sits
  // at byte 2560 in the source.
  ASSERT_EQ(out.size(), 24u);
  EXPECT_EQ(out[12 + 1], 1);  // row 1 column 0: G = y
  EXPECT_EQ(out[12 + 2], 0);
}

TEST(GsPresent, ShortPixelBufferIsRefused) {
  GsFixture f;
  GsDisplayFrame bad = frameOf(4, 4, 4, 1);
  // 4 x 4 pixels need 64 bytes.
  bad.pixels.resize(40);
  f.recorder->nextFrame = bad;
  f.gs->presentGsFrame();
  // The outputs start non-empty to show that refusal clears them.
  std::vector<uint8_t> out{1};
  uint32_t w = 1, h = 1;
  EXPECT_FALSE(f.gs->copyPresentedFrame(out, w, h));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(w, 0u);
}

TEST(GsPresent, BlackRunsKeepTheLastPictureForThreeFrames) {
  GsFixture f;
  f.recorder->nextFrame = frameOf(2, 2, 2, 50);
  f.gs->presentGsFrame();
  std::vector<uint8_t> out;
  uint32_t w = 0, h = 0;
  // alpha alone does not make a pixel non-black
  GsDisplayFrame black = frameOf(2, 2, 2, 0);
  // Wipes the row and column values frameOf leaves in G and B, which would otherwise count as
  // non-black.
  for (auto& p : black.pixels) p = 0;
  for (size_t i = 3; i < black.pixels.size(); i += 4) black.pixels[i] = 255;
  for (int i = 0; i < 3; ++i) {
    f.recorder->nextFrame = black;
    f.gs->presentGsFrame();
    ASSERT_TRUE(f.gs->copyPresentedFrame(out, w, h));
    EXPECT_EQ(out[0], 50) << i;
  }
  // The fourth black frame in a row is finally shown.
  f.recorder->nextFrame = black;
  f.gs->presentGsFrame();
  ASSERT_TRUE(f.gs->copyPresentedFrame(out, w, h));
  EXPECT_EQ(out[0], 0);
}

TEST(GsPresent, NoPrivilegedBlockMeansNoPicture) {
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend* recorder = backend.get();
  GS gs(std::move(backend));
  // A picture is available, yet the backend must not even be asked for it.
  recorder->nextFrame = frameOf(2, 2, 2, 50);
  gs.presentGsFrame();
  std::vector<uint8_t> out;
  uint32_t w = 0, h = 0;
  EXPECT_FALSE(gs.copyPresentedFrame(out, w, h));
  EXPECT_TRUE(recorder->requests.empty());
}

}  // namespace
