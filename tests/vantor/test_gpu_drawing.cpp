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
#include "gpu_raster.h"

#include "gs/raster/gs_swizzle.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>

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

// Where the bridge's GS memory first differs from the software GS's
// (PGS_VRAM_BYTES: nowhere; 0 as well when it cannot be read).
uint32_t firstDifferingByte(PgsContext* ctx, const SoftwareGs& software) {
  const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx, 0, PGS_VRAM_BYTES));
  if (!vram) {
    ADD_FAILURE() << "GS memory cannot be read";
    return 0;
  }
  for (uint32_t i = 0; i < PGS_VRAM_BYTES; ++i)
    if (vram[i] != software.vram[i]) return i;
  return PGS_VRAM_BYTES;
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

  EXPECT_EQ(firstDifferingByte(ctx.get(), software), PGS_VRAM_BYTES) << "first differing byte";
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

// Thousands of primitives over the same few tiles, blended and depth-tested:
// the program reads a batch's records through windows of 256, eight to a
// batch, so each tile's list runs through several windows and on into the
// next batch, and every pixel must see them all in submission order. At factor 1 triangles
// and sprites; at 4 only sprites on whole pixels, which every factor draws
// as the GS does.
struct CrowdCase {
  uint32_t factor;
  bool triangles;
};

class CrowdedTiles : public testing::TestWithParam<CrowdCase> {};

TEST_P(CrowdedTiles, DrawEveryPrimitiveInOrder) {
  GpuDrawingOn on;
  const CrowdCase c = GetParam();
  std::mt19937 random(11);
  GifBuilder b;
  b.tag(6, 0, {0xE})
      .ad(kFrame, uint64_t(10) << 16)
      .ad(kZbuf, 150)  // PSMZ32, written
      .ad(kScissor, uint64_t(639) << 16 | uint64_t(447) << 48)
      .ad(kPrmodecont, 1)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(2) << 17)  // depth GEQUAL
      .ad(kAlpha, 0x44);                                 // (Cs - Cd) x As + Cd
  const uint32_t count = 2600;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = 16 + random() % 60, y = 24 + random() % 40, z = random() % 4000;
    const uint64_t blend = i % 2 ? 1 << 6 : 0;
    if (c.triangles && i % 3 != 0) {
      b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE}).ad(kPrim, 3 | 1 << 3 | blend);
      for (int corner = 0; corner < 3; ++corner) {
        const uint32_t cx = x * 16 + random() % 640, cy = y * 16 + random() % 640;
        b.ad(kRgbaq, random()).ad(kXyz2, xyz2(cx, cy, z));
      }
    } else {
      b.tag(1, 0, {0xE, 0xE, 0xE, 0xE})
          .ad(kPrim, 6 | blend)
          .ad(kRgbaq, random())
          .ad(kXyz2, xyz2(x * 16, y * 16, z))
          .ad(kXyz2, xyz2((x + 1 + random() % 40) * 16, (y + 1 + random() % 40) * 16, z));
    }
  }
  SoftwareGs software;
  software.gs.processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  PgsCreateInfo info{};
  info.size = sizeof info;
  info.superSampling = c.factor;
  VANTOR_CONTEXT(ctx, &info);
  ASSERT_EQ(pgs_get_super_sampling(ctx.get()), c.factor);
  pgs_gif_transfer(ctx.get(), 3, b.bytes.data(), b.bytes.size());
  EXPECT_EQ(firstDifferingByte(ctx.get(), software), PGS_VRAM_BYTES) << "first differing byte";
  EXPECT_EQ(ctx->gs.gpuPrimitives(), count);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrowdedTiles, testing::Values(CrowdCase{1, true}, CrowdCase{4, false}),
                         [](const testing::TestParamInfo<CrowdCase>& info) {
                           return std::string(info.param.triangles ? "TrianglesAndSprites" : "Sprites") + "AtFactor" +
                                  std::to_string(info.param.factor);
                         });

