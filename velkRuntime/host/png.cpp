// PNG through stb_image_write (Debian's libstb carries the implementation).
#include "host/host.h"

#include <stb_image_write.h>

namespace velk::host {
namespace {

// stb may deliver the file in several pieces, so each one is appended. `context` is the `out`
// vector that encodePng passes along.
void appendBytes(void* context, void* data, int size) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> encodePng(int width, int height, const std::uint8_t* rgba,
                                    int strideBytes) {
  std::vector<std::uint8_t> out;
  if (width <= 0 || height <= 0 || rgba == nullptr) return out;
  // Zero stands for tightly packed rows: a width of 100 gives 400 bytes. A stride of 399 for that
  // width would make rows overlap and yields an empty result.
  if (strideBytes == 0) strideBytes = width * 4;
  if (strideBytes < width * 4) return out;
  if (stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba, strideBytes) == 0) {
    out.clear();
  }
  return out;
}

std::vector<std::uint8_t> encodePng(const Image& image) {
  // The pixel buffer must match the size exactly, 16 bytes for 2x2; the product is formed in
  // size_t so large images do not overflow int.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return {};
  return encodePng(image.width, image.height, image.rgba.data());
}

}  // namespace velk::host
