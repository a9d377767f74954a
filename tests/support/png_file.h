#pragma once
// A PNG a test reads back (a capture, a dump) as 8-bit RGBA, empty when the
// file is missing or not a picture. The including test links stb_image.

#include <stb/stb_image.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vexra_test {

using Rgb = std::array<int, 3>;

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Rgb at(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

inline Png readPng(const std::filesystem::path& path) {
  Png png;
  int channels = 0;
  if (unsigned char* pixels = stbi_load(path.c_str(), &png.width, &png.height, &channels, 4)) {
    png.rgba.assign(pixels, pixels + size_t(png.width) * png.height * 4);
    stbi_image_free(pixels);
  }
  return png;
}

}  // namespace vexra_test