// The drawing program finds a frame or depth pixel in GS memory as its
// page's start plus its row's offset plus its column's: for every format it
// draws, every pixel of buffers at several pages and widths lies where the
// software GS's own address function puts it.
TEST(GpuDrawing, BufferLayoutsPlaceEveryPixelAsTheSoftwareGs) {
  std::array<uint32_t, kGpuLayoutWords> words{};
  ASSERT_TRUE(drawingLayouts(words));
  struct Format {
    const char* name;
    const uint16_t* table;
    uint32_t layout, rowShift, unitBytes;
  } formats[] = {{"PSMCT32", gsSwizzleTables.ct32, 0, 5, 4},
                 {"PSMCT16", gsSwizzleTables.ct16, 128, 6, 2},
                 {"PSMCT16S", gsSwizzleTables.ct16s, 256, 6, 2},
                 {"PSMZ32", gsSwizzleTables.z32, 384, 5, 4}};
  const uint32_t pages[] = {0, 37, 150, 509}, widths[] = {1, 3, 10, 16};
  for (const Format& f : formats)
    for (uint32_t page : pages)
      for (uint32_t width : widths) {
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 160; ++y)
          for (uint32_t x = 0; x < std::min(width * 64, 200u); ++x) {
            const uint32_t inPage = words[f.layout + (y & ((1u << f.rowShift) - 1))] + words[f.layout + 64 + (x & 63)];
            const uint32_t unit = (page + (y >> f.rowShift) * width + (x >> 6)) * (8192 / f.unitBytes) + inPage;
            const uint32_t address = unit * f.unitBytes & (PGS_VRAM_BYTES - 1);
            const uint32_t expected = f.unitBytes == 4 ? swizzleAddress32(f.table, page * 32, width, x, y)
                                                       : swizzleAddress16(f.table, page * 32, width, x, y);
            if (address != expected && wrong++ < 3)
              ADD_FAILURE() << f.name << " page " << page << " width " << width << " pixel " << x << "," << y;
          }
      }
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

// Primitives whose corners lie on the frame's edges, over a frame that holds
// other content (a picture uploaded before), as the demo draws its
// background: with XYOFFSET 2048 the corners' window coordinates are 0 at
// the frame's first row and column. Each case against the software GS.
struct EdgeCase {
  const char* name;
  uint32_t fbp;
  uint64_t prim;                 // PRIM: 3 triangle, 6 sprite, 8 Gouraud
  std::vector<int32_t> corners;  // x, y in sixteenths of a pixel from the frame's corner
  std::vector<uint32_t> colours;  // one per corner (a sprite's last one counts)
  uint32_t scissor[4];            // x0, x1, y0, y1
  // Every pixel is covered whole or not at all (edges on whole pixels, or
  // on the scissor's), and neighbours of one primitive are shaded alike:
  // super-sampled, the picture is that of factor 1.
  bool wholePixels;
};

void PrintTo(const EdgeCase& e, std::ostream* os) { *os << e.name; }

constexpr int32_t kW = 640 * 16, kH = 448 * 16;
constexpr uint32_t kTop = 0xFF401808u, kBottom = 0xFF301040u, kOther = 0xFF20C0A0u;

const EdgeCase kEdgeCases[] = {
    // The demo's background: a vertical gradient in two Gouraud triangles,
    // into either of its two frame buffers.
    {"DemoBackground", 0, 3 | 8, {0, 0, kW, 0, 0, kH, kW, 0, kW, kH, 0, kH},
     {kTop, kTop, kBottom, kTop, kBottom, kBottom}, {0, 639, 0, 447}, true},
    {"DemoBackgroundSecondBuffer", 140, 3 | 8, {0, 0, kW, 0, 0, kH, kW, 0, kW, kH, 0, kH},
     {kTop, kTop, kBottom, kTop, kBottom, kBottom}, {0, 639, 0, 447}, true},
    {"FlatOnTheEdges", 0, 3, {0, 0, kW, 0, 0, kH, kW, 0, kW, kH, 0, kH},
     {kOther, kOther, kOther, kOther, kOther, kOther}, {0, 639, 0, 447}, true},
    {"HalfAPixelIn", 0, 3 | 8, {8, 8, kW - 8, 8, 8, kH - 8, kW - 8, 8, kW - 8, kH - 8, 8, kH - 8},
     {kTop, kOther, kBottom, kOther, kBottom, kTop}, {0, 639, 0, 447}, false},
    {"HalfAPixelOut", 0, 3 | 8, {-8, -8, kW + 8, -8, -8, kH + 8, kW + 8, -8, kW + 8, kH + 8, -8, kH + 8},
     {kTop, kOther, kBottom, kOther, kBottom, kTop}, {0, 639, 0, 447}, false},
    {"PastTheFarEdges", 0, 3 | 8, {-160, -160, 2 * kW, -160, -160, 2 * kH},
     {kTop, kOther, kBottom}, {0, 639, 0, 447}, false},
    {"FarCorner", 0, 3 | 8, {kW, kH, kW - 160, kH, kW, kH - 160}, {kTop, kOther, kBottom}, {0, 639, 0, 447}, false},
    {"SmallAtTheFirstPixel", 0, 3 | 8, {0, 0, 32, 0, 0, 32}, {kTop, kOther, kBottom}, {0, 639, 0, 447}, false},
    {"ScissorOfTheFirstPixel", 0, 3 | 8, {0, 0, kW, 0, 0, kH}, {kTop, kOther, kBottom}, {0, 0, 0, 0}, true},
    {"ScissorOfTheFirstRowAndColumn", 0, 3 | 8, {0, 0, kW, 0, 0, kH, kW, 0, kW, kH, 0, kH},
     {kTop, kTop, kBottom, kTop, kBottom, kBottom}, {0, 639, 0, 0}, true},
    {"SpriteOnTheEdges", 0, 6, {0, 0, kW, kH}, {kOther, kOther}, {0, 639, 0, 447}, true},
    {"SpriteOfTheFirstPixel", 0, 6, {0, 0, 16, 16}, {kOther, kOther}, {0, 639, 0, 447}, true},
    {"SpriteHalfAPixelIn", 0, 6, {8, 8, kW - 8, kH - 8}, {kOther, kOther}, {0, 639, 0, 447}, false},
    {"SpriteAtTheFarCorner", 0, 6, {kW - 16, kH - 16, kW, kH}, {kOther, kOther}, {0, 639, 0, 447}, true},
    {"SpriteScissorOfTheFirstPixel", 0, 6, {0, 0, kW, kH}, {kOther, kOther}, {0, 0, 0, 0}, true},
};

