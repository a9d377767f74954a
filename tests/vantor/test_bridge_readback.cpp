// The vertical-blank step, the three-slot readback ring and the composition
// program, on the machine's Vulkan device.
#include "bridge_fixture.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <random>
#include <utility>

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;

PgsPrivRegs circuitOne(uint32_t fbp, uint32_t width, uint32_t height, uint32_t psm = 0) {
  PgsPrivRegs regs{};
  regs.PMODE = 1;
  regs.SMODE2 = 0;
  regs.DISPFB1 = dispfb(fbp, 10, psm);
  regs.DISPLAY1 = display(width, height);
  return regs;
}

TEST(BridgeReadback, MergedStepWithoutImageSchedulesNothing) {
  VANTOR_CONTEXT(ctx, nullptr);
  PgsPrivRegs regs = circuitOne(0, 640, 448);
  regs.PMODE = 0;  // no circuit enabled: the scan-out yields no image
  EXPECT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 0);
  PgsFrame frame{};
  EXPECT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 0);
  PgsStats stats{};
  pgs_get_stats(ctx.get(), &stats);
  EXPECT_EQ(stats.vsyncs, 1u);
}

TEST(BridgeReadback, MergedStepDeliversTheDisplayedBuffer) {
  VANTOR_CONTEXT(ctx, nullptr);
  VramWriter(ctx.get()).fill(0, 0, 10, 640, 448, kRed);
  const PgsPrivRegs regs = circuitOne(0, 640, 448);
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1);
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  EXPECT_EQ(frame.width, 640u);
  EXPECT_EQ(frame.height, 448u);
  EXPECT_EQ(frame.displayWidth, 640u);
  EXPECT_EQ(frame.circuitMask, 0u);
  EXPECT_EQ(frame.composed, 0u);
  EXPECT_EQ(frame.sequence, 1u);
  EXPECT_EQ(frame.framesDelivered, 1u);
  EXPECT_EQ(frame.scale, 1u);
  EXPECT_EQ(pixelAt(frame, 0, 0), kRed);
  EXPECT_EQ(pixelAt(frame, 639, 447), kRed);
}

TEST(BridgeReadback, FourStepsDeliverTheFourthAndNeverTheFirst) {
  VANTOR_CONTEXT(ctx, nullptr);
  const PgsPrivRegs regs = circuitOne(0, 640, 448);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1);
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  EXPECT_EQ(frame.sequence, 4u);
  EXPECT_EQ(frame.framesDelivered, 1u);
  // Sequences 2 and 3 were older than the one taken: discarded, so nothing is left.
  EXPECT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 0);
  EXPECT_EQ(frame.sequence, 4u);
}

TEST(BridgeReadback, PollingTakesTheNewestFinishedPicture) {
  VANTOR_CONTEXT(ctx, nullptr);
  const PgsPrivRegs regs = circuitOne(0, 640, 448);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1);
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  ASSERT_EQ(frame.sequence, 4u);
  // Sequences 5 and 6, both finished before the poll: 6 comes, 5 is dropped.
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1);
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT), 1);
  int polls = 0;
  while (!pgs_get_frame(ctx.get(), 0, &frame) && polls < 1'000'000) ++polls;
  // A poll before 6 finished may take 5 first; keep polling for 6 then.
  if (frame.sequence == 5) {
    EXPECT_EQ(frame.framesDelivered, 2u);
    ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
    EXPECT_EQ(frame.framesDelivered, 3u);
  } else {
    EXPECT_EQ(frame.framesDelivered, 2u);
  }
  EXPECT_EQ(frame.sequence, 6u);
  EXPECT_EQ(pgs_get_frame(ctx.get(), 0, &frame), 0);
  PgsStats stats{};
  pgs_get_stats(ctx.get(), &stats);
  EXPECT_EQ(stats.framesRead, frame.framesDelivered);
}

