// The bridge's interface: null contexts, argument checks, counters, quality
// and the creation record.
#include "bridge_fixture.h"
#include "gpu_fixture.h"

#include <glob.h>

namespace {

TEST(BridgeInterface, ReportsVersionFive) { EXPECT_EQ(pgs_api_version(), 5); }

// Calls that return a value must answer zero, null or an empty string here, and calls that fill an
// output must clear it. The void calls at the end have no result to check, so they pass by
// returning at all.
TEST(BridgeInterface, NullContextAnswersNothing) {
  EXPECT_STREQ(pgs_device_name(nullptr), "");
  EXPECT_EQ(pgs_get_super_sampling(nullptr), 0u);
  EXPECT_EQ(pgs_set_quality(nullptr, 4, 0), 0u);
  EXPECT_EQ(pgs_get_pipeline_cache_size(nullptr), 0u);
  // Starts at 99 so that the zero checked below must have been written by the call.
  uint64_t size = 99;
  EXPECT_EQ(pgs_get_pipeline_cache(nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
  PgsDeviceIdentity identity;
  // The 0xAB fill makes the comparison with a zeroed record prove that all bytes were overwritten,
  // not only some fields.
  std::memset(&identity, 0xAB, sizeof identity);
  pgs_get_device_identity(nullptr, &identity);
  const PgsDeviceIdentity zero{};
  EXPECT_EQ(std::memcmp(&identity, &zero, sizeof identity), 0);
  EXPECT_EQ(pgs_map_vram_read(nullptr, 0, 16), nullptr);
  EXPECT_EQ(pgs_map_vram_write(nullptr, 0, 16), nullptr);
  const PgsPrivRegs regs{};
  EXPECT_EQ(pgs_vsync(nullptr, &regs, 0, PGS_SCAN_DEFAULT), 0);
  PgsFrame frame{};
  EXPECT_EQ(pgs_get_frame(nullptr, 1, &frame), 0);
  uint8_t data[16] = {};
  pgs_gif_transfer(nullptr, 0, data, 16);
  pgs_write_register(nullptr, 0, 0);
  pgs_reset_gif_path(nullptr, 0);
  pgs_flush(nullptr);
  pgs_end_vram_write(nullptr, 0, 16);
  pgs_read_transfer_fifo(nullptr, data, 1);
  pgs_get_stats(nullptr, nullptr);
  pgs_destroy(nullptr);
}

// Mesa's software driver alone makes the CPU the only Vulkan device: asked
// to, creation refuses it and names it; otherwise it is taken.
TEST(BridgeInterface, ACpuDeviceIsRefusedOnlyWhenAsked) {
  // glob returns 0 only when at least one path matched, so gl_pathv[0] is read only then. The path
  // is copied into a string because globfree releases the list.
  glob_t found{};
  const bool haveDriver = ::glob("/usr/share/vulkan/icd.d/lvp_icd.*.json", 0, nullptr, &found) == 0;
  const std::string driver = haveDriver ? found.gl_pathv[0] : "";
  globfree(&found);
  if (!haveDriver) GTEST_SKIP() << "no software Vulkan driver here";
  // The Vulkan loader knows the driver list under both names, the second being the newer one. The
  // override has to be in place before either context is created.
  ScopedEnvironment env{{"VK_ICD_FILENAMES", driver.c_str()}, {"VK_DRIVER_FILES", driver.c_str()}};
  PgsCreateInfo info{};
  info.size = sizeof info;
  VANTOR_CONTEXT(taken, &info);
  const std::string name = pgs_device_name(taken.get());
  info.flags = PGS_CREATE_REFUSE_CPU_DEVICE;
  char error[256] = "x";
  ContextPtr refused(pgs_create(&info, error, sizeof error));
  EXPECT_EQ(refused, nullptr);
  // The message must be the fixed prefix followed directly by the name that the accepted context
  // reported for the same device.
  EXPECT_EQ(std::string(error), PGS_ERROR_CPU_DEVICE_ONLY + name);
}

TEST(BridgeInterface, CreatesWithoutInfoAtFactorOne) {
  VANTOR_CONTEXT(ctx, nullptr);
  EXPECT_STREQ(ctx_error, "");
  EXPECT_GT(std::strlen(pgs_device_name(ctx.get())), 0u);
  EXPECT_EQ(pgs_get_super_sampling(ctx.get()), 1u);
  // The return value is the factor in force, not the requested 16.
  EXPECT_EQ(pgs_set_quality(ctx.get(), 16, 0), 1u);
  PgsDeviceIdentity identity{};
  pgs_get_device_identity(ctx.get(), &identity);
  const PgsDeviceIdentity zero{};
  EXPECT_NE(std::memcmp(&identity, &zero, sizeof identity), 0);
  pgs_get_device_identity(ctx.get(), nullptr);  // ignored
}

TEST(BridgeInterface, SuperSamplingFactorsClampToTheDevice) {
  // This renderer's highest factor is 1: every request, dynamic or not, ends at 1.
  struct Case {
    uint32_t size, factor, flags, later;
  } cases[] = {
      {56, 3, 0, 0}, {56, 16, 0, 16}, {56, 32, PGS_CREATE_DYNAMIC_SUPERSAMPLING, 16}, {55, 4, 0, 2}, {56, 4, 0, 0}};
  for (const Case& c : cases) {
    PgsCreateInfo info{};
    info.size = c.size;
    info.superSampling = c.factor;
    info.flags = c.flags;
    VANTOR_CONTEXT(ctx, &info);
    EXPECT_EQ(pgs_get_super_sampling(ctx.get()), 1u) << c.factor;
    EXPECT_EQ(pgs_set_quality(ctx.get(), c.later, 0), 1u) << c.later;
  }
}

// One context serves all rows, so the expected numbers are running totals and the row order
// matters. The first three rows (under one quadword, path 4, null data) add nothing. Then 40 bytes
// count as two quadwords, 32 bytes, and 16 more on path 0 make 2 transfers and 48 bytes.
TEST(BridgeInterface, GifTransfersCountWholeQuadwordsOnly) {
  VANTOR_CONTEXT(ctx, nullptr);
  std::vector<uint8_t> data(40, 0);
  struct Case {
    uint32_t path;
    const void* data;
    uint64_t bytes;
    uint64_t transfers, counted;
  } cases[] = {{3, data.data(), 15, 0, 0},
               {4, data.data(), 32, 0, 0},
               {3, nullptr, 32, 0, 0},
               {3, data.data(), 40, 1, 32},
               {0, data.data(), 16, 2, 48}};
  for (const Case& c : cases) {
    pgs_gif_transfer(ctx.get(), c.path, c.data, c.bytes);
    PgsStats stats{};
    pgs_get_stats(ctx.get(), &stats);
    EXPECT_EQ(stats.gifTransfers, c.transfers) << c.bytes;
    EXPECT_EQ(stats.gifBytes, c.counted) << c.bytes;
  }
}

// GS memory ends at 0x400000: one byte at 0x3FFFFF fits, two do not, and an empty range is refused
// even at offset 0. In the row with offset 16 the size is 2^64 - 9, so offset plus size wraps
// round to 7; a bounds check on that plain sum would let it through.
TEST(BridgeInterface, VramMappingsStayInsideGsMemory) {
  VANTOR_CONTEXT(ctx, nullptr);
  struct Case {
    uint64_t offset, size;
    bool mapped;
  } cases[] = {{0x3FFFFF, 1, true},  {0x3FFFFF, 2, false},          {0, 0, false},       {0, 0x400000, true},
               {0x400000, 1, false}, {16, ~uint64_t(0) - 8, false}, {0x400001, 0, false}};
  uint64_t maps = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(pgs_map_vram_read(ctx.get(), c.offset, c.size) != nullptr, c.mapped) << c.offset << "+" << c.size;
    EXPECT_EQ(pgs_map_vram_write(ctx.get(), c.offset, c.size) != nullptr, c.mapped) << c.offset << "+" << c.size;
    // A row that maps counts twice, once for reading and once for writing; refused requests must
    // leave the counter alone. Two rows map, so the total is 4.
    maps += c.mapped ? 2 : 0;
  }
  PgsStats stats{};
  pgs_get_stats(ctx.get(), &stats);
  EXPECT_EQ(stats.vramMaps, maps);
}

TEST(BridgeInterface, RegisterWritesBeyond127AreIgnored) {
  VANTOR_CONTEXT(ctx, nullptr);
  GifBuilder sprite;
  // XYZ2 coordinates are in sixteenths of a pixel, so the sprite covers 4 x 4 pixels at the
  // origin.
  sprite.tag(1, 0, {0xE, 0xE, 0xE, 0xE}, true)
      .ad(0x00, 6)              // PRIM: sprite
      .ad(0x01, 0xFF3366CCull)  // RGBAQ
      .ad(0x05, xyz2(0, 0, 0))  // XYZ2
      .ad(0x05, xyz2(16 * 4, 16 * 4, 0));
  pgs_write_register(ctx.get(), 0x4E, uint64_t(1) << 32);                      // ZBUF_1: no depth writes
  pgs_write_register(ctx.get(), 0x47, uint64_t(1) << 16 | uint64_t(1) << 17);  // TEST_1: depth always passes
  // 0x14C would be FRAME_1 (page 100) if its low byte were taken.
  pgs_write_register(ctx.get(), 0x100 + 0x4C, uint64_t(100) | uint64_t(10) << 16);
  pgs_write_register(ctx.get(), uint32_t(-1), 0);
  pgs_gif_transfer(ctx.get(), 3, sprite.bytes.data(), sprite.bytes.size());
  const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES));
  // GS memory is not laid out in rows, so a software backend placed over the mapping finds the
  // pixel. Initialize takes a non-const pointer, hence the cast; only reads follow.
  GSCpuBackend view;
  view.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
  // Pixel (1, 1) lies inside the sprite. Had the 0x14C write reached FRAME_1, the colour would be
  // at page 100, which is block 100 * 32 = 3200, and this read would not find it.
  EXPECT_EQ(view.ReadVram(0, 0, 10, 1, 1), 0xFF3366CCu);
  EXPECT_EQ(view.ReadVram(0, 100 * 32, 10, 1, 1), 0u);
}

