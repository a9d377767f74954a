// The block-coverage self-test: the block lists that keep band jobs apart
// (collectRectBlocks) against the addresses the swizzle tables give every
// pixel of 3,000 pseudo-random rectangles per memory layout.
#include <cstring>

#include "gs/raster/gs_band_renderer.h"
#include "gs/raster/gs_swizzle.h"

namespace {

struct Geometry {
  uint32_t pageWidth, pageHeight, unitsPerPage;
  bool halfWidth;  // PSMT8 and PSMT4: bw / 2 pages per row
};

// Unsigned overflow wraps modulo 2^32 by design. The low bits of such a generator repeat after
// short periods, which is why the callers shift the state right by 8 first.
uint32_t lcg(uint32_t s) { return s * 1664525u + 1013904223u; }

// Marks the blocks of each rectangle twice, pixel by pixel through the table and from
// collectRectBlocks, then counts the bits found on one side only. A missing block is one that a
// pixel uses but the list leaves out; an extra one is listed without being used. The three totals
// are added to, not reset.
void runCoverage(const Geometry& g, int32_t psm, int32_t bitsPerPixel, const uint16_t* table, uint32_t* rectangles,
                 uint64_t* missing, uint64_t* extra) {
  uint32_t touched[512], listed[512];
  GsBlockList list;
  // A fixed seed per format makes every run test the same rectangles, so a failure can be
  // repeated.
  uint32_t s = uint32_t(psm) + 12345;
  for (uint32_t k = 0; k < 3000; ++k) {
    s = lcg(s);
    const uint32_t bp = (s >> 8) & 0x3FFF;
    s = lcg(s);
    const uint32_t bw = ((s >> 8) & 15) + 1;
    s = lcg(s);
    const uint32_t x0 = (s >> 8) & 1023;
    s = lcg(s);
    const uint32_t y0 = (s >> 8) & 1023;
    // Every tenth rectangle may span up to 300 pixels a side, the others up to 70. The corners are
    // inclusive, so an offset of 0 still leaves one pixel.
    const uint32_t extent = k % 10 == 0 ? 300 : 70;
    s = lcg(s);
    const uint32_t x1 = x0 + (s >> 8) % extent;
    s = lcg(s);
    const uint32_t y1 = y0 + (s >> 8) % extent;

    std::memset(touched, 0, sizeof touched);
    std::memset(listed, 0, sizeof listed);
    // bw counts 64 pixels, half a page for the 128-pixel layouts. The division rounds down: bw 5
    // gives 2 pages, and bw 1 gives 0, so all page rows start at the same page.
    const uint32_t pagesPerRow = g.halfWidth ? bw / 2 : (bw & 0x3FF'FFFF);
    for (uint32_t y = y0; y <= y1; ++y)
      for (uint32_t x = x0; x <= x1; ++x) {
        const uint32_t entry = table[((bp % 32) * g.pageHeight + y % g.pageHeight) * g.pageWidth + x % g.pageWidth];
        const uint32_t page = bp / 32 + x / g.pageWidth + pagesPerRow * (y / g.pageHeight);
        const uint32_t unit = page * g.unitsPerPage + entry;
        // A block is 2,048 bits. With k32, bp 33, bw 2 and pixel (70, 40), the page is 1 + 1 + 2 =
        // 4, the unit 8192 + entry, and the block 128 + entry / 64.
        const uint64_t block = (uint64_t(unit) * uint64_t(bitsPerPixel)) >> 11;
        // One word per page, one bit per block. Addresses past the last page wrap: block 16390
        // lands in word 0, bit 6.
        touched[(block >> 5) % 512] |= 1u << (block % 32);
      }
    list.clear();
    collectRectBlocks(list, bp, bw, uint32_t(psm), int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1));
    for (const PageBlockMask& e : list) listed[e.page % 512] |= e.mask;
    for (uint32_t p = 0; p < 512; ++p) {
      *missing += uint64_t(__builtin_popcount(touched[p] & ~listed[p]));
      *extra += uint64_t(__builtin_popcount(listed[p] & ~touched[p]));
    }
    ++*rectangles;
  }
}

constexpr Geometry k32{64, 32, 2048, false};
constexpr Geometry k16{64, 64, 4096, false};
constexpr Geometry k8{128, 64, 8192, true};
constexpr Geometry k4{128, 128, 16384, true};

}  // namespace

#define GS_DEFINE_COVERAGE_TEST(name, geometry)                                                            \
  void name(int32_t psm, int32_t bitsPerPixel, const uint16_t* table, uint32_t* rectangles, uint64_t* missing, \
            uint64_t* extra) {                                                                              \
    runCoverage(geometry, psm, bitsPerPixel, table, rectangles, missing, extra);                            \
  }
GS_DEFINE_COVERAGE_TEST(testBlockCoverageCT32, k32)
GS_DEFINE_COVERAGE_TEST(testBlockCoverageZ32, k32)
GS_DEFINE_COVERAGE_TEST(testBlockCoverageCT16, k16)
GS_DEFINE_COVERAGE_TEST(testBlockCoverageCT16S, k16)
GS_DEFINE_COVERAGE_TEST(testBlockCoverageZ16, k16)
GS_DEFINE_COVERAGE_TEST(testBlockCoverageZ16S, k16)
GS_DEFINE_COVERAGE_TEST(testBlockCoverageT8, k8)
GS_DEFINE_COVERAGE_TEST(testBlockCoverageT4, k4)
#undef GS_DEFINE_COVERAGE_TEST

GsBlockCoverageResult runBlockCoverageSelfTest() {
  // The tables have to be filled before the tests below read them.
  buildSwizzleTables();
  const GsSwizzleTables& t = gsSwizzleTables;
  GsBlockCoverageResult r;
  testBlockCoverageCT32(0, 32, t.ct32, &r.rectangles, &r.missing, &r.extra);
  testBlockCoverageZ32(49, 32, t.z32, &r.rectangles, &r.missing, &r.extra);
  testBlockCoverageCT16(2, 16, t.ct16, &r.rectangles, &r.missing, &r.extra);
  testBlockCoverageCT16S(10, 16, t.ct16s, &r.rectangles, &r.missing, &r.extra);
  testBlockCoverageZ16(50, 16, t.z16, &r.rectangles, &r.missing, &r.extra);
  testBlockCoverageZ16S(58, 16, t.z16s, &r.rectangles, &r.missing, &r.extra);
  testBlockCoverageT8(19, 8, t.t8, &r.rectangles, &r.missing, &r.extra);
  testBlockCoverageT4(20, 4, t.t4, &r.rectangles, &r.missing, &r.extra);
  return r;
}
