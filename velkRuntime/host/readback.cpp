/*
 * Copies a rectangle of a draw target into an RGBA image whose first row is the top one, whatever
 * the target's row order. The area is clipped first, so the image can be smaller than requested,
 * and is empty when nothing overlaps.
 */
#include "host/host.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace velk::host {

Image readPixels(const DrawTarget& target, PixelRect area) {
  // Clip to the target.
  const int x0 = std::max(area.x, 0);
  const int y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.width, target.width);
  const int y1 = std::min(area.y + area.height, target.height);
  Image image;
  if (x1 <= x0 || y1 <= y0) return image;
  image.width = x1 - x0;
  image.height = y1 - y0;
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
  image.rgba.resize(rowBytes * static_cast<std::size_t>(image.height));

  // GL rows count from the bottom of the framebuffer's memory; our render
  // targets hold the top row there, the window the bottom row.
  const int glY = target.rows == RowOrder::TopDown ? y0 : target.height - y1;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  if (target.framebuffer == 0) {
    glReadBuffer(GL_BACK);
  } else {
    glReadBuffer(GL_COLOR_ATTACHMENT0);
  }
  // With a pack buffer bound, GL would take the pointer as an offset into that buffer. The pack
  // settings below ensure rows arrive without gaps.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(x0, glY, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
               image.rgba.data());

  if (target.rows == RowOrder::BottomUp) {
    std::vector<std::uint8_t> row(rowBytes);
    // Swaps rows from the outside in; with 5 rows it exchanges 0 with 4 and 1 with 3, and row 2
    // stays.
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
      std::uint8_t* a = image.rgba.data() + static_cast<std::size_t>(top) * rowBytes;
      std::uint8_t* b = image.rgba.data() + static_cast<std::size_t>(bottom) * rowBytes;
      std::memcpy(row.data(), a, rowBytes);
      std::memcpy(a, b, rowBytes);
      std::memcpy(b, row.data(), rowBytes);
    }
  }
  return image;
}

Image readPixels(const DrawTarget& target) {
  return readPixels(target, {0, 0, target.width, target.height});
}

}  // namespace velk::host
