// Drawing on the device (VELK_GS_GPU_DIBUJO=1): seeded random streams of
// points, lines, sprites and triangles into PSMCT32, 24, 16 and 16S frames,
// flat, shaded and textured (CT32,
// CT24, CT16 and CT16S textures, T8, T4, T8H, T4HL and T4HH ones with CT32
// and CT16 palettes, nearest and bilinear, every texture function, wrap mode,
// UV and STQ), with every state the device draws and the primitives it
// leaves to the CPU (buffers that share memory, textures read from the pages
// being drawn) in between, give the software GS's GS memory
// byte for byte, and what the CPU reads (textures, local-to-host data,
// scan-out) holds the device's writes.
#include "bridge_fixture.h"
#include "drawing_stream.h"

#include "context.h"

#include <random>

namespace {

using namespace drawing_stream;

// The local-to-host read of a 64 x 32 corner of the frame, as GIF data.
std::vector<uint8_t> readBackSetUp(const Layout& l) {
  GifBuilder b;
  b.tag(4, 0, {0xE})
      .ad(kBitbltbuf, uint64_t(l.fbp * 32) | uint64_t(l.fbw) << 16)
      .ad(kTrxpos, uint64_t(8) | uint64_t(16) << 16)
      .ad(kTrxreg, 64 | uint64_t(32) << 32)
      .ad(kTrxdir, 1);
  return b.bytes;
}

class GpuDrawingStream : public testing::TestWithParam<uint32_t> {};

TEST_P(GpuDrawingStream, GivesTheSoftwareGsMemoryByteForByte) {
  GpuDrawingOn on;
  const uint32_t seed = GetParam();
  const Layout& layout = kLayouts[seed % 4];
  const std::vector<std::vector<uint8_t>> packets = StreamMaker(seed, layout).make(250);
  const std::vector<uint8_t> readBack = readBackSetUp(layout);

  SoftwareGs software;
  for (const std::vector<uint8_t>& p : packets) software.gs.processGIFPacket(p.data(), uint32_t(p.size()));
  software.gs.processGIFPacket(readBack.data(), uint32_t(readBack.size()));
  std::vector<uint8_t> expectedFifo(64 * 32 * 4);
  ASSERT_EQ(software.gs.consumeLocalToHostBytes(expectedFifo.data(), uint32_t(expectedFifo.size())),
            expectedFifo.size());

  VANTOR_CONTEXT(ctx, nullptr);
  for (const std::vector<uint8_t>& p : packets) {
    pgs_gif_transfer(ctx.get(), 3, p.data(), p.size());
    pgs_reset_gif_path(ctx.get(), 3);
  }
  // Local-to-host data of what the device drew last.
  pgs_gif_transfer(ctx.get(), 3, readBack.data(), readBack.size());
  std::vector<uint8_t> fifo(64 * 32 * 4);
  pgs_read_transfer_fifo(ctx.get(), fifo.data(), uint32_t(fifo.size() / 16));
  EXPECT_EQ(fifo, expectedFifo);

  const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES));
  ASSERT_NE(vram, nullptr);
  uint32_t firstDifference = PGS_VRAM_BYTES;
  for (uint32_t i = 0; i < PGS_VRAM_BYTES && firstDifference == PGS_VRAM_BYTES; ++i)
    if (vram[i] != software.vram[i]) firstDifference = i;
  EXPECT_EQ(firstDifference, PGS_VRAM_BYTES) << "first differing byte";
  // Layout 3 leaves much to the CPU; the others draw most on the device.
  EXPECT_GT(ctx->gs.gpuPrimitives(), seed % 4 == 3 ? 10u : 40u) << "primitives the device drew";
  const uint32_t texturedAtLeast[4] = {20, 20, 10, 5};  // the narrow frame and shared pages leave more to the CPU
  EXPECT_GT(ctx->gs.gpuTexturedPrimitives(), texturedAtLeast[seed % 4]) << "textured primitives the device drew";
}

INSTANTIATE_TEST_SUITE_P(Seeds, GpuDrawingStream, testing::Range(1u, 13u));

// More primitives than one submission holds: they go to the device in
// several, through both upload areas, in order.
TEST(GpuDrawing, ManySmallPrimitivesGoInSeveralSubmissions) {
  GpuDrawingOn on;
  std::mt19937 random(3);
  GifBuilder b;
  b.tag(5, 0, {0xE})
      .ad(kFrame, uint64_t(10) << 16)
      .ad(kZbuf, 150 | uint64_t(1) << 24)
      .ad(kScissor, uint64_t(639) << 16 | uint64_t(447) << 48)
      .ad(kPrmodecont, 1)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(2) << 17);
  const uint32_t count = 34000;  // one submission holds 32768
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = random() % 630, y = random() % 440;
    b.tag(1, 0, {0xE, 0xE, 0xE, 0xE})
        .ad(kPrim, 6 | 1 << 6)
        .ad(kRgbaq, random())
        .ad(kXyz2, xyz2(x * 16, y * 16, i))
        .ad(kXyz2, xyz2((x + 1 + random() % 8) * 16, (y + 1 + random() % 8) * 16, i));
  }
  SoftwareGs software;
  software.gs.processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  VANTOR_CONTEXT(ctx, nullptr);
  pgs_gif_transfer(ctx.get(), 3, b.bytes.data(), b.bytes.size());
  const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES));
  ASSERT_NE(vram, nullptr);
  EXPECT_EQ(std::memcmp(vram, software.vram.data(), PGS_VRAM_BYTES), 0);
  EXPECT_EQ(ctx->gs.gpuPrimitives(), count);
}

// Without the switch the device draws nothing.
TEST(GpuDrawing, OffByDefault) {
  unsetenv("VELK_GS_GPU_DIBUJO");
  VANTOR_CONTEXT(ctx, nullptr);
  const std::vector<std::vector<uint8_t>> packets = StreamMaker(7, kLayouts[0]).make(40);
  for (const std::vector<uint8_t>& p : packets) pgs_gif_transfer(ctx.get(), 3, p.data(), p.size());
  pgs_flush(ctx.get());
  EXPECT_EQ(ctx->gs.gpuPrimitives(), 0u);
}

// The scan-out reads what the device drew: the same picture as the software GS.
TEST(GpuDrawing, ScanOutShowsTheDevicesDrawing) {
  GpuDrawingOn on;
  const std::vector<std::vector<uint8_t>> packets = StreamMaker(99, kLayouts[0]).make(120);
  SoftwareGs software;
  for (const std::vector<uint8_t>& p : packets) software.gs.processGIFPacket(p.data(), uint32_t(p.size()));
  const PgsPrivRegs regs = displayedFrame();
  const GsDisplayFrame expected = softwareScanOut(software, regs);
  ASSERT_EQ(expected.width, 640u);

  VANTOR_CONTEXT(ctx, nullptr);
  for (const std::vector<uint8_t>& p : packets) pgs_gif_transfer(ctx.get(), 3, p.data(), p.size());
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 1, PGS_SCAN_DEFAULT), 1);
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  ASSERT_EQ(frame.width, 640u);
  ASSERT_EQ(frame.height, 448u);
  EXPECT_EQ(differingRows(frame, expected), 0u) << "rows that differ from the software scan-out";
  EXPECT_GT(ctx->gs.gpuPrimitives(), 20u);
}

}  // namespace
