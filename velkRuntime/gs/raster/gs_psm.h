#pragma once
// Pixel-storage formats: the per-PSM pixel read and write functions, the
// table pair that indexes them by PSM, and format properties.
//
// The thirteen supported PSMs:
//   0 PSMCT32, 1 PSMCT24, 2 PSMCT16, 10 PSMCT16S, 19 PSMT8, 20 PSMT4,
//   27 PSMT8H, 36 PSMT4HL, 44 PSMT4HH, 48 PSMZ32, 49 PSMZ24, 50 PSMZ16, 58 PSMZ16S.
// Every other value has no layout: reads give 0 and writes do nothing.
// 24-bit writes keep bits 24-31; PSMT8H/T4HL/T4HH change only their bits of
// byte 3; PSMT4 changes only its nibble.

#include <cstdint>

inline constexpr uint32_t kPsmCT32 = 0, kPsmCT24 = 1, kPsmCT16 = 2, kPsmCT16S = 10;
inline constexpr uint32_t kPsmT8 = 19, kPsmT4 = 20, kPsmT8H = 27, kPsmT4HL = 36, kPsmT4HH = 44;
inline constexpr uint32_t kPsmZ32 = 48, kPsmZ24 = 49, kPsmZ16 = 50, kPsmZ16S = 58;

using GsVramReadFn = uint32_t (*)(const uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x,
                                  uint32_t y);
using GsVramWriteFn = void (*)(uint8_t* vram, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                               uint32_t value);

// The backend's two 64-entry tables, indexed by PSM & 63.
struct PsmPixelTables {
  GsVramReadFn read[64];
  GsVramWriteFn write[64];
};

// Fills both tables: the thirteen supported PSMs get their own pair, every
// other entry vramReadNone / vramWriteNone.
void fillPsmPixelTables(PsmPixelTables& tables);

uint32_t vramReadCT32(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadCT24(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadCT16(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadCT16S(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadT8(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadT4(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadT8H(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadT4HL(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadT4HH(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadZ32(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadZ24(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadZ16(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadZ16S(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t vramReadNone(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);

void vramWriteCT32(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteCT24(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteCT16(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteCT16S(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteT8(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteT4(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteT8H(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteT4HL(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteT4HH(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteZ32(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteZ24(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteZ16(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteZ16S(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void vramWriteNone(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

struct GsPageCache;

// The same value as the read entry of psm & 63, chosen by a switch instead of
// the table. The cache argument is accepted and ignored.
uint32_t readPixelByPsm(GsPageCache* cache, const uint8_t* vram, uint32_t psm, uint32_t bp,
                        uint32_t bw, uint32_t x, uint32_t y);

// Bits of a texel: 16 for 2, 10, 50, 58; 8 for 19, 27; 4 for 20, 36, 44; else 32.
uint32_t psmTexelBits(uint32_t psm);
// Bits of a pixel in memory: 16 for 2, 10, 50, 58; 8 for 19; 4 for 20; else 32
// (PSMT8H, PSMT4HL and PSMT4HH live in 32-bit words).
uint32_t psmBitsPerPixel(uint32_t psm);
// One of the thirteen formats with a layout.
bool psmSupported(uint32_t psm);
