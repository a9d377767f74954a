// GSCpuBackend state slots, single-pixel access, clears and scan-out.

#include <gtest/gtest.h>

#include <stdexcept>

#include "gs/cpu_backend.h"
#include "gs_test_util.h"

namespace {

// Checks GSCpuBackend over VRAM that the test owns: setup and raw pixel access, then clears, then
// the picture scan-out builds. The scan-out tests share Screen: they write source pixels, pack
// registers into its request with dispfb and display, and inspect the frame that scan returns. The
// request persists between scans, so a later scan in a test still uses the fields set earlier.
TEST(GsCpuBackend, InitializeChecksTheVramSize) {
  GSCpuBackend backend;
  EXPECT_NO_THROW(backend.Initialize(nullptr, 0));
  EXPECT_EQ(backend.ReadVram(0, 0, 1, 0, 0), 0u);
  GSContext context;
  context.frame.fbw = 1;
  EXPECT_FALSE(backend.ClearFramebuffer(context, 0));
  GsTestVram vram;
  try {
    // One byte short of 4 MiB (0x40'0000), which pins the refusal to the exact limit.
    backend.Initialize(vram.data(), 0x3F'FFFF);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "GS CPU backend requires at least 4 MiB of VRAM");
  }
  EXPECT_NO_THROW(backend.Initialize(vram.data(), 0x40'0000));
  backend.WriteVram(0, 0, 1, 1, 0, 0x12345678);
  EXPECT_EQ(vram.word(4), 0x12345678u);
  std::vector<uint8_t> copy;
  backend.CopyVram(copy);
  EXPECT_EQ(copy, vram.bytes);
  backend.Synchronize(3);
  backend.Flush();
  EXPECT_EQ(vram.word(4), 0x12345678u);
}

struct ClearCase {
  uint8_t psm;
  uint32_t colour, fbmsk, fba, before, expected;
};

TEST(GsCpuBackend, ClearFramebufferByFormat) {
  // Set mask bits keep the old value: 0xFF000000 keeps AB and takes 223344. FBA 1 sets the top
  // alpha bit, so 0x11 becomes 0x91. In format 2, alpha 0x40 sets bit 15 and 0x3F does not, unless
  // FBA forces it.
  const ClearCase cases[] = {
      {0, 0x11223344, 0, 0, 0, 0x11223344},
      {0, 0x11223344, 0xFF000000, 0, 0xAB000000, 0xAB223344},
      {0, 0x11223344, 0, 1, 0, 0x91223344},
      {1, 0x11223344, 0, 1, 0, 0x223344},
      {2, 0x40000000, 0, 0, 0, 0x8000},
      {2, 0x3F000000, 0, 0, 0, 0x0000},
      {2, 0x00000000, 0, 1, 0, 0x8000},
      {2, 0x00FFFFFF, 0, 0, 0, 0x7FFF},
  };
  for (const ClearCase& c : cases) {
    GsTestVram vram;
    GSCpuBackend backend;
    backend.Initialize(vram.data(), kGsVramBytes);
    backend.WriteVram(c.psm, 0, 1, 5, 5, c.before);
    GSContext context;
    context.frame.fbw = 1;
    context.frame.psm = c.psm;
    context.frame.fbmsk = c.fbmsk;
    context.fba = c.fba;
    context.scissor = {5, 4, 5, 5};  // SCAX1 below SCAX0 clears one column
    EXPECT_TRUE(backend.ClearFramebuffer(context, c.colour));
    EXPECT_EQ(backend.ReadVram(c.psm, 0, 1, 5, 5), c.expected) << int(c.psm) << " " << std::hex << c.colour;
    // The next column must still be 0, which relies on each case starting with its own fresh VRAM.
    EXPECT_EQ(backend.ReadVram(c.psm, 0, 1, 6, 5), 0u);
  }
  GsTestVram vram;
  GSCpuBackend backend;
  backend.Initialize(vram.data(), kGsVramBytes);
  GSContext t8;
  t8.frame.fbw = 2;
  t8.frame.psm = 19;
  EXPECT_FALSE(backend.ClearFramebuffer(t8, 0xFFFFFFFF));
  EXPECT_EQ(backend.ReadVram(19, 0, 2, 0, 0), 0u);
}

// fbp counts pages of 32 blocks, so page 4 shows what WriteVram stored at base 32 * 4. Nothing is
// masked: an fbp above 511 would spill into the width field.
uint64_t dispfb(uint64_t fbp, uint64_t fbw, uint64_t psm, uint64_t dbx = 0, uint64_t dby = 0) {
  return fbp | fbw << 9 | psm << 15 | dbx << 32 | dby << 43;
}
// The fields hold the value minus one: display(2559, 447, 3) means 2560 / 4 = 640 pixels by 448
// lines.
uint64_t display(uint64_t dw, uint64_t dh, uint64_t magh) {
  return magh << 23 | dw << 32 | dh << 44;
}

// vram is declared before backend so that it is destroyed after it; the backend works directly on
// that memory.
struct Screen {
  GsTestVram vram;
  GSCpuBackend backend;
  GsDisplayRequest request;
  Screen() { backend.Initialize(vram.data(), kGsVramBytes); }
  GsDisplayFrame scan() {
    GsDisplayFrame frame;
    backend.ScanOutFrame(&frame, request);
    return frame;
  }
  // Rows are 640 pixels apart whatever the frame's width, and the lowest byte is red. The frame
  // must not be empty, since the index is not checked.
  static uint32_t pixel(const GsDisplayFrame& f, uint32_t x, uint32_t y) {
    const uint8_t* p = &f.pixels[(size_t(y) * 640 + x) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
};

TEST(GsScanOut, SingleCircuit640x448) {
  Screen s;
  s.backend.WriteVram(0, 0, 10, 7, 9, 0x00332211);
  s.request.pmode = 1;
  s.request.dispfb1 = dispfb(0, 10, 0);
  s.request.display1 = display(2559, 447, 3);
  GsDisplayFrame f = s.scan();
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 448u);
  EXPECT_EQ(f.rowPitch, 0u);
  EXPECT_EQ(Screen::pixel(f, 7, 9), 0xFF332211u);
}

TEST(GsScanOut, SizesFallBackAndClamp) {
  Screen s;
  s.backend.WriteVram(0, 32 * 4, 10, 0, 0, 1);
  s.request.pmode = 1;
  s.request.dispfb1 = dispfb(4, 10, 0);
  // (100 + 1) / 4 is only 25 pixels, so the width falls back to 640 while the height is kept.
  s.request.display1 = display(100, 447, 3);
  GsDisplayFrame f = s.scan();
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 448u);
  s.request.display1 = display(2559, 600, 3);
  f = s.scan();
  EXPECT_EQ(f.height, 512u);
  // An indexed format gives an empty frame, not a black one.
  s.request.dispfb1 = dispfb(4, 10, 19);
  EXPECT_TRUE(s.scan().pixels.empty());
  s.request.pmode = 0;
  EXPECT_TRUE(s.scan().pixels.empty());
}

TEST(GsScanOut, Ct16DisplayWidening) {
  Screen s;
  s.backend.WriteVram(2, 32 * 4, 10, 0, 0, 0xFFFF);
  // Five-bit channels must widen so that 31 reaches 255, where a plain shift by 3 would stop at
  // 248, while 1 becomes 8. Alpha comes out as 0xFF even with bit 15 clear.
  s.backend.WriteVram(2, 32 * 4, 10, 1, 0, 0x0001);
  s.request.pmode = 1;
  s.request.dispfb1 = dispfb(4, 10, 2);
  s.request.display1 = display(2559, 447, 3);
  GsDisplayFrame f = s.scan();
  EXPECT_EQ(Screen::pixel(f, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Screen::pixel(f, 1, 0), 0xFF000008u);
}

TEST(GsScanOut, MergesTwoCircuitsOverTheBackground) {
  Screen s;
  // Circuit 1 at page 4 (C1 = 200), circuit 2 at page 100 (Out = 100).
  s.backend.WriteVram(0, 32 * 4, 10, 0, 0, 0x000000C8);
  s.backend.WriteVram(0, 32 * 4, 10, 1, 0, 0x00000064);
  s.backend.WriteVram(0, 32 * 100, 10, 0, 0, 0x00000064);
  s.backend.WriteVram(0, 32 * 100, 10, 1, 0, 0x000000C8);
  s.request.pmode = 1 | 2 | 1 << 5 | 0x80 << 8;  // MMOD: weight ALP = 0x80
  s.request.dispfb1 = dispfb(4, 10, 0);
  s.request.dispfb2 = dispfb(100, 10, 0);
  s.request.display1 = display(2559, 447, 3);
  s.request.display2 = display(1279, 99, 1);  // 640 x 100
  s.request.bgcolor = 0x00302010;
  GsDisplayFrame f = s.scan();
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 448u);
  EXPECT_EQ(f.displayFbp, 4u);
  EXPECT_EQ(Screen::pixel(f, 0, 0) & 0xFF, 150u);  // 100 + 100 x 128 / 255
  EXPECT_EQ(Screen::pixel(f, 1, 0) & 0xFF, 150u);  // 200 - 100 x 128 / 255 (toward zero)
  // Below circuit 2 the background shows through circuit 1's black: 0x10 x 127 / 255.
  EXPECT_EQ(Screen::pixel(f, 0, 200), 0xFF000000u | (0x30 - 0x30 * 128 / 255) << 16 |
                                          (0x20 - 0x20 * 128 / 255) << 8 | (0x10 - 0x10 * 128 / 255));
  // SLBG: circuit 1 blends over the background only.
  s.request.pmode |= 1 << 7;
  f = s.scan();
  // Circuit 2's 200 no longer counts: 16 + 84 * 128 / 255 = 58.
  EXPECT_EQ(Screen::pixel(f, 1, 0) & 0xFF, uint32_t(0x10 + (100 - 0x10) * 128 / 255));
}

TEST(GsScanOut, FieldLineDoubling) {
  Screen s;
  for (uint32_t y = 0; y < 5; ++y) s.backend.WriteVram(0, 32 * 4, 10, 0, y, 10 + y);
  s.request.pmode = 1;
  s.request.smode2 = 1;  // INT 1, FFMD 0
  s.request.dispfb1 = dispfb(4, 10, 0);
  s.request.display1 = display(2559, 64, 3);  // height 65 (odd)
  s.request.vsyncCount = 1;
  GsDisplayFrame f = s.scan();
  EXPECT_EQ(Screen::pixel(f, 0, 0) & 0xFF, 11u);
  EXPECT_EQ(Screen::pixel(f, 0, 1) & 0xFF, 11u);
  EXPECT_EQ(Screen::pixel(f, 0, 2) & 0xFF, 13u);
  EXPECT_EQ(Screen::pixel(f, 0, 3) & 0xFF, 13u);
  s.request.vsyncCount = 2;
  f = s.scan();
  EXPECT_EQ(Screen::pixel(f, 0, 0) & 0xFF, 10u);
  EXPECT_EQ(Screen::pixel(f, 0, 1) & 0xFF, 10u);
}

TEST(GsScanOut, BlackPageZeroFallsBackToTheDrawnFrame) {
  Screen s;
  s.backend.WriteVram(0, 32 * 200, 10, 3, 3, 0x00FFFFFF);  // outside the 640x448 of page 0
  s.request.pmode = 1;
  s.request.dispfb1 = dispfb(0, 10, 0);
  s.request.display1 = display(2559, 447, 3);
  s.request.frame1.fbp = 200;
  s.request.frame1.fbw = 10;
  GsDisplayFrame f = s.scan();
  EXPECT_EQ(f.sourceFbp, 200u);
  EXPECT_EQ(Screen::pixel(f, 3, 3), 0xFFFFFFFFu);
  // This switch belongs to no backend object, so it outlives the test and has to be set back to 1
  // at the end. With 0, page 0 is shown as it is, black.
  setScanOutCompareFlag(0);
  f = s.scan();
  EXPECT_EQ(f.sourceFbp, 0u);
  EXPECT_EQ(Screen::pixel(f, 3, 3), 0xFF000000u);
  setScanOutCompareFlag(1);
}

}  // namespace
