/*
 * Gathers the bytes of one pixel at a time, or two 4-bit pixels from one byte, passes each value
 * to the write callback and moves the position on. Progress persists in the transfer state and the
 * carry, so an upload may arrive over several calls.
 */
#include "gs/raster/gs_transfer.h"

#include "gs/gs_raster_backend.h"

uint32_t transferHalfBytesPerPixel(uint32_t psm) {
  switch (psm) {
    case 0: case 48: return 8;
    case 1: case 49: return 6;
    case 2: case 10: case 50: case 58: return 4;
    case 19: case 27: return 2;
    case 20: case 36: case 44: return 1;
    default: return 0;
  }
}

namespace {

// Position follows from the pixel count: with rrw 4 and 6 pixels done, x is dsax + 2 and y is dsay
// + 1. Closing the transfer also ends the caller's loop.
void advance(const GsTransferSetup& r, GsTransferState& p, uint32_t pixels) {
  uint32_t done = p.pixelsDone + pixels;
  p.pixelsDone = done < p.totalPixels ? done : p.totalPixels;
  if (p.pixelsDone < p.totalPixels) {
    p.x = r.dsax + p.pixelsDone % r.rrw;
    p.y = r.dsay + p.pixelsDone / r.rrw;
  } else {
    p.xdir = kGsXdirNone;
    p.totalPixels = 0;
  }
}

void put(const GsTransferSetup& r, uint8_t* vram, GsVramWriteFn write,
         uint32_t x, uint32_t y, uint32_t value) {
  if (vram && write) write(vram, r.dbp, r.dbw ? r.dbw : 1, x, y, value);
}

}  // namespace

void writeTransferPixels(const GsTransferSetup& r, GsTransferState& p, const uint8_t* data,
                         uint32_t bytes, uint8_t* vram, GsVramWriteFn write,
                         GsTransferCarry* carry) {
  const uint32_t half = transferHalfBytesPerPixel(r.dpsm);
  // The width test must precede the divisions by rrw below.
  if (half == 0 || r.rrw == 0) return;
  uint32_t offset = 0;
  if (half == 1) {
    while (offset < bytes && p.xdir == kGsXdirHostToLocal) {
      uint32_t d = p.pixelsDone;
      uint8_t byte = data[offset++];
      put(r, vram, write, r.dsax + d % r.rrw, r.dsay + d / r.rrw, byte & 0xF);
      // With an odd total the last byte's high nibble is padding: of 5 pixels, the third byte
      // supplies only one.
      if (d + 1 < p.totalPixels)
        put(r, vram, write, r.dsax + (d + 1) % r.rrw, r.dsay + (d + 1) / r.rrw, byte >> 4);
      uint32_t left = p.totalPixels - d;
      advance(r, p, left < 2 ? left : 2);
    }
    return;
  }
  const uint32_t size = half / 2;
  while (p.xdir == kGsXdirHostToLocal) {
    uint8_t pixel[4] = {};
    uint32_t have = 0;
    if (carry && carry->count) {
      for (; have < carry->count; ++have) pixel[have] = carry->bytes[have];
    }
    while (have < size && offset < bytes) pixel[have++] = data[offset++];
    // Ten bytes of PSMCT24 give three pixels and carry one byte; an empty call keeps the carry
    // intact.
    if (have < size) {
      // Cut pixel: keep its bytes for the next call.
      if (carry) {
        for (uint32_t i = 0; i < have; ++i) carry->bytes[i] = pixel[i];
        carry->count = uint8_t(have);
      }
      return;
    }
    if (carry) carry->count = 0;
    uint32_t value = uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16 |
                     uint32_t(pixel[3]) << 24;
    put(r, vram, write, p.x, p.y, value);
    advance(r, p, 1);
    if (offset >= bytes) return;
  }
}
