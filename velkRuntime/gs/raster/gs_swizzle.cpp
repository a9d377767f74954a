/*
 * Computes the eight swizzle tables and moves single pixels to and from GS local memory through
 * them. buildSwizzleTables fills the tables from block orders and column functions and has to run
 * first, because the readers and writers only receive a table pointer and cannot tell an unbuilt
 * table. A reader turns bp, bw, x and y into a wrapped address with the header's inline helpers,
 * then loads from vram or from the caller's one-page cache. Writers go straight to vram and leave
 * page caches alone, so a cache filled before a write keeps the old bytes until another page
 * replaces them.
 */
#include "gs/raster/gs_swizzle.h"

#include <cstring>
#include <mutex>

GsSwizzleTables gsSwizzleTables;

namespace {

// Block order of a page, rows of blocks top to bottom, each row left to right.
// 8 blocks across and 4 down for CT32, Z32 and T8; 4 across, 8 down otherwise.
constexpr uint8_t kBlockOrderCT32[4][8] = {{0, 1, 4, 5, 16, 17, 20, 21},
                                           {2, 3, 6, 7, 18, 19, 22, 23},
                                           {8, 9, 12, 13, 24, 25, 28, 29},
                                           {10, 11, 14, 15, 26, 27, 30, 31}};
// Each Z32 entry is the CT32 entry at the same place XOR 24, for example 5 becomes 29 and 21
// becomes 13. Z16 and Z16S relate to CT16 and CT16S in the same way, which gives a quick check
// after an edit.
constexpr uint8_t kBlockOrderZ32[4][8] = {{24, 25, 28, 29, 8, 9, 12, 13},
                                          {26, 27, 30, 31, 10, 11, 14, 15},
                                          {16, 17, 20, 21, 0, 1, 4, 5},
                                          {18, 19, 22, 23, 2, 3, 6, 7}};
constexpr uint8_t kBlockOrderCT16[8][4] = {{0, 2, 8, 10},    {1, 3, 9, 11},  {4, 6, 12, 14},
                                           {5, 7, 13, 15},   {16, 18, 24, 26}, {17, 19, 25, 27},
                                           {20, 22, 28, 30}, {21, 23, 29, 31}};
constexpr uint8_t kBlockOrderCT16S[8][4] = {{0, 2, 16, 18},  {1, 3, 17, 19},  {8, 10, 24, 26},
                                            {9, 11, 25, 27}, {4, 6, 20, 22},  {5, 7, 21, 23},
                                            {12, 14, 28, 30}, {13, 15, 29, 31}};
constexpr uint8_t kBlockOrderZ16[8][4] = {{24, 26, 16, 18}, {25, 27, 17, 19}, {28, 30, 20, 22},
                                          {29, 31, 21, 23}, {8, 10, 0, 2},    {9, 11, 1, 3},
                                          {12, 14, 4, 6},   {13, 15, 5, 7}};
constexpr uint8_t kBlockOrderZ16S[8][4] = {{24, 26, 8, 10}, {25, 27, 9, 11}, {16, 18, 0, 2},
                                           {17, 19, 1, 3},  {28, 30, 12, 14}, {29, 31, 13, 15},
                                           {20, 22, 4, 6},  {21, 23, 5, 7}};

// Unit offset of pixel (x, y) inside its 256-byte block.
uint32_t column32(uint32_t x, uint32_t y) {
  // Units are 32-bit words, taken in 2x2 groups: pixel (3, 1) gives 2 + 4 + 1 = 7. x and y must be
  // below 8, or the offset leaves the 64 words of the block.
  return (y >> 1) * 16 + (y & 1) * 2 + (x >> 1) * 4 + (x & 1);
}
uint32_t column16(uint32_t x, uint32_t y) {
  // Units are halfwords, with x up to 15 and y up to 7. Pixels eight columns apart share a word,
  // since x >> 3 is the lowest bit: (0, 0) gives 0, (8, 0) gives 1 and (1, 0) gives 2.
  return (y >> 1) * 32 + (y & 1) * 4 + ((x & 7) >> 1) * 8 + (x & 1) * 2 + (x >> 3);
}
uint32_t column8(uint32_t x, uint32_t y) {
  // r is 1 in rows 2 to 5 of every eight, where the columns are shifted by four: (4, 0) gives 32,
  // while (4, 2) wraps round and gives 1, and (0, 2) gives 33.
  uint32_t r = ((y >> 1) ^ (y >> 2)) & 1;
  return (y >> 2) * 64 + (((x + 4 * r) & 7) >> 1) * 16 + (x & 1) * 4 + ((x >> 3) & 1) * 2 +
         (y & 1) * 8 + ((y >> 1) & 1);
}
uint32_t column4(uint32_t x, uint32_t y) {
  // The row pattern is that of column8, but units are nibbles and x runs to 31, so four groups of
  // eight pixels interleave: (8, 0) gives 2 and (0, 2) gives 64 + 1 = 65.
  uint32_t r = ((y >> 1) ^ (y >> 2)) & 1;
  return (y >> 2) * 128 + (((x + 4 * r) & 7) >> 1) * 32 + (x & 1) * 8 + ((x >> 3) & 3) * 2 +
         (y & 1) * 16 + ((y >> 1) & 1);
}

// Rows and Cols are deduced from the array, so pageH / blockH and pageW / blockW must match them,
// or the lookup misses blocks or reads outside order.
template <size_t Rows, size_t Cols>
void fillTable(uint16_t* table, const uint8_t (&order)[Rows][Cols], uint32_t pageW,
               uint32_t pageH, uint32_t blockW, uint32_t blockH, uint32_t unitsPerBlock,
               uint32_t (*column)(uint32_t, uint32_t)) {
  for (uint32_t s = 0; s < 32; ++s)
    for (uint32_t y = 0; y < pageH; ++y)
      for (uint32_t x = 0; x < pageW; ++x) {
        uint32_t block = order[y / blockH][x / blockW];
        // block + s is not reduced modulo 32, so an entry can carry on into the next page: in CT32
        // with s = 31, pixel (8, 0) is block 1 and gives 32 * 64 = 2048, the first word after the
        // page. The largest entry, 62 * 512 + 511 = 32255 in T4, still fits uint16_t.
        uint32_t entry = (block + s) * unitsPerBlock + column(x % blockW, y % blockH);
        table[(s * pageH + y) * pageW + x] = static_cast<uint16_t>(entry);
      }
}

std::once_flag g_swizzleOnce;

// Points at the unit at address inside the cache, loading its page first when
// the cache holds another one.
const uint8_t* cachedUnit(const uint8_t* vram, uint32_t address, GsPageCache* cache) {
  // Addresses arrive already reduced below 4 MiB, so page is never negative and cannot match the
  // empty tag of -1. The tag does not record which vram was read, so one cache must stay with one
  // memory image.
  int32_t page = static_cast<int32_t>(address & ~0x1FFFu);
  if (cache->tag != page) {
    std::memcpy(cache->bytes, vram + page, sizeof cache->bytes);
    cache->tag = page;
  }
  // Addresses are aligned to their unit, so even a 4-byte load from here ends inside the 8192
  // bytes.
  return cache->bytes + (address & 0x1FFFu);
}

uint32_t load32(const uint8_t* vram, uint32_t address, GsPageCache* cache) {
  if (cache) return vramLoad32(cachedUnit(vram, address, cache), 0);
  return vramLoad32(vram, address);
}
uint32_t load16(const uint8_t* vram, uint32_t address, GsPageCache* cache) {
  if (cache) return vramLoad16(cachedUnit(vram, address, cache), 0);
  return vramLoad16(vram, address);
}
uint32_t load8(const uint8_t* vram, uint32_t address, GsPageCache* cache) {
  if (cache) return *cachedUnit(vram, address, cache);
  return vram[address];
}

}  // namespace

