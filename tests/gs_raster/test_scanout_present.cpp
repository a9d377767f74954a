// The software backend behind the GS device: the scanned-out picture reaches
// copyPresentedFrame.

#include <gtest/gtest.h>

#include <memory>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/gs_registers.h"
#include "gs_test_util.h"

namespace {

TEST(GsScanOutPresent, PictureReachesCopyPresentedFrame) {
  GsTestVram vram;
  uint64_t privileged[kGsPrivSlotCount] = {};
  GS gs(std::make_unique<GSCpuBackend>());
  gs.initialize(vram.data(), kGsVramBytes, privileged);
  gs.rasterBackend()->WriteVram(0, 0, 10, 5, 6, 0x00405060);
  privileged[kGsPrivPmode] = 1;
  privileged[kGsPrivDispfb1] = 10ull << 9;
  privileged[kGsPrivDisplay1] = 3ull << 23 | 2559ull << 32 | 447ull << 44;
  gs.presentGsFrame();
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(gs.copyPresentedFrame(pixels, width, height));
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 448u);
  ASSERT_GE(pixels.size(), size_t(640) * 448 * 4);
  // Rows of 640 pixels: (5, 6) is R 0x60, G 0x50, B 0x40, opaque.
  const uint8_t* p = &pixels[(6 * 640 + 5) * 4];
  EXPECT_EQ(p[0], 0x60);
  EXPECT_EQ(p[1], 0x50);
  EXPECT_EQ(p[2], 0x40);
  EXPECT_EQ(p[3], 0xFF);
}

}  // namespace
