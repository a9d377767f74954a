/*
 * Each object owns one GL texture name: create() checks the size, makes the name and fills it, and
 * later calls replace its pixels or its sampling state. An id of 0 means the object owns nothing,
 * as after a move, and the updates and setters then do nothing. The work goes through the
 * GL_TEXTURE_2D binding of the active unit and leaves this texture bound there. Creating and
 * changing need a current GL context; only the deletes test for one.
 */
#include "host/host.h"
#include "gl_context.h"

#include <epoxy/gl.h>

#include <utility>

namespace velk::host {
namespace {

GLint glFilter(TextureFilter filter) {
  return filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
}

// Rows of RGBA8 are 4-byte multiples, so alignment 4 always holds; the row
// length is set per upload and put back to 0 for other GL users (ImGui).
void upload(unsigned id, PixelRect region, const void* rgba, int rowLength) {
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glTexSubImage2D(GL_TEXTURE_2D, 0, region.x, region.y, region.width, region.height, GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace

Texture::~Texture() {
  if (m_id != 0 && glContextCurrent()) glDeleteTextures(1, &m_id);
}

Texture::Texture(Texture&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)),
      m_width(std::exchange(other.m_width, 0)),
      m_height(std::exchange(other.m_height, 0)),
      m_filter(other.m_filter) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    // The texture held so far is deleted before its id is overwritten, or nothing could name it
    // again. The self test above matters here: assigning an object to itself would delete the very
    // id it then keeps.
    if (m_id != 0 && glContextCurrent()) glDeleteTextures(1, &m_id);
    m_id = std::exchange(other.m_id, 0);
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    m_filter = other.m_filter;
  }
  return *this;
}

std::optional<Texture> Texture::create(int width, int height, const void* rgba,
                                       TextureFilter filter, std::string& error) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
    error = "tamano de textura no valido: " + std::to_string(width) + "x" +
            std::to_string(height) + " (maximo " + std::to_string(maxSize) + ")";
    return std::nullopt;
  }
  // Errors left by earlier GL calls are drained first, so whatever takeGlErrors() returns after
  // the upload belongs to this texture.
  takeGlErrors();
  Texture texture;
  glGenTextures(1, &texture.m_id);
  texture.m_width = width;
  texture.m_height = height;
  texture.m_filter = filter;
  glBindTexture(GL_TEXTURE_2D, texture.m_id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Only level 0 is uploaded, so the level range ends there and no mipmaps are expected.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Without data GL leaves the contents undefined; a zeroed upload gives the
  // promised transparent black.
  std::vector<std::uint8_t> zeros;
  if (rgba == nullptr) {
    // The casts come before the multiplication: 32768x32768 at 4 bytes a pixel is 4294967296
    // bytes, more than an int holds.
    zeros.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    rgba = zeros.data();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  const std::string glError = takeGlErrors();
  if (!glError.empty()) {
    error = "no se pudo crear la textura de " + std::to_string(width) + "x" +
            std::to_string(height) + ": " + glError;
    return std::nullopt;
  }
  return texture;
}

bool Texture::update(const void* rgba) {
  return updateRegion({0, 0, m_width, m_height}, rgba, 0);
}

bool Texture::updateRegion(PixelRect region, const void* rgba, int rowLength) {
  // rowLength counts pixels, not bytes: a 16 wide region cut from a 64 wide image passes 64, and 0
  // means the rows are packed. A region that sticks out is refused whole, not clipped: in a 100
  // wide texture, x = 90 with width 10 passes and width 11 does not.
  if (m_id == 0 || rgba == nullptr || region.width <= 0 || region.height <= 0 ||
      region.x < 0 || region.y < 0 || region.x + region.width > m_width ||
      region.y + region.height > m_height ||
      (rowLength != 0 && rowLength < region.width)) {
    return false;
  }
  upload(m_id, region, rgba, rowLength);
  return true;
}

void Texture::setFilter(TextureFilter filter) {
  if (m_id == 0) return;
  glBindTexture(GL_TEXTURE_2D, m_id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter(filter));
  m_filter = filter;
}

void Texture::setWrap(TextureWrap wrap) {
  if (m_id == 0) return;
  const GLint mode = wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glBindTexture(GL_TEXTURE_2D, m_id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

}  // namespace velk::host
