// PNG through stb_image_write (Debian's libstb carries the implementation).
#include "host/host.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace velk::host {
namespace {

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
  if (strideBytes == 0) strideBytes = width * 4;
  if (strideBytes < width * 4) return out;
  if (stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba, strideBytes) == 0) {
    out.clear();
  }
  return out;
}

bool writePng(const std::filesystem::path& path, int width, int height,
              const std::uint8_t* rgba, int strideBytes, std::string& error) {
  const std::vector<std::uint8_t> png = encodePng(width, height, rgba, strideBytes);
  if (png.empty()) {
    error = "no se pudo codificar la imagen PNG de " + std::to_string(width) + "x" +
            std::to_string(height);
    return false;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    error = "no se pudo abrir " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  file.close();
  if (!file) {
    error = "no se pudo escribir " + path.string();
    return false;
  }
  return true;
}

bool writePng(const std::filesystem::path& path, const Image& image, std::string& error) {
  if (image.rgba.size() !=
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    error = "la imagen no tiene width * height * 4 bytes";
    return false;
  }
  return writePng(path, image.width, image.height, image.rgba.data(), 0, error);
}

}  // namespace velk::host
