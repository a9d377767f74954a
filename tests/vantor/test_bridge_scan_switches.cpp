// The bridge's scan-out switches against the software GS's scan-out of the
// same GS memory: where a switch leaves the picture as the software GS makes
// it, byte for byte; where it changes the picture, the software GS's picture
// changed by that switch's rule.
#include "bridge_fixture.h"

#include <initializer_list>
#include <random>

namespace {

// Random pixels over 640 x 512 PSMCT32 buffers of width 10 at the pages
// given, in the bridge's GS memory, then all of it copied into the software
// GS's.
void randomMemory(PgsContext* ctx, SoftwareGs& software, std::mt19937& random,
                  std::initializer_list<uint32_t> pages) {
  {
    VramWriter vram(ctx);
    for (uint32_t fbp : pages)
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
  randomMemory(ctx.get(), software, random, {40});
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

// DISPLAY with a place on the screen: DX in video clocks, DY in lines.
uint64_t placedDisplay(uint32_t width, uint32_t height, uint32_t dx, uint32_t dy) {
  return display(width, height) | dx | uint64_t(dy) << 12;
}

uint32_t blend(uint32_t s, uint32_t d, uint32_t f) {
  uint32_t out = 0;
  for (uint32_t ch = 0; ch < 24; ch += 8) {
    const uint32_t sc = (s >> ch) & 255, dc = (d >> ch) & 255;
    out |= (sc >= dc ? dc + (sc - dc) * f / 255 : dc - (dc - sc) * f / 255) << ch;
  }
  return out;
}

// DX and DY place the display windows: the picture starts at their common
// offset, or with the keep-offsets switch at the standard display's first
// clock and line (636 and 50 in NTSC, 676 and 72 in PAL). With overscan the
// picture is the whole overscan area, 712 x 480 from clock 492 and line 34
// in NTSC, 712 x 576 from clock 532 and line 40 in PAL. Each circuit's
// pixels are the software GS's picture of that circuit alone; circuit 1 is
// blended at ALP 0x80 over circuit 2 where the windows meet, circuit 2 shows
// where only it lies, BGCOLOR where neither does (with one circuit: black).
TEST(BridgeScanSwitches, DisplayOffsetsPlaceTheWindows) {
  VANTOR_CONTEXT(ctx, nullptr);
  SoftwareGs software;
  std::mt19937 random(60);
  randomMemory(ctx.get(), software, random, {40, 200});
  constexpr uint64_t kPal = 3u << 13;  // SMODE1 CMOD
  constexpr uint32_t kOverscan = PGS_SCAN_DEFAULT | PGS_SCAN_OVERSCAN;
  struct Case {
    const char* what;
    uint64_t pmode;
    uint32_t dx1, dy1, dx2, dy2, flags;
    uint32_t ox1, oy1, ox2, oy2;
    uint64_t smode1 = 0;
    uint32_t width = 0, height = 0;  // 0: the windows' extent
  } cases[] = {
      {"two windows at one place", 3, 700, 60, 700, 60, PGS_SCAN_DEFAULT, 0, 0, 0, 0},
      {"circuit 2 right of and below circuit 1", 3, 636, 50, 636 + 64, 60, PGS_SCAN_DEFAULT, 0, 0, 16, 10},
      {"circuit 1 right of and below circuit 2", 3, 636 + 40, 53, 636, 50, PGS_SCAN_DEFAULT, 10, 3, 0, 0},
      {"one window anywhere starts the picture", 1, 900, 90, 0, 0, PGS_SCAN_DEFAULT, 0, 0, 0, 0},
      {"one window kept at its place", 1, 636 + 80, 58, 0, 0, PGS_SCAN_DEFAULT | PGS_SCAN_KEEP_OFFSETS, 20, 8, 0, 0},
      {"two windows kept at their places", 3, 636 + 8, 51, 636 + 64, 50, PGS_SCAN_DEFAULT | PGS_SCAN_KEEP_OFFSETS, 2,
       1, 16, 0},
      {"a window before the standard display starts at it", 1, 600, 20, 0, 0,
       PGS_SCAN_DEFAULT | PGS_SCAN_KEEP_OFFSETS, 0, 0, 0, 0},
      {"PAL windows kept at their places", 3, 676 + 8, 73, 676, 72, PGS_SCAN_DEFAULT | PGS_SCAN_KEEP_OFFSETS, 2, 1, 0,
       0, kPal},
      {"overscan: the standard display's window inside the border", 1, 636, 50, 0, 0, kOverscan, 36, 16, 0, 0, 0, 712,
       480},
      {"overscan: a window in the border before the standard display", 1, 600, 20, 0, 0, kOverscan, 27, 0, 0, 0, 0,
       712, 480},
      {"overscan: a window past the area's end is cut", 1, 492 + 4 * 600, 34 + 400, 0, 0, kOverscan, 600, 400, 0, 0, 0,
       712, 480},
      {"overscan in PAL: two windows over the background", 3, 676, 72, 532, 40, kOverscan, 36, 32, 0, 0, kPal, 712,
       576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PgsPrivRegs regs{};
    regs.PMODE = c.pmode | 1u << 5 | 0x80u << 8;
    regs.SMODE1 = c.smode1;
    regs.SMODE2 = 0;
    regs.BGCOLOR = 0x123456;
    regs.DISPFB1 = dispfb(40, 10, 0);
    regs.DISPLAY1 = placedDisplay(320, 200, c.dx1, c.dy1);
    regs.DISPFB2 = dispfb(200, 10, 0);
    regs.DISPLAY2 = placedDisplay(256, 160, c.dx2, c.dy2);
    ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, c.flags), 1);
    PgsFrame frame{};
    ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
    const bool both = (c.pmode & 3) == 3;
    const uint32_t width = c.width ? c.width : both ? std::max(c.ox1 + 320, c.ox2 + 256) : c.ox1 + 320;
    const uint32_t height = c.height ? c.height : both ? std::max(c.oy1 + 200, c.oy2 + 160) : c.oy1 + 200;
    ASSERT_EQ(frame.width, width);
    ASSERT_EQ(frame.height, height);
    PgsPrivRegs alone = regs;
    alone.PMODE = 1;
    const GsDisplayFrame one = softwareScanOut(software, alone);
    alone.PMODE = 2;
    const GsDisplayFrame two = softwareScanOut(software, alone);
    ASSERT_EQ(one.width, 320u);
    ASSERT_EQ(two.width, 256u);
    if (c.ox1 == 0 && c.oy1 == 0 && c.ox2 == 0 && c.oy2 == 0) {
      // Where the windows start the picture, the software GS's own merge.
      const GsDisplayFrame merged = softwareScanOut(software, regs);
      EXPECT_EQ(differing(frame, [&](uint32_t x, uint32_t y) { return softwarePixel(merged, x, y); }), 0u);
    }
    EXPECT_EQ(differing(frame,
                        [&](uint32_t x, uint32_t y) {
                          const bool in1 = x >= c.ox1 && x < c.ox1 + 320 && y >= c.oy1 && y < c.oy1 + 200;
                          const bool in2 = both && x >= c.ox2 && x < c.ox2 + 256 && y >= c.oy2 && y < c.oy2 + 160;
                          const uint32_t p1 = in1 ? softwarePixel(one, x - c.ox1, y - c.oy1) : 0;
                          if (!both) return (p1 & 0xFFFFFFu) | 0xFF000000u;
                          uint32_t out = in2 ? softwarePixel(two, x - c.ox2, y - c.oy2) : 0x123456u;
                          if (in1) out = blend(p1, out, 0x80);
                          return (out & 0xFFFFFFu) | 0xFF000000u;
                        }),
              0u);
  }
}

// Anti-blur: one buffer shown through both circuits a line apart, blended,
// shows one layer with the switch: circuit 1 where DBY differs by one (the
// software GS's own anti-blur, which reads both from circuit 1's DBY), the
// layer whose window comes first where DY differs by one. Without the
// switch, or for other set-ups, the two circuits are merged.
TEST(BridgeScanSwitches, AntiBlurShowsOneLayerOfTheSofteningSetUp) {
  VANTOR_CONTEXT(ctx, nullptr);
  SoftwareGs software;
  std::mt19937 random(61);
  randomMemory(ctx.get(), software, random, {40});
  struct Case {
    const char* what;
    uint64_t dispfb2, display2;
    int layer;  // with the switch: 0 or 1 alone, -1 both merged
  } cases[] = {
      {"DBY one line below", dispfb(40, 10, 0, 0, 2), placedDisplay(320, 200, 636, 50), 0},
      {"DBY one line above", dispfb(40, 10, 0, 0, 0), placedDisplay(320, 200, 636, 50), 0},
      {"circuit 2's window a line higher", dispfb(40, 10, 0, 0, 1), placedDisplay(320, 200, 636, 49), 1},
      {"another buffer", dispfb(41, 10, 0, 0, 1), placedDisplay(320, 200, 636, 50), -1},
      {"DBY two lines apart", dispfb(40, 10, 0, 0, 3), placedDisplay(320, 200, 636, 50), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PgsPrivRegs regs{};
    regs.PMODE = 3 | 1u << 5 | 0x80u << 8;
    regs.DISPFB1 = dispfb(40, 10, 0, 0, 1);
    regs.DISPLAY1 = placedDisplay(320, 200, 636, 50);
    regs.DISPFB2 = c.dispfb2;
    regs.DISPLAY2 = c.display2;
    auto picture = [&](uint32_t flags) {
      EXPECT_EQ(pgs_vsync(ctx.get(), &regs, 0, flags), 1);
      PgsFrame frame{};
      EXPECT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
      return frame;
    };
    PgsPrivRegs alone = regs;
    alone.PMODE = c.layer == 1 ? 2 : 1;
    const GsDisplayFrame layer = softwareScanOut(software, alone);
    const PgsFrame with = picture(PGS_SCAN_DEFAULT | PGS_SCAN_ANTI_BLUR);
    if (c.layer >= 0) {
      ASSERT_EQ(with.width, 320u);
      ASSERT_EQ(with.height, 200u);
      EXPECT_EQ(differing(with, [&](uint32_t x, uint32_t y) { return softwarePixel(layer, x, y); }), 0u);
      if (c.layer == 0) {
        const GsDisplayFrame softened = softwareScanOut(software, regs);
        EXPECT_EQ(differing(with, [&](uint32_t x, uint32_t y) { return softwarePixel(softened, x, y); }), 0u)
            << "the software GS's anti-blur";
      }
    }
    // Without the switch the two layers are blended (or, for a set-up that
    // is not the softening one, with it too).
    std::vector<uint8_t> shown(with.pixels, with.pixels + size_t(with.width) * with.height * 4);
    const PgsFrame without = picture(PGS_SCAN_DEFAULT);
    const bool same = without.width == with.width && without.height == with.height &&
                      std::memcmp(without.pixels, shown.data(), shown.size()) == 0;
    EXPECT_EQ(same, c.layer < 0);
  }
}

}  // namespace