// A step that needs the slot of a picture nobody took yet waits for it and
// keeps it: the next poll has a picture at once, the kept one or a newer
// finished one, each with its own buffer's pixels.
TEST(BridgeReadback, AReusedSlotKeepsItsPictureForTheNextPoll) {
  VANTOR_CONTEXT(ctx, nullptr);
  constexpr uint32_t kGreen = 0xFF00FF00u;
  {
    VramWriter vram(ctx.get());
    vram.fill(0, 0, 10, 640, 448, kRed);
    vram.fill(0, 140, 10, 640, 448, kGreen);
  }
  const PgsPrivRegs red = circuitOne(0, 640, 448), green = circuitOne(140, 640, 448);
  ASSERT_EQ(pgs_vsync(ctx.get(), &red, 0, PGS_SCAN_DEFAULT), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pgs_vsync(ctx.get(), &green, 0, PGS_SCAN_DEFAULT), 1);
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 0, &frame), 1);
  EXPECT_EQ(frame.framesDelivered, 1u);
  EXPECT_EQ(pixelAt(frame, 320, 200), frame.sequence == 1 ? kRed : kGreen) << "sequence " << frame.sequence;
  // The newest picture still comes, and nothing older after it.
  if (frame.sequence != 4) {
    ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
    EXPECT_EQ(frame.sequence, 4u);
    EXPECT_EQ(pixelAt(frame, 320, 200), kGreen);
  }
  EXPECT_EQ(pgs_get_frame(ctx.get(), 0, &frame), 0);
}

TEST(BridgeReadback, SeparateCircuitsStackWhenWidthsMatch) {
  VANTOR_CONTEXT(ctx, nullptr);
  {
    VramWriter vram(ctx.get());
    vram.fill(0, 0, 10, 640, 224, 0x11223344u);
    vram.fill(0, 100, 10, 640, 200, 0x55667788u);
  }
  PgsPrivRegs regs{};
  regs.PMODE = 3;
  regs.DISPFB1 = dispfb(0, 10, 0);
  regs.DISPLAY1 = display(640, 224);
  regs.DISPFB2 = dispfb(100, 10, 0);
  regs.DISPLAY2 = display(640, 200);
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT | PGS_SCAN_SEPARATE_CIRCUITS), 1);
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  EXPECT_EQ(frame.width, 640u);
  EXPECT_EQ(frame.height, 424u);
  EXPECT_EQ(frame.circuitMask, 3u);
  EXPECT_EQ(frame.composed, 0u);
  // Circuit 1 on top, each as stored (alpha kept).
  EXPECT_EQ(pixelAt(frame, 5, 0), 0x11223344u);
  EXPECT_EQ(pixelAt(frame, 5, 223), 0x11223344u);
  EXPECT_EQ(pixelAt(frame, 5, 224), 0x55667788u);

  regs.DISPLAY2 = display(512, 200);
  EXPECT_EQ(pgs_vsync(ctx.get(), &regs, 0, PGS_SCAN_DEFAULT | PGS_SCAN_SEPARATE_CIRCUITS), 0);
  EXPECT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 0);
}

// One composed step over prepared GS memory; the delivered picture.
struct Composition {
  PgsPrivRegs regs{};
  PgsComposeInfo info{36, 0, 0, 0, 0, 0, 0, 0, 0};
};

PgsFrame compose(PgsContext* ctx, const Composition& c) {
  PgsFrame frame{};
  EXPECT_EQ(pgs_vsync_composed(ctx, &c.regs, 0, PGS_SCAN_DEFAULT, &c.info), 1);
  EXPECT_EQ(pgs_get_frame(ctx, 1, &frame), 1);
  EXPECT_EQ(frame.composed, 1u);
  return frame;
}

TEST(BridgeComposition, CircuitTwoAloneWidensSixteenBitColour) {
  VANTOR_CONTEXT(ctx, nullptr);
  // PSMCT16 pixel R 31, G 16, B 1, alpha bit clear.
  VramWriter(ctx.get()).fill(2, 20, 10, 320, 200, 31u | 16u << 5 | 1u << 10);
  Composition c;
  c.regs.PMODE = 2;
  c.regs.DISPFB2 = dispfb(20, 10, 2);
  c.regs.DISPLAY2 = display(320, 200);
  c.info = {36, 2, 2, 400, 240, 0, 320, 0, 200};
  const PgsFrame frame = compose(ctx.get(), c);
  EXPECT_EQ(frame.width, 400u);
  EXPECT_EQ(frame.height, 240u);
  EXPECT_EQ(frame.circuitMask, 2u);
  const uint32_t r = 31u << 3 | 31u >> 2, g = 16u << 3 | 16u >> 2, b = 1u << 3 | 1u >> 2;
  EXPECT_EQ(pixelAt(frame, 10, 10), r | g << 8 | b << 16 | 0xFF000000u);
  EXPECT_EQ(pixelAt(frame, 350, 10), 0xFF000000u);  // beyond circuit 2's image: black
  EXPECT_EQ(pixelAt(frame, 10, 220), 0xFF000000u);
}

