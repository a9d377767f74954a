#pragma once
// Shared helpers of the GS software backend tests.

#include <cstdint>
#include <cstring>
#include <vector>

#include "gs/gs_raster_backend.h"

// ThreadSanitizer builds run the seeded tests with fewer cases: they are there
// to find races, and every case costs ten times as much.
#ifdef __SANITIZE_THREAD__
inline constexpr bool kGsUnderThreadSanitizer = true;
#else
inline constexpr bool kGsUnderThreadSanitizer = false;
#endif

struct GsTestVram {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kGsVramBytes, 0);
  uint8_t* data() { return bytes.data(); }
  uint32_t word(uint32_t address) const {
    uint32_t v;
    std::memcpy(&v, &bytes[address], 4);
    return v;
  }
};

// Deterministic generator for seeded random tests.
struct GsTestRandom {
  uint64_t state;
  explicit GsTestRandom(uint64_t seed) : state(seed * 0x9E37'79B9'7F4A'7C15ull + 1) {}
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state >> 16);
  }
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
  float unit() { return float(next() & 0xFFFFFF) / float(0x1000000); }
};

// A host-to-local PSMCT32 transfer of w x h pixels at (x, y) of the buffer
// at page `page`, `width` units of 64 pixels wide.
inline GsTransferSetup hostToLocal(uint32_t page, uint32_t width, uint16_t w, uint16_t h, uint16_t x = 0,
                                   uint16_t y = 0) {
  GsTransferSetup t;
  t.dbp = page * 32;
  t.dbw = uint8_t(width);
  t.dpsm = 0;
  t.dsax = x;
  t.dsay = y;
  t.rrw = w;
  t.rrh = h;
  t.xdir = kGsXdirHostToLocal;
  return t;
}
