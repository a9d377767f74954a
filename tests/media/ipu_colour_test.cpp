// CSC and PACK: RAW8 macroblocks to RGB32 and dithered RGB16 against the
// colour rule and packing written out here, the alpha thresholds, PACK to
// RGB16 and to CLUT indices, and a conversion that waits for its input.

#include "ipu_fixture.h"
#include "ipu_support.h"
#include "media/ipu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace velk::media;
using ipu_support::Bytes;
using ipu_support::drain;
using ipu_support::feed;
using ipu_support::resetIpu;

constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

Bytes randomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// RAW8 macroblocks as a 16-pixel-wide picture for the fixture's colour rule.
Bytes expectedRgba(const Bytes& raw8, size_t macroblock) {
  const uint8_t* mb = raw8.data() + macroblock * kIpuRaw8Bytes;
  Bytes yuv(mb, mb + kIpuRaw8Bytes);
  return ipu_fixture::ipuColours(yuv, 16, 16);
}

uint16_t pack16(int r, int g, int b, int a, int pixel, bool dither) {
  const int d = dither ? kDither[(pixel / 16) % 4][(pixel % 16) % 4] : 0;
  const auto c = [&](int v) { return std::min(255, std::max(0, v + d)) >> 3; };
  return static_cast<uint16_t>(c(r) | (c(g) << 5) | (c(b) << 10) | (a ? 0x8000 : 0));
}

