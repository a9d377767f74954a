// PNG encoding checked against an independent decoder (stb_image) and the
// file format's own signature and header.
#include "host/host.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace velk::host {
namespace {

std::uint32_t bigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::vector<std::uint8_t> gradient(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 13);
      p[1] = static_cast<std::uint8_t>(y * 29);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = static_cast<std::uint8_t>(255 - x - y);
    }
  }
  return rgba;
}

TEST(Png, SignatureAndHeaderDescribeTheImage) {
  const std::vector<std::uint8_t> rgba = gradient(7, 3);
  const std::vector<std::uint8_t> png = encodePng(7, 3, rgba.data());
  ASSERT_GE(png.size(), 33u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
  EXPECT_EQ(bigEndian(&png[8]), 13u);  // IHDR length
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(bigEndian(&png[16]), 7u);
  EXPECT_EQ(bigEndian(&png[20]), 3u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type RGBA
}

TEST(Png, DecodesToTheSamePixelsWithAndWithoutStride) {
  const int width = 19, height = 11;
  const std::vector<std::uint8_t> rgba = gradient(width, height);
  // The same picture inside a wider buffer (row stride 32 pixels).
  const int stride = 32 * 4;
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(stride) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    std::copy_n(&rgba[static_cast<std::size_t>(y) * width * 4], width * 4, &padded[y * stride]);
  }
  using Layout = std::pair<const std::uint8_t*, int>;
  for (const auto& [data, rowBytes] : {Layout{rgba.data(), 0}, Layout{padded.data(), stride}}) {
    const std::vector<std::uint8_t> png = encodePng(width, height, data, rowBytes);
    ASSERT_FALSE(png.empty());
    int w = 0, h = 0, channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h,
                                             &channels, 4);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + w * h * 4), rgba);
    stbi_image_free(decoded);
  }
}

// An image encodes as its pixels do; one whose bytes are not width * height
// * 4 is refused rather than read past its end. (The file is written by the
// caller: core/atomic_file.h.)
TEST(Png, AnImageEncodesAsItsPixelsAndAWrongSizeIsRefused) {
  Image image;
  image.width = 4;
  image.height = 2;
  image.rgba = gradient(4, 2);
  EXPECT_EQ(encodePng(image), encodePng(4, 2, image.rgba.data()));
  EXPECT_FALSE(encodePng(image).empty());
  Image wrong = image;
  wrong.rgba.pop_back();
  EXPECT_TRUE(encodePng(wrong).empty());
  wrong = image;
  wrong.height = 3;
  EXPECT_TRUE(encodePng(wrong).empty());
  EXPECT_TRUE(encodePng(Image{}).empty());
  EXPECT_TRUE(encodePng(0, 2, image.rgba.data()).empty());
  EXPECT_TRUE(encodePng(4, 2, nullptr).empty());
  EXPECT_TRUE(encodePng(4, 2, image.rgba.data(), 8).empty());  // stride shorter than a row
}

}  // namespace
}  // namespace velk::host