// The frame as the demo leaves it before its background: a picture put in
// by host-to-local transfers (its pixels differ from whatever is drawn).
void uploadPicture(GifBuilder& b, uint32_t fbp) {
  b.tag(4, 0, {0xE})
      .ad(kBitbltbuf, uint64_t(fbp * 32) << 32 | uint64_t(10) << 48)
      .ad(kTrxpos, 0)
      .ad(kTrxreg, 640 | uint64_t(448) << 32)
      .ad(kTrxdir, 0);
  const uint32_t pixels = 640 * 448, perTag = 32000 * 4;
  for (uint32_t first = 0; first < pixels; first += perTag) {
    const uint32_t n = std::min(perTag, pixels - first);
    b.tag(n / 4, 2, {});
    for (uint32_t i = first; i < first + n; i += 2) {
      const uint64_t a = 0xFFFB80FCu ^ ((i % 640) & 7), c = 0xFFFB80FCu ^ (((i + 1) / 640) & 7) << 8;
      b.word(a | c << 32);
    }
  }
}

std::vector<uint8_t> edgeScene(const EdgeCase& e) {
  GifBuilder b;
  uploadPicture(b, e.fbp);
  const int32_t offset = 2048 * 16;
  b.tag(6, 0, {0xE})
      .ad(kFrame, uint64_t(e.fbp) | uint64_t(10) << 16)
      .ad(kZbuf, uint64_t(1) << 32)  // depth writes masked, as the demo has it
      .ad(kXyoffset, uint64_t(offset) | uint64_t(offset) << 32)
      .ad(kScissor, uint64_t(e.scissor[0]) | uint64_t(e.scissor[1]) << 16 | uint64_t(e.scissor[2]) << 32 |
                        uint64_t(e.scissor[3]) << 48)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(1) << 17)
      .ad(kPrmodecont, 1);
  const size_t perPrimitive = (e.prim & 7) == 6 ? 2 : 3;
  for (size_t first = 0; first < e.colours.size(); first += perPrimitive) {
    b.tag(uint32_t(1 + 2 * perPrimitive), 0, {0xE});
    b.ad(kPrim, e.prim);
    for (size_t v = first; v < first + perPrimitive; ++v)
      b.ad(kRgbaq, e.colours[v] | uint64_t(0x3F800000u) << 32)
          .ad(kXyz2, xyz2(uint32_t(offset + e.corners[2 * v]), uint32_t(offset + e.corners[2 * v + 1]), 0));
  }
  return b.bytes;
}

class GpuEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(GpuEdges, GiveTheSoftwareGsMemoryByteForByte) {
  GpuDrawingOn on;
  const EdgeCase& e = GetParam();
  const std::vector<uint8_t> scene = edgeScene(e);
  SoftwareGs software;
  software.gs.processGIFPacket(scene.data(), uint32_t(scene.size()));
  VANTOR_CONTEXT(ctx, nullptr);
  pgs_gif_transfer(ctx.get(), 3, scene.data(), scene.size());
  const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES));
  ASSERT_NE(vram, nullptr);
  // The frame's pixels that differ, and the first of them.
  GSCpuBackend device, expected;
  device.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
  expected.Initialize(software.vram.data(), PGS_VRAM_BYTES);
  uint32_t differing = 0, firstX = 0, firstY = 0;
  for (uint32_t y = 0; y < 448; ++y)
    for (uint32_t x = 0; x < 640; ++x)
      if (device.ReadVram(0, e.fbp * 32, 10, x, y) != expected.ReadVram(0, e.fbp * 32, 10, x, y) &&
          differing++ == 0)
        firstX = x, firstY = y;
  EXPECT_EQ(differing, 0u) << "first at " << firstX << ", " << firstY << ": device "
                           << std::hex << device.ReadVram(0, e.fbp * 32, 10, firstX, firstY) << ", software "
                           << expected.ReadVram(0, e.fbp * 32, 10, firstX, firstY);
  EXPECT_EQ(std::memcmp(vram, software.vram.data(), PGS_VRAM_BYTES), 0);
  EXPECT_GT(ctx->gs.gpuPrimitives(), 0u) << "primitives the device drew";
}

INSTANTIATE_TEST_SUITE_P(Cases, GpuEdges, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// Super-sampled, a pixel's samples spread half a pixel around the point the
// GS tests; at the scissor's edges they go no further out than that point
// (nothing is drawn past it), so primitives on the frame's edges leave
// nothing of what the frame held in its first row and column. Where every
// pixel is covered whole, the picture is factor 1's (to rounding where two
// triangles' shading meets on a shared edge).
class SuperSampledGpuEdges : public testing::TestWithParam<std::tuple<EdgeCase, uint32_t>> {};

TEST_P(SuperSampledGpuEdges, CoverWholePixelsAsFactorOneDoes) {
  GpuDrawingOn on;
  const EdgeCase& e = std::get<0>(GetParam());
  const uint32_t factor = std::get<1>(GetParam());
  const std::vector<uint8_t> scene = edgeScene(e);
  SoftwareGs software;
  software.gs.processGIFPacket(scene.data(), uint32_t(scene.size()));
  PgsCreateInfo info{};
  info.size = sizeof info;
  info.superSampling = factor;
  VANTOR_CONTEXT(ctx, &info);
  ASSERT_EQ(pgs_get_super_sampling(ctx.get()), factor);
  pgs_gif_transfer(ctx.get(), 3, scene.data(), scene.size());
  const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES));
  ASSERT_NE(vram, nullptr);
  EXPECT_EQ(ctx->gs.cpuPrimitives(), 0u) << "the device drew everything";
  GSCpuBackend device, expected;
  device.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
  expected.Initialize(software.vram.data(), PGS_VRAM_BYTES);
  auto near = [](uint32_t a, uint32_t b) {
    for (uint32_t shift = 0; shift < 32; shift += 8)
      if (std::abs(int32_t((a >> shift) & 255) - int32_t((b >> shift) & 255)) > 1) return false;
    return true;
  };
  uint32_t differing = 0, firstX = 0, firstY = 0;
  for (uint32_t y = 0; y < 448; ++y)
    for (uint32_t x = 0; x < 640; ++x)
      if (!near(device.ReadVram(0, e.fbp * 32, 10, x, y), expected.ReadVram(0, e.fbp * 32, 10, x, y)) &&
          differing++ == 0)
        firstX = x, firstY = y;
  EXPECT_EQ(differing, 0u) << "first at " << firstX << ", " << firstY << ": device " << std::hex
                           << device.ReadVram(0, e.fbp * 32, 10, firstX, firstY) << ", factor 1 "
                           << expected.ReadVram(0, e.fbp * 32, 10, firstX, firstY);
}

std::vector<EdgeCase> wholePixelCases() {
  std::vector<EdgeCase> cases;
  for (const EdgeCase& e : kEdgeCases)
    if (e.wholePixels) cases.push_back(e);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SuperSampledGpuEdges,
                         testing::Combine(testing::ValuesIn(wholePixelCases()), testing::Values(2u, 4u, 8u, 16u)),
                         [](const testing::TestParamInfo<std::tuple<EdgeCase, uint32_t>>& info) {
                           return std::string(std::get<0>(info.param).name) + "X" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