TEST(IpuCsc, Raw8MacroblocksToRgb32AndRgb16) {
  const Bytes raw8 = randomBytes(3 * kIpuRaw8Bytes, 7);
  for (const bool rgb16 : {false, true}) {
    for (const bool dither : {false, true}) {
      if (dither && !rgb16) continue;
      SCOPED_TRACE(testing::Message() << "rgb16 " << rgb16 << " dither " << dither);
      resetIpu();
      feed(raw8);
      ipuExecuteCommand(0x7000'0000u | (rgb16 ? 1u << 27 : 0) | (dither ? 1u << 26 : 0) | 3);
      const Bytes out = drain();
      ASSERT_EQ(out.size(), 3u * (rgb16 ? kIpuRgb16Bytes : kIpuRgb32Bytes));
      for (size_t mb = 0; mb < 3; ++mb) {
        const Bytes rgba = expectedRgba(raw8, mb);
        for (int p = 0; p < 256; ++p) {
          const uint8_t* e = &rgba[p * 4];
          if (rgb16) {
            uint16_t got;
            std::memcpy(&got, &out[mb * kIpuRgb16Bytes + p * 2], 2);
            ASSERT_EQ(got, pack16(e[0], e[1], e[2], 0x80, p, dither)) << mb << ":" << p;
          } else {
            ASSERT_EQ(0, std::memcmp(&out[mb * kIpuRgb32Bytes + p * 4], e, 4)) << mb << ":" << p;
          }
        }
      }
    }
  }
}

TEST(IpuCsc, AlphaFollowsTheThresholds) {
  // Y 16 (black), 60, 235 (white) with neutral chroma: R = G = B = 0, 51, 255.
  Bytes raw8(kIpuRaw8Bytes, 128);
  std::fill(raw8.begin(), raw8.begin() + 256, 60);
  raw8[0] = 16;
  raw8[1] = 235;
  struct Case {
    uint32_t th0, th1;
    uint8_t black, grey, white;
  };
  const Case cases[] = {
      {0, 0, 0x80, 0x80, 0x80},                                // after reset every pixel is opaque
      {1, 1, 0x00, 0x80, 0x80},                                // black below TE0
      {1, 52, 0x00, 0x40, 0x80},                               // grey below TE1 only
      {52, 52, 0x00, 0x00, 0x80}, {0, 256, 0x40, 0x40, 0x40},  // TE1 above white: half alpha everywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.th0 << "/" << c.th1);
    resetIpu();
    ipuExecuteCommand(0x9000'0000u | (c.th1 << 16) | c.th0);
    feed(raw8);
    ipuExecuteCommand(0x7000'0001u);
    const Bytes out = drain();
    ASSERT_EQ(out.size(), kIpuRgb32Bytes);
    EXPECT_EQ(out[3], c.black);
    EXPECT_EQ(out[7], c.white);
    EXPECT_EQ(out[11], c.grey);
  }
}

// Short of its input, CSC converts what there is and zeros past its end,
// all inside its write; data sent after it is not converted.
TEST(IpuCsc, ACommandShortOfInputEndsAtOnceOnZerosPastTheEnd) {
  const Bytes raw8 = randomBytes(2 * kIpuRaw8Bytes, 11);
  resetIpu();
  feed(Bytes(raw8.begin(), raw8.begin() + kIpuRaw8Bytes));  // one macroblock of two
  ipuExecuteCommand(0x7000'0002u);
  EXPECT_EQ(ipuReadCtrl() & kIpuBusy, 0u);
  const Bytes out = drain();
  ASSERT_EQ(out.size(), 2 * kIpuRgb32Bytes);
  const Bytes first = expectedRgba(raw8, 0);
  EXPECT_EQ(0, std::memcmp(out.data(), first.data(), kIpuRgb32Bytes));
  const Bytes zeros = expectedRgba(Bytes(kIpuRaw8Bytes, 0), 0);
  EXPECT_EQ(0, std::memcmp(out.data() + kIpuRgb32Bytes, zeros.data(), kIpuRgb32Bytes));
  feed(Bytes(raw8.begin() + kIpuRaw8Bytes, raw8.end()));
  EXPECT_EQ(ipuOutFifoBytes(), 0u);
}

TEST(IpuPack, Rgb32ToRgb16WithAndWithoutDither) {
  Bytes rgba = randomBytes(2 * kIpuRgb32Bytes, 5);
  for (size_t p = 0; p < 512; p += 7) rgba[p * 4 + 3] = 0;  // some transparent pixels
  for (const bool dither : {false, true}) {
    SCOPED_TRACE(dither);
    resetIpu();
    feed(rgba);
    ipuExecuteCommand(0x8800'0002u | (dither ? 1u << 26 : 0));
    const Bytes out = drain();
    ASSERT_EQ(out.size(), 2 * kIpuRgb16Bytes);
    for (int p = 0; p < 512; ++p) {
      const uint8_t* e = &rgba[p * 4];
      uint16_t got;
      std::memcpy(&got, &out[p * 2], 2);
      ASSERT_EQ(got, pack16(e[0], e[1], e[2], e[3], p % 256, dither)) << p;
    }
  }
}

TEST(IpuPack, Rgb32ToIndx4ByTheNearestClutEntry) {
  // A CLUT of 16 greys and primaries (RGB16 entries), loaded by SETVQ.
  uint16_t clut[16];
  for (int i = 0; i < 12; ++i) clut[i] = static_cast<uint16_t>((i * 2) | ((i * 2) << 5) | ((i * 2) << 10));
  clut[12] = 0x001F;  // red
  clut[13] = 0x03E0;  // green
  clut[14] = 0x7C00;  // blue
  clut[15] = 0x7FFF;  // white
  Bytes table(32);
  std::memcpy(table.data(), clut, 32);
  const Bytes rgba = randomBytes(kIpuRgb32Bytes, 9);
  for (const bool dither : {false, true}) {
    SCOPED_TRACE(dither);
    resetIpu();
    feed(table);
    ipuExecuteCommand(0x6000'0000u);
    feed(rgba);
    ipuExecuteCommand(0x8000'0001u | (dither ? 1u << 26 : 0));
    const Bytes out = drain();
    ASSERT_EQ(out.size(), kIpuIndx4Bytes);
    for (int p = 0; p < 256; ++p) {
      const int d = dither ? kDither[(p / 16) % 4][(p % 16) % 4] : 0;
      int c[3];
      for (int k = 0; k < 3; ++k) c[k] = std::min(255, std::max(0, rgba[p * 4 + k] + d)) >> 3;
      int best = 0, bestDistance = 1 << 30;
      for (int i = 0; i < 16; ++i) {
        const int e[3] = {clut[i] & 31, (clut[i] >> 5) & 31, (clut[i] >> 10) & 31};
        const int distance =
            (c[0] - e[0]) * (c[0] - e[0]) + (c[1] - e[1]) * (c[1] - e[1]) + (c[2] - e[2]) * (c[2] - e[2]);
        if (distance < bestDistance) {
          bestDistance = distance;
          best = i;
        }
      }
      ASSERT_EQ((out[p / 2] >> (4 * (p % 2))) & 0xF, best) << p;
    }
  }
}

}  // namespace