TEST(BridgeComposition, BlendsCircuitOneOverTheBackground) {
  VANTOR_CONTEXT(ctx, nullptr);
  struct Case {
    const char* what;
    uint64_t pmode;
    uint32_t circuit1, circuit2, bgcolor, expected;
  } cases[] = {
      // SLBG 1, MMOD 1, ALP 128: R = 100 + (100 x 128) / 255 = 150.
      {"fixed ALP over BGCOLOR", 0x3 | 1u << 5 | 1u << 7 | 128u << 8, 0x000000C8u, 0x00000010u, 100, 0xFF000096u},
      // MMOD 0, circuit alpha 0x80: factor 255, circuit 1 covers circuit 2.
      {"alpha 0x80 is full weight", 0x3, 0x80203040u, 0x00FFFFFFu, 0, 0xFF203040u},
      // MMOD 0, alpha 0x40: factor 128 over circuit 2; G: 255 - (255 - 0) x 128 / 255 = 127.
      {"half weight", 0x3, 0x40000000u, 0x00FFFFFFu, 0, 0xFF7F7F7Fu},
  };
  for (const Case& k : cases) {
    {
      VramWriter vram(ctx.get());
      vram.fill(0, 0, 10, 64, 64, k.circuit1);
      vram.fill(0, 100, 10, 64, 64, k.circuit2);
    }
    Composition c;
    c.regs.PMODE = k.pmode;
    c.regs.BGCOLOR = k.bgcolor;
    c.regs.DISPFB1 = dispfb(0, 10, 0);
    c.regs.DISPLAY1 = display(64, 64);
    c.regs.DISPFB2 = dispfb(100, 10, 0);
    c.regs.DISPLAY2 = display(64, 64);
    c.info = {36, 3, 0, 64, 64, 64, 64, 64, 64};
    const PgsFrame frame = compose(ctx.get(), c);
    EXPECT_EQ(frame.circuitMask, 3u) << k.what;
    EXPECT_EQ(pixelAt(frame, 7, 9), k.expected) << k.what;
  }
}

}  // namespace