void buildSwizzleTables() {
  std::call_once(g_swizzleOnce, [] {
    GsSwizzleTables& t = gsSwizzleTables;
    fillTable(t.ct32, kBlockOrderCT32, 64, 32, 8, 8, 64, column32);
    fillTable(t.z32, kBlockOrderZ32, 64, 32, 8, 8, 64, column32);
    fillTable(t.ct16, kBlockOrderCT16, 64, 64, 16, 8, 128, column16);
    fillTable(t.ct16s, kBlockOrderCT16S, 64, 64, 16, 8, 128, column16);
    fillTable(t.z16, kBlockOrderZ16, 64, 64, 16, 8, 128, column16);
    fillTable(t.z16s, kBlockOrderZ16S, 64, 64, 16, 8, 128, column16);
    // T8 pages are 8 blocks by 4 like CT32, and T4 pages 4 by 8 like CT16, so they share those
    // orders and differ in block size and column function.
    fillTable(t.t8, kBlockOrderCT32, 128, 64, 16, 16, 256, column8);
    fillTable(t.t4, kBlockOrderCT16, 128, 128, 32, 16, 512, column4);
  });
}

uint32_t readSwizzled32(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                        uint32_t x, uint32_t y, GsPageCache* cache) {
  return load32(vram, swizzleAddress32(table, bp, bw, x, y), cache);
}
uint32_t readSwizzled24(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                        uint32_t x, uint32_t y, GsPageCache* cache) {
  return readSwizzled32(table, vram, bp, bw, x, y, cache) & 0xFF'FFFFu;
}
uint32_t readSwizzled16(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                        uint32_t x, uint32_t y, GsPageCache* cache) {
  return load16(vram, swizzleAddress16(table, bp, bw, x, y), cache);
}
uint32_t readSwizzled8(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                       uint32_t x, uint32_t y, GsPageCache* cache) {
  return load8(vram, swizzleAddress8(table, bp, bw, x, y), cache);
}
uint32_t readSwizzled4(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                       uint32_t x, uint32_t y, GsPageCache* cache) {
  uint32_t nibble = swizzleNibble4(table, bp, bw, x, y);
  // An even index selects bits 0-3 and an odd one bits 4-7: nibble 5 is the high half of byte 2.
  return (load8(vram, nibble >> 1, cache) >> ((nibble & 1) * 4)) & 0xF;
}
uint32_t readSwizzled8H(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                        uint32_t x, uint32_t y, GsPageCache* cache) {
  return readSwizzled32(table, vram, bp, bw, x, y, cache) >> 24;
}
uint32_t readSwizzled4HL(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                         uint32_t x, uint32_t y, GsPageCache* cache) {
  return (readSwizzled32(table, vram, bp, bw, x, y, cache) >> 24) & 0xF;
}
uint32_t readSwizzled4HH(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                         uint32_t x, uint32_t y, GsPageCache* cache) {
  return readSwizzled32(table, vram, bp, bw, x, y, cache) >> 28;
}