// Each bad record differs from the good one in what its label names, and PMODE = 1 enables circuit
// 1 alone. The good record is accepted last with the same registers, which shows that the refusals
// came from the records.
TEST(BridgeInterface, ComposedStepsRejectBadRecords) {
  VANTOR_CONTEXT(ctx, nullptr);
  PgsPrivRegs regs{};
  regs.PMODE = 1;
  regs.DISPFB1 = dispfb(0, 10, 0);
  regs.DISPLAY1 = display(640, 448);
  PgsComposeInfo good{36, 1, 0, 640, 448, 640, 0, 448, 0};
  struct Case {
    const char* what;
    PgsComposeInfo info;
  } cases[] = {
      {"circuit 2 not enabled", {36, 2, 0, 640, 448, 640, 640, 448, 448}},
      {"no circuit", {36, 0, 0, 640, 448, 640, 0, 448, 0}},
      {"width 2049", {36, 1, 0, 2049, 448, 640, 0, 448, 0}},
      {"height 0", {36, 1, 0, 640, 0, 640, 0, 448, 0}},
      {"short record", {35, 1, 0, 640, 448, 640, 0, 448, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(pgs_vsync_composed(ctx.get(), &regs, 0, 0x11, &c.info), 0) << c.what;
  EXPECT_EQ(pgs_vsync_composed(ctx.get(), &regs, 0, 0x11, nullptr), 0);
  EXPECT_EQ(pgs_vsync_composed(ctx.get(), nullptr, 0, 0x11, &good), 0);
  PgsStats stats{};
  pgs_get_stats(ctx.get(), &stats);
  // Refused steps must not count as vsyncs; the counter moves to 1 only with the accepted one.
  EXPECT_EQ(stats.vsyncs, 0u);
  EXPECT_EQ(pgs_vsync_composed(ctx.get(), &regs, 0, 0x11, &good), 1);
  pgs_get_stats(ctx.get(), &stats);
  EXPECT_EQ(stats.vsyncs, 1u);
}

TEST(BridgeInterface, NewContextHasNoFrame) {
  VANTOR_CONTEXT(ctx, nullptr);
  PgsFrame frame;
  // The pattern shows that a failed call leaves the caller's frame untouched: width still reads
  // 0x5A5A5A5A afterwards.
  std::memset(&frame, 0x5A, sizeof frame);
  EXPECT_EQ(pgs_get_frame(ctx.get(), 0, &frame), 0);
  EXPECT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 0);
  EXPECT_EQ(frame.width, 0x5A5A5A5Au);
  EXPECT_EQ(pgs_get_frame(ctx.get(), 0, nullptr), 0);
}

}  // namespace
