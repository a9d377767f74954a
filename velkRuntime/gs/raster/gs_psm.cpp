/*
 * Ties each pixel format to one swizzle table and one access width, and offers the result in two
 * ways. The small readers and writers forward to the gs_swizzle.h helpers and share the global
 * gsSwizzleTables; they keep no state of their own. fillPsmPixelTables stores them in a pair of
 * tables for calls through a pointer, and must run on a PsmPixelTables before its entries are
 * called. readPixelByPsm reaches the same readers through a switch and needs no table. The three
 * property functions at the end work on the PSM number alone.
 */
#include "gs/raster/gs_psm.h"

#include "gs/raster/gs_swizzle.h"

#define GS_T gsSwizzleTables

uint32_t vramReadCT32(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled32(GS_T.ct32, v, bp, bw, x, y, nullptr);
}
// A 24-bit pixel sits in a full 32-bit word, so it is addressed with the CT32 table and differs
// only in the bits it returns.
uint32_t vramReadCT24(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled24(GS_T.ct32, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadCT16(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled16(GS_T.ct16, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadCT16S(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled16(GS_T.ct16s, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadT8(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled8(GS_T.t8, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadT4(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled4(GS_T.t4, v, bp, bw, x, y, nullptr);
}
// The index is held in the top byte of a 32-bit word, which is why this uses the CT32 table and
// not t8.
uint32_t vramReadT8H(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled8H(GS_T.ct32, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadT4HL(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled4HL(GS_T.ct32, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadT4HH(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled4HH(GS_T.ct32, v, bp, bw, x, y, nullptr);
}
// The depth readers use the same helpers as the colour readers but their own tables, so one x, y
// can land on a different word than in a colour format.
uint32_t vramReadZ32(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled32(GS_T.z32, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadZ24(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled24(GS_T.z32, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadZ16(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled16(GS_T.z16, v, bp, bw, x, y, nullptr);
}
uint32_t vramReadZ16S(const uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return readSwizzled16(GS_T.z16s, v, bp, bw, x, y, nullptr);
}
// A real function instead of a null entry lets callers go through the table without testing the
// pointer.
uint32_t vramReadNone(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

void vramWriteCT32(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled32(GS_T.ct32, v, bp, bw, x, y, c);
}
// Because bits 24-31 survive this write, a PSMT8H, PSMT4HL or PSMT4HH texture can share its words
// with a 24-bit image.
void vramWriteCT24(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled24(GS_T.ct32, v, bp, bw, x, y, c);
}
void vramWriteCT16(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled16(GS_T.ct16, v, bp, bw, x, y, c);
}
void vramWriteCT16S(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled16(GS_T.ct16s, v, bp, bw, x, y, c);
}
void vramWriteT8(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled8(GS_T.t8, v, bp, bw, x, y, c);
}
void vramWriteT4(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled4(GS_T.t4, v, bp, bw, x, y, c);
}
void vramWriteT8H(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled8H(GS_T.ct32, v, bp, bw, x, y, c);
}
void vramWriteT4HL(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled4HL(GS_T.ct32, v, bp, bw, x, y, c);
}
void vramWriteT4HH(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled4HH(GS_T.ct32, v, bp, bw, x, y, c);
}
void vramWriteZ32(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled32(GS_T.z32, v, bp, bw, x, y, c);
}
void vramWriteZ24(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled24(GS_T.z32, v, bp, bw, x, y, c);
}
void vramWriteZ16(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled16(GS_T.z16, v, bp, bw, x, y, c);
}
void vramWriteZ16S(uint8_t* v, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t c) {
  writeSwizzled16(GS_T.z16s, v, bp, bw, x, y, c);
}
void vramWriteNone(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

#undef GS_T

// The defaults must go in first: run after the loop over kEntries, they would wipe the supported
// formats.
void fillPsmPixelTables(PsmPixelTables& tables) {
  for (uint32_t i = 0; i < 64; ++i) {
    tables.read[i] = vramReadNone;
    tables.write[i] = vramWriteNone;
  }
  struct Entry {
    uint32_t psm;
    GsVramReadFn read;
    GsVramWriteFn write;
  };
  static constexpr Entry kEntries[] = {
      {kPsmCT32, vramReadCT32, vramWriteCT32},   {kPsmCT24, vramReadCT24, vramWriteCT24},
      {kPsmCT16, vramReadCT16, vramWriteCT16},   {kPsmCT16S, vramReadCT16S, vramWriteCT16S},
      {kPsmT8, vramReadT8, vramWriteT8},         {kPsmT4, vramReadT4, vramWriteT4},
      {kPsmT8H, vramReadT8H, vramWriteT8H},      {kPsmT4HL, vramReadT4HL, vramWriteT4HL},
      {kPsmT4HH, vramReadT4HH, vramWriteT4HH},   {kPsmZ32, vramReadZ32, vramWriteZ32},
      {kPsmZ24, vramReadZ24, vramWriteZ24},      {kPsmZ16, vramReadZ16, vramWriteZ16},
      {kPsmZ16S, vramReadZ16S, vramWriteZ16S},
  };
  // The PSM is used as an index without a mask, so each value in kEntries must stay below 64; the
  // largest is 58.
  for (const Entry& e : kEntries) {
    tables.read[e.psm] = e.read;
    tables.write[e.psm] = e.write;
  }
}

// Only the low six bits of psm count: 83 & 63 is 19 and reads as PSMT8.
uint32_t readPixelByPsm(GsPageCache*, const uint8_t* vram, uint32_t psm, uint32_t bp,
                        uint32_t bw, uint32_t x, uint32_t y) {
  switch (psm & 63) {
    case kPsmCT32: return vramReadCT32(vram, bp, bw, x, y);
    case kPsmCT24: return vramReadCT24(vram, bp, bw, x, y);
    case kPsmCT16: return vramReadCT16(vram, bp, bw, x, y);
    case kPsmCT16S: return vramReadCT16S(vram, bp, bw, x, y);
    case kPsmT8: return vramReadT8(vram, bp, bw, x, y);
    case kPsmT4: return vramReadT4(vram, bp, bw, x, y);
    case kPsmT8H: return vramReadT8H(vram, bp, bw, x, y);
    case kPsmT4HL: return vramReadT4HL(vram, bp, bw, x, y);
    case kPsmT4HH: return vramReadT4HH(vram, bp, bw, x, y);
    case kPsmZ32: return vramReadZ32(vram, bp, bw, x, y);
    case kPsmZ24: return vramReadZ24(vram, bp, bw, x, y);
    case kPsmZ16: return vramReadZ16(vram, bp, bw, x, y);
    case kPsmZ16S: return vramReadZ16S(vram, bp, bw, x, y);
    default: return 0;
  }
}

// Unlike readPixelByPsm this does not mask psm, so 66 gives 32 although 66 & 63 is 2. PSMCT24 and
// PSMZ24 also report 32, the size of their word.
uint32_t psmTexelBits(uint32_t psm) {
  switch (psm) {
    case 2: case 10: case 50: case 58: return 16;
    case 19: case 27: return 8;
    case 20: case 36: case 44: return 4;
    default: return 32;
  }
}

// Use this one for memory sizes: 64 pixels of PSMT8H take 256 bytes here, while psmTexelBits would
// suggest 64.
uint32_t psmBitsPerPixel(uint32_t psm) {
  switch (psm) {
    case 2: case 10: case 50: case 58: return 16;
    case 19: return 8;
    case 20: return 4;
    default: return 32;
  }
}

// Repeats the PSM list of kEntries and of the switch in readPixelByPsm; a new format has to be
// added to all three. An unmasked value such as 64 is unsupported.
bool psmSupported(uint32_t psm) {
  switch (psm) {
    case 0: case 1: case 2: case 10: case 19: case 20: case 27: case 36: case 44:
    case 48: case 49: case 50: case 58:
      return true;
    default:
      return false;
  }
}
