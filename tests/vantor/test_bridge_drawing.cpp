// The bridge draws with our own GS: the same GIF packets give the same GS
// memory and the same scanned picture as the software GS, however the
// packets are cut into transfers; local-to-host data comes out of the FIFO.
#include "bridge_fixture.h"

namespace {

constexpr uint8_t kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex0 = 0x06, kPrmodecont = 0x1A,
                  kAlpha = 0x42, kTest = 0x47, kFrame = 0x4C, kZbuf = 0x4E, kBitbltbuf = 0x50, kTrxpos = 0x51,
                  kTrxreg = 0x52, kTrxdir = 0x53, kTexflush = 0x3F;

uint64_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | uint64_t(a) << 24; }

// A 16 x 16 CT32 texture at block 0x2000 (page 256).
std::vector<uint32_t> texture() {
  std::vector<uint32_t> texels(256);
  for (uint32_t i = 0; i < 256; ++i) texels[i] = uint32_t(rgba(i, 255 - i, (i * 7) & 255, 0x80));
  return texels;
}

void upload(GifBuilder& b, const std::vector<uint32_t>& texels) {
  b.tag(4, 0, {0xE})
      .ad(kBitbltbuf, uint64_t(0x2000) << 32 | uint64_t(1) << 48)
      .ad(kTrxpos, 0)
      .ad(kTrxreg, 16 | uint64_t(16) << 32)
      .ad(kTrxdir, 0);
  b.tag(64, 2, {});
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(texels.data());
  b.bytes.insert(b.bytes.end(), bytes, bytes + texels.size() * 4);
}

// Depth-tested gouraud triangles, a blended sprite and a textured sprite over
// a cleared 640 x 448 frame at page 0, depth at page 150.
std::vector<uint8_t> scene() {
  GifBuilder b;
  b.tag(6, 0, {0xE})
      .ad(kFrame, uint64_t(10) << 16)
      .ad(kZbuf, 150)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(2) << 17)  // ZTE, GEQUAL
      .ad(kPrmodecont, 1)
      .ad(kAlpha, 0x44)  // (Cs - Cd) x As + Cd
      .ad(kTexflush, 0);
  upload(b, texture());
  // Clear: a full-frame sprite at depth 0 (passes GEQUAL).
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE})
      .ad(kPrim, 6)
      .ad(kRgbaq, rgba(10, 20, 30, 0x80))
      .ad(kXyz2, xyz2(0, 0, 0))
      .ad(kXyz2, xyz2(640 * 16, 448 * 16, 0));
  // Two overlapping gouraud triangles, the second nearer.
  for (int t = 0; t < 2; ++t) {
    const uint32_t z = t ? 2000 : 1000, dx = t ? 90 : 0;
    b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE})
        .ad(kPrim, 3 | 1 << 3)
        .ad(kRgbaq, rgba(255, 0, 0, 0x80))
        .ad(kXyz2, xyz2((40 + dx) * 16 + 3, 30 * 16 + 9, z))
        .ad(kRgbaq, rgba(0, 255, 0, 0x80))
        .ad(kXyz2, xyz2((300 + dx) * 16 + 7, 60 * 16 + 1, z))
        .ad(kRgbaq, rgba(0, 0, 255, 0x80))
        .ad(kXyz2, xyz2((120 + dx) * 16 + 12, 400 * 16 + 5, z));
  }
  // A half-transparent sprite.
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE})
      .ad(kPrim, 6 | 1 << 6)
      .ad(kRgbaq, rgba(250, 250, 40, 0x40))
      .ad(kXyz2, xyz2(200 * 16, 100 * 16, 5000))
      .ad(kXyz2, xyz2(500 * 16, 300 * 16, 5000));
  // The texture, decal, magnified four times.
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE})
      .ad(kTex0,
          0x2000 | uint64_t(1) << 14 | uint64_t(4) << 26 | uint64_t(4) << 30 | uint64_t(1) << 34 | uint64_t(1) << 35)
      .ad(kPrim, 6 | 1 << 4 | 1 << 8)
      .ad(kUv, 0)
      .ad(kXyz2, xyz2(520 * 16, 320 * 16, 6000))
      .ad(kUv, 16 * 16 | uint64_t(16 * 16) << 16)
      .ad(kXyz2, xyz2(584 * 16, 384 * 16, 6000));
  return b.bytes;
}