namespace {

// A DISPFB value's buffer: its page, width, format and display offset.
struct DisplayBuffer {
  uint32_t fbp, fbw, psm, dbx, dby;
};
DisplayBuffer displayBuffer(uint64_t dispfbValue) {
  return {uint32_t(dispfbValue & 511), uint32_t(dispfbValue >> 9) & 63, uint32_t(dispfbValue >> 15) & 31,
          uint32_t(dispfbValue >> 32) & 2047, uint32_t(dispfbValue >> 43) & 2047};
}

// Random pixels over 640 x 460 of each buffer (format, page; width 10).
void randomBuffers(PgsContext* ctx, std::mt19937& random,
                   std::initializer_list<std::pair<uint32_t, uint32_t>> buffers) {
  VramWriter vram(ctx);
  for (const auto& [psm, fbp] : buffers)
    for (uint32_t y = 0; y < 460; ++y)
      for (uint32_t x = 0; x < 640; ++x) vram.pixel(psm, fbp, 10, x, y, random());
}

// The pixels of the picture that are not want(x, y) (the first few said).
uint32_t differingPixels(const PgsFrame& frame, const std::function<uint32_t(uint32_t, uint32_t)>& want) {
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint32_t expected = want(x, y);
      if (pixelAt(frame, x, y) != expected && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got 0x" << pixelAt(frame, x, y) << " want 0x"
                      << expected;
    }
  return wrong;
}

// The merged scan-out over every kind of display set-up, against GS memory
// read through the software GS's own swizzle and the output circuit's rules:
// opaque colour, 16-bit channels widened (c << 3 | c >> 2), circuit 1 blended
// over circuit 2 by dst + (src - dst) x f / 255, one field of two lines in
// field mode (or each line of the field twice with the progressive switch),
// and a buffer whose display area runs past the end of GS memory reading on
// from its start. Each set-up is scanned four times in a row, so every slot
// of the ring shows it after another set-up and again after itself.
TEST(BridgeReadback, MergedScanOutFollowsGsMemoryInEveryForm) {
  VANTOR_CONTEXT(ctx, nullptr);
  struct Case {
    const char* what;
    uint64_t pmode, smode2, dispfb1, display1, dispfb2, display2;
    int32_t field;
    uint32_t flags, width, height;
  } cases[] = {
      {"circuit 1 at an offset in its buffer", 1, 0, dispfb(20, 10, 0, 8, 4), display(320, 200), 0, 0, 0,
       PGS_SCAN_DEFAULT, 320, 200},
      {"two circuits blended at a fixed weight", 3 | 1u << 5 | 0x80u << 8, 0, dispfb(0, 10, 0), display(256, 128),
       dispfb(200, 10, 0), display(256, 128), 0, PGS_SCAN_DEFAULT, 256, 128},
      {"a 16-bit circuit 2", 2, 0, 0, 0, dispfb(300, 10, 2), display(256, 128), 0, PGS_SCAN_DEFAULT, 256, 128},
      {"field mode, one field", 1, 1, dispfb(20, 10, 0), display(320, 200), 0, 0, 1, PGS_SCAN_FOLLOW_MAGH, 320, 100},
      {"field mode, progressive", 1, 1, dispfb(20, 10, 0), display(320, 200), 0, 0, 0, PGS_SCAN_DEFAULT, 320, 200},
      {"a buffer past the end of GS memory", 1, 0, dispfb(500, 10, 0), display(640, 448), 0, 0, 0, PGS_SCAN_DEFAULT,
       640, 448},
      {"PSMCT24 at another buffer width and an odd offset", 1, 0, dispfb(0, 12, 1, 3, 5), display(320, 200), 0, 0, 0,
       PGS_SCAN_DEFAULT, 320, 200},
      {"a PSMCT16S circuit 2 at an offset", 2, 0, 0, 0, dispfb(380, 10, 10, 16, 8), display(256, 128), 0,
       PGS_SCAN_DEFAULT, 256, 128},
  };
  std::mt19937 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    randomBuffers(ctx.get(), random, {{0, 0}, {0, 20}, {0, 200}, {2, 300}, {10, 380}, {0, 500}});
    PgsPrivRegs regs{};
    regs.PMODE = c.pmode;
    regs.SMODE2 = c.smode2;
    regs.DISPFB1 = c.dispfb1;
    regs.DISPLAY1 = c.display1;
    regs.DISPFB2 = c.dispfb2;
    regs.DISPLAY2 = c.display2;
    for (int step = 0; step < 4; ++step) {
      SCOPED_TRACE(step);
      ASSERT_EQ(pgs_vsync(ctx.get(), &regs, c.field, c.flags), 1);
      PgsFrame frame{};
      ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
      ASSERT_EQ(frame.width, c.width);
      ASSERT_EQ(frame.height, c.height);
      GSCpuBackend memory;
      memory.Initialize(static_cast<uint8_t*>(const_cast<void*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES))),
                        PGS_VRAM_BYTES);
      // Circuit n's pixel (x, y) as RGB, widened when 16-bit.
      auto circuit = [&](uint64_t dispfbValue, uint32_t x, uint32_t y) {
        const DisplayBuffer d = displayBuffer(dispfbValue);
        const uint32_t v = memory.ReadVram(d.psm, d.fbp * 32, d.fbw, d.dbx + x, d.dby + y);
        if (d.psm != 2 && d.psm != 10) return v & 0xFFFFFFu;
        uint32_t rgb = 0;
        for (uint32_t ch = 0; ch < 3; ++ch) {
          const uint32_t five = (v >> (5 * ch)) & 31;
          rgb |= (five << 3 | five >> 2) << (8 * ch);
        }
        return rgb;
      };
      const auto expected = [&](uint32_t x, uint32_t y) {
        uint32_t row = y;
        if (c.smode2 == 1)
          row = (c.flags & PGS_SCAN_PROGRESSIVE) ? std::min(uint32_t(c.field) + (y & ~1u), 199u)
                                                 : uint32_t(c.field) + 2 * y;
        uint32_t want;
        if ((c.pmode & 3) == 3) {
          const uint32_t s = circuit(c.dispfb1, x, row), d = circuit(c.dispfb2, x, row);
          want = 0;
          for (uint32_t ch = 0; ch < 24; ch += 8) {
            const uint32_t sc = (s >> ch) & 255, dc = (d >> ch) & 255;
            want |= (sc >= dc ? dc + (sc - dc) * 0x80 / 255 : dc - (dc - sc) * 0x80 / 255) << ch;
          }
        } else {
          want = circuit(c.pmode & 1 ? c.dispfb1 : c.dispfb2, x, row);
        }
        return want | 0xFF000000u;
      };
      EXPECT_EQ(differingPixels(frame, expected), 0u);
    }
  }
}

}  // namespace