void writeSwizzled32(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                     uint32_t y, uint32_t value) {
  vramStore32(vram, swizzleAddress32(table, bp, bw, x, y), value);
}
void writeSwizzled24(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                     uint32_t y, uint32_t value) {
  // Three single-byte stores leave byte 3 alone, where the 8H, 4HL and 4HH layouts keep their
  // pixels. The address is a multiple of 4, so a + 2 cannot pass the end of memory.
  uint32_t a = swizzleAddress32(table, bp, bw, x, y);
  vram[a] = uint8_t(value);
  vram[a + 1] = uint8_t(value >> 8);
  vram[a + 2] = uint8_t(value >> 16);
}
void writeSwizzled16(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                     uint32_t y, uint32_t value) {
  vramStore16(vram, swizzleAddress16(table, bp, bw, x, y), value);
}
void writeSwizzled8(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                    uint32_t y, uint32_t value) {
  vram[swizzleAddress8(table, bp, bw, x, y)] = uint8_t(value);
}
void writeSwizzled4(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                    uint32_t y, uint32_t value) {
  uint32_t nibble = swizzleNibble4(table, bp, bw, x, y);
  // Two pixels share this byte, so it is read, changed in one half and written back; threads
  // writing both halves at once could lose a pixel.
  uint8_t& byte = vram[nibble >> 1];
  if (nibble & 1)
    byte = uint8_t((byte & 0x0F) | ((value & 0xF) << 4));
  else
    byte = uint8_t((byte & 0xF0) | (value & 0xF));
}
void writeSwizzled8H(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                     uint32_t y, uint32_t value) {
  vram[swizzleAddress32(table, bp, bw, x, y) + 3] = uint8_t(value);
}
void writeSwizzled4HL(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                      uint32_t y, uint32_t value) {
  uint8_t& byte = vram[swizzleAddress32(table, bp, bw, x, y) + 3];
  byte = uint8_t((byte & 0xF0) | (value & 0xF));
}
void writeSwizzled4HH(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                      uint32_t y, uint32_t value) {
  uint8_t& byte = vram[swizzleAddress32(table, bp, bw, x, y) + 3];
  byte = uint8_t((byte & 0x0F) | ((value & 0xF) << 4));
}