TEST(BridgeDrawing, SameGsMemoryAsTheSoftwareGsHoweverPacketsAreCut) {
  const std::vector<uint8_t> packets = scene();
  SoftwareGs software;
  software.gs.processGIFPacket(packets.data(), uint32_t(packets.size()));
  // Whole, cut at every 48 bytes, and cut at odd quadword counts.
  for (uint64_t cut : {uint64_t(0), uint64_t(48), uint64_t(16 * 7)}) {
    VANTOR_CONTEXT(ctx, nullptr);
    if (cut == 0) {
      pgs_gif_transfer(ctx.get(), 3, packets.data(), packets.size());
    } else {
      for (uint64_t at = 0; at < packets.size(); at += cut)
        pgs_gif_transfer(ctx.get(), 3, packets.data() + at, std::min<uint64_t>(cut, packets.size() - at));
    }
    pgs_reset_gif_path(ctx.get(), 3);
    const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES));
    ASSERT_NE(vram, nullptr);
    EXPECT_EQ(std::memcmp(vram, software.vram.data(), PGS_VRAM_BYTES), 0) << "cut " << cut;
  }
}

TEST(BridgeDrawing, ScannedPictureEqualsTheSoftwareScanOut) {
  const std::vector<uint8_t> packets = scene();
  SoftwareGs software;
  software.gs.processGIFPacket(packets.data(), uint32_t(packets.size()));
  const PgsPrivRegs regs = displayedFrame();
  const GsDisplayFrame expected = softwareScanOut(software, regs);
  ASSERT_EQ(expected.width, 640u);
  ASSERT_EQ(expected.height, 448u);

  VANTOR_CONTEXT(ctx, nullptr);
  pgs_gif_transfer(ctx.get(), 3, packets.data(), packets.size());
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 1, PGS_SCAN_DEFAULT), 1);
  // Drawing goes on while the GPU scans out: the picture is the one of the step.
  GifBuilder later;
  later.tag(1, 0, {0xE, 0xE, 0xE, 0xE}, true)
      .ad(kPrim, 6)
      .ad(kRgbaq, rgba(1, 2, 3, 4))
      .ad(kXyz2, xyz2(0, 0, 0xFFFFFF))
      .ad(kXyz2, xyz2(640 * 16, 448 * 16, 0xFFFFFF));
  pgs_gif_transfer(ctx.get(), 3, later.bytes.data(), later.bytes.size());
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  ASSERT_EQ(frame.width, 640u);
  ASSERT_EQ(frame.height, 448u);
  EXPECT_EQ(frame.fieldFlag, 0u);
  EXPECT_EQ(differingRows(frame, expected), 0u) << "rows that differ from the software scan-out";
}

TEST(BridgeDrawing, LocalToHostDataComesOutOfTheFifo) {
  VANTOR_CONTEXT(ctx, nullptr);
  const std::vector<uint32_t> texels = texture();
  GifBuilder b;
  upload(b, texels);
  b.tag(4, 0, {0xE}, true)
      .ad(kBitbltbuf, 0x2000 | uint64_t(1) << 16)
      .ad(kTrxpos, 0)
      .ad(kTrxreg, 16 | uint64_t(16) << 32)
      .ad(kTrxdir, 1);
  pgs_gif_transfer(ctx.get(), 3, b.bytes.data(), b.bytes.size());
  std::vector<uint32_t> read(256 + 4, 0xDEADBEEF);
  pgs_read_transfer_fifo(ctx.get(), read.data(), 65);
  EXPECT_TRUE(std::equal(texels.begin(), texels.end(), read.begin()));
  EXPECT_EQ(read[256], 0u);  // past the transfer: zeros
  PgsStats stats{};
  pgs_get_stats(ctx.get(), &stats);
  EXPECT_EQ(stats.fifoBytes, 65u * 16);
}

}  // namespace
