// The bridge's scan-out switches against the software GS's scan-out of the
// same GS memory: where a switch leaves the picture as the software GS makes
// it, byte for byte; where it changes the picture, the software GS's picture
// changed by that switch's rule.
#include "bridge_fixture.h"

#include <random>

namespace {

// Random pixels over a buffer of width 10 at page fbp, in the bridge's GS
// memory, then all of it copied into the software GS's.
void randomMemory(PgsContext* ctx, SoftwareGs& software, std::mt19937& random, uint32_t fbp) {
  {
    VramWriter vram(ctx);
    for (uint32_t y = 0; y < 512; ++y)
      for (uint32_t x = 0; x < 640; ++x) vram.pixel(0, fbp, 10, x, y, random());
  }
  const void* memory = pgs_map_vram_read(ctx, 0, PGS_VRAM_BYTES);
  ASSERT_NE(memory, nullptr);
  std::memcpy(software.vram.data(), memory, PGS_VRAM_BYTES);
}

// The software picture's pixel (rows of 640 pixels).
uint32_t softwarePixel(const GsDisplayFrame& picture, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, picture.pixels.data() + (size_t(y) * 640 + x) * 4, 4);
  return v;
}

// Picture pixels that differ from want(x, y); the first few are said.
template <typename Want>
uint32_t differing(const PgsFrame& frame, Want want) {
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint32_t got = pixelAt(frame, x, y), expected = want(x, y);
      if (got == expected) continue;
      if (++wrong <= 4) ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " not " << expected;
    }
  return wrong;
}

// Following MAGH, a picture pixel is a buffer pixel, as the software GS
// shows it; otherwise the picture is in the mode's pixels (4 video clocks
// each, 640 across 2560 clocks) and picture column x shows buffer column
// x x 4 / (MAGH + 1).
TEST(BridgeScanSwitches, TheDisplayWidthFollowsMaghOnlyWhenAsked) {
  VANTOR_CONTEXT(ctx, nullptr);
  SoftwareGs software;
  std::mt19937 random(59);
  randomMemory(ctx.get(), software, random, 40);
  struct Case {
    uint32_t magh, clocks, follows, width;
  } cases[] = {
      {3, 2560, 1, 640}, {3, 2560, 0, 640}, {4, 2560, 1, 512}, {4, 2560, 0, 640},
      {7, 2560, 1, 320}, {7, 2560, 0, 640}, {1, 1280, 1, 640}, {1, 1280, 0, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "MAGH " << c.magh << (c.follows ? ", followed" : ", not followed"));
    PgsPrivRegs regs{};
    regs.PMODE = 1;
    regs.SMODE2 = 0;
    regs.DISPFB1 = dispfb(40, 10, 0);
    regs.DISPLAY1 = uint64_t(c.magh) << 23 | uint64_t(c.clocks - 1) << 32 | uint64_t(447) << 44;
    const uint32_t flags = PGS_SCAN_PROGRESSIVE | (c.follows ? PGS_SCAN_FOLLOW_MAGH : 0);
    ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, flags), 1);
    PgsFrame frame{};
    ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
    ASSERT_EQ(frame.width, c.width);
    ASSERT_EQ(frame.height, 448u);
    EXPECT_EQ(frame.displayWidth, c.width);
    const GsDisplayFrame expected = softwareScanOut(software, regs);
    ASSERT_EQ(expected.width, c.clocks / (c.magh + 1));
    EXPECT_EQ(differing(frame,
                        [&](uint32_t x, uint32_t y) {
                          return softwarePixel(expected, c.follows ? x : x * 4 / (c.magh + 1), y);
                        }),
              0u);
  }
}

}  // namespace
