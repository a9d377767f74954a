#pragma once
// GS local memory layout: the eight swizzle tables and the table-driven pixel
// readers and writers.
//
// GS memory is 4 MiB: 512 pages of 8 KiB, each page 32 blocks of 256 bytes.
// A format arranges its pixels in pages (64x32 for 32-bit formats, 64x64 for
// 16-bit, 128x64 for PSMT8, 128x128 for PSMT4), blocks inside a page in the
// format's block order, and pixels inside a block in its column order. Each
// table holds, for start block s (bp & 31), row y and column x of a page, the
// unit offset of that pixel counted from the first unit of page bp >> 5; the
// entry may run past that page into the following ones. Every byte address is
// reduced modulo 4 MiB, so buffers wrap around the end of local memory.

#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr uint32_t kGsVramMask = 0x3F'FFFF;

// Entry counts of the eight tables: 32 start blocks x rows x columns.
inline constexpr uint32_t kGsSwizzle32Entries = 32 * 32 * 64;
inline constexpr uint32_t kGsSwizzle16Entries = 32 * 64 * 64;
inline constexpr uint32_t kGsSwizzle8Entries = 32 * 64 * 128;
inline constexpr uint32_t kGsSwizzle4Entries = 32 * 128 * 128;

struct GsSwizzleTables {
  uint16_t ct32[kGsSwizzle32Entries];
  uint16_t z32[kGsSwizzle32Entries];
  uint16_t ct16[kGsSwizzle16Entries];
  uint16_t ct16s[kGsSwizzle16Entries];
  uint16_t z16[kGsSwizzle16Entries];
  uint16_t z16s[kGsSwizzle16Entries];
  uint16_t t8[kGsSwizzle8Entries];
  uint16_t t4[kGsSwizzle4Entries];
};

// The process-wide tables. Zero until buildSwizzleTables has run; read-only
// afterwards, so any thread may read them without a lock.
extern GsSwizzleTables gsSwizzleTables;

// Fills all eight tables once per process (a second caller waits for the first
// build to finish). Must run before any reader below.
void buildSwizzleTables();

// Optional read cache of one 8 KiB page; tag is the page-aligned byte address
// of the page held, -1 when empty.
struct GsPageCache {
  uint8_t bytes[8192];
  int32_t tag = -1;
};

// Table-driven readers: table is the start of a whole table (all 32 start
// blocks). cache may be null.
uint32_t readSwizzled32(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                        uint32_t x, uint32_t y, GsPageCache* cache);
uint32_t readSwizzled24(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                        uint32_t x, uint32_t y, GsPageCache* cache);
uint32_t readSwizzled16(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                        uint32_t x, uint32_t y, GsPageCache* cache);
uint32_t readSwizzled8(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                       uint32_t x, uint32_t y, GsPageCache* cache);
uint32_t readSwizzled4(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                       uint32_t x, uint32_t y, GsPageCache* cache);
// Byte 3 of a CT32-table word: PSMT8H (bits 24-31), PSMT4HL (24-27), PSMT4HH (28-31).
uint32_t readSwizzled8H(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                        uint32_t x, uint32_t y, GsPageCache* cache);
uint32_t readSwizzled4HL(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                         uint32_t x, uint32_t y, GsPageCache* cache);
uint32_t readSwizzled4HH(const uint16_t* table, const uint8_t* vram, uint32_t bp, uint32_t bw,
                         uint32_t x, uint32_t y, GsPageCache* cache);

void writeSwizzled32(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                     uint32_t y, uint32_t value);
void writeSwizzled24(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                     uint32_t y, uint32_t value);
void writeSwizzled16(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                     uint32_t y, uint32_t value);
void writeSwizzled8(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                    uint32_t y, uint32_t value);
void writeSwizzled4(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                    uint32_t y, uint32_t value);
void writeSwizzled8H(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                     uint32_t y, uint32_t value);
void writeSwizzled4HL(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                      uint32_t y, uint32_t value);
void writeSwizzled4HH(const uint16_t* table, uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                      uint32_t y, uint32_t value);

// Byte addresses (already reduced modulo 4 MiB and aligned to the unit). For
// the nibble layout the result is the nibble index modulo 8 Mi nibbles; the
// byte is index >> 1 and the nibble is the high one when index & 1.
inline uint32_t swizzleAddress32(const uint16_t* table, uint32_t bp, uint32_t bw, uint32_t x,
                                 uint32_t y) {
  uint32_t page = (bp >> 5) + (y >> 5) * bw + (x >> 6);
  uint32_t unit = page * 2048u + table[(bp & 31) * 2048 + (y & 31) * 64 + (x & 63)];
  return (unit * 4u) & 0x3F'FFFCu;
}
inline uint32_t swizzleAddress16(const uint16_t* table, uint32_t bp, uint32_t bw, uint32_t x,
                                 uint32_t y) {
  uint32_t page = (bp >> 5) + (y >> 6) * bw + (x >> 6);
  uint32_t unit = page * 4096u + table[(bp & 31) * 4096 + (y & 63) * 64 + (x & 63)];
  return (unit * 2u) & 0x3F'FFFEu;
}
inline uint32_t swizzleAddress8(const uint16_t* table, uint32_t bp, uint32_t bw, uint32_t x,
                                uint32_t y) {
  uint32_t page = (bp >> 5) + (y >> 6) * (bw >> 1) + (x >> 7);
  uint32_t unit = page * 8192u + table[(bp & 31) * 8192 + (y & 63) * 128 + (x & 127)];
  return unit & kGsVramMask;
}
inline uint32_t swizzleNibble4(const uint16_t* table, uint32_t bp, uint32_t bw, uint32_t x,
                               uint32_t y) {
  uint32_t page = (bp >> 5) + (y >> 7) * (bw >> 1) + (x >> 7);
  uint32_t unit = page * 16384u + table[(bp & 31) * 16384 + (y & 127) * 128 + (x & 127)];
  return unit & 0x7F'FFFFu;
}

// Little-endian loads and stores of GS memory (the host is little-endian, so
// these are plain unaligned accesses).
static_assert(std::endian::native == std::endian::little, "GS memory is accessed as host words");
inline uint32_t vramLoad32(const uint8_t* vram, uint32_t address) {
  uint32_t v;
  std::memcpy(&v, vram + address, 4);
  return v;
}
inline uint32_t vramLoad16(const uint8_t* vram, uint32_t address) {
  uint16_t v;
  std::memcpy(&v, vram + address, 2);
  return v;
}
inline void vramStore32(uint8_t* vram, uint32_t address, uint32_t value) { std::memcpy(vram + address, &value, 4); }
inline void vramStore16(uint8_t* vram, uint32_t address, uint32_t value) {
  const uint16_t v = uint16_t(value);
  std::memcpy(vram + address, &v, 2);
}