namespace {

// The composed picture of one circuit against GS memory read through the
// software GS's own swizzle and the composition's rules: the circuit's
// colour, opaque, 16-bit channels widened when the caller says the circuit
// is 16-bit (c | c >> 5 of the c << 3 the circuit reads), black past the
// circuit's image. Pictures the circuit fills whole and pictures larger than
// it, one after the other, so every slot of the ring goes from one kind to
// the other.
TEST(BridgeComposition, OneCircuitIsItsColourOpaqueInEveryForm) {
  VANTOR_CONTEXT(ctx, nullptr);
  std::mt19937 random(23);
  randomBuffers(ctx.get(), random, {{0, 20}, {2, 300}, {10, 380}});
  struct Case {
    const char* what;
    uint64_t pmode, smode2, dispfb;
    uint32_t circuit, mode, pictureWidth, pictureHeight, width, height;
  } cases[] = {
      {"circuit 1 fills the picture", 1, 0, dispfb(20, 10, 0, 8, 4), 1, 0, 320, 200, 320, 200},
      {"circuit 1 in a larger picture", 1, 0, dispfb(20, 10, 0, 8, 4), 1, 0, 400, 240, 320, 200},
      {"a 16-bit circuit 2 fills the picture", 2, 0, dispfb(300, 10, 2), 2, 2, 256, 128, 256, 128},
      {"a PSMCT16S circuit 2 in a larger picture", 2, 0, dispfb(380, 10, 10, 16, 8), 2, 2, 300, 160, 256, 128},
      {"a 32-bit circuit said to be 16-bit", 1, 0, dispfb(20, 10, 0), 1, 1, 320, 200, 320, 200},
      {"a 16-bit circuit said to be 32-bit", 2, 0, dispfb(300, 10, 2), 2, 0, 256, 128, 256, 128},
      {"circuit 1 in field mode fills the picture", 1, 1, dispfb(20, 10, 0), 1, 0, 320, 200, 320, 200},
  };
  GSCpuBackend memory;
  memory.Initialize(static_cast<uint8_t*>(const_cast<void*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES))),
                    PGS_VRAM_BYTES);
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Composition k;
      k.regs.PMODE = c.pmode;
      k.regs.SMODE2 = c.smode2;
      (c.circuit == 1 ? k.regs.DISPFB1 : k.regs.DISPFB2) = c.dispfb;
      (c.circuit == 1 ? k.regs.DISPLAY1 : k.regs.DISPLAY2) = display(c.width, c.height);
      k.info = {36, c.circuit, c.mode, c.pictureWidth, c.pictureHeight, c.width, c.width, c.height, c.height};
      const PgsFrame frame = compose(ctx.get(), k);
      ASSERT_EQ(frame.width, c.pictureWidth);
      ASSERT_EQ(frame.height, c.pictureHeight);
      EXPECT_EQ(frame.circuitMask, c.circuit);
      const DisplayBuffer d = displayBuffer(c.dispfb);
      const bool sixteen = d.psm == 2 || d.psm == 10, saidSixteen = ((c.mode >> (c.circuit - 1)) & 1) != 0;
      const auto expected = [&](uint32_t x, uint32_t y) {
        uint32_t want = 0;
        if (x < c.width && y < c.height) {
          // Field mode, progressive (the default scan): each line of field
          // 0 (the parity passed) twice.
          const uint32_t row = c.smode2 ? std::min(y & ~1u, c.height - 1) : y;
          const uint32_t v = memory.ReadVram(d.psm, d.fbp * 32, d.fbw, d.dbx + x, d.dby + row);
          for (uint32_t ch = 0; ch < 3; ++ch) {
            uint32_t value = sixteen ? ((v >> (5 * ch)) & 31) << 3 : (v >> (8 * ch)) & 255;
            if (saidSixteen) value |= value >> 5;
            want |= value << (8 * ch);
          }
        }
        return want | 0xFF000000u;
      };
      EXPECT_EQ(differingPixels(frame, expected), 0u);
    }
}

}  // namespace
