#pragma once
// Texel conversion, TEXA, the CLUT buffer and the per-format texel fetch.
//
// 32-bit texels are taken as stored; 24-bit and 16-bit colour texels get their
// alpha from TEXA (TA0, AEM, TA1); PSMT8/T4/T8H/T4HL/T4HH texels index the
// CLUT. Depth formats read as textures never use TEXA.

#include <cstdint>

struct GsTex0;
struct GsTexClut;
struct GsTexSource;

// 5:5:5 expansion of a 16-bit value into R, G, B (low three bits zero, alpha 0).
inline uint32_t expand16ToRgb(uint32_t v) {
  return ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19);
}
inline bool isBlack16(uint32_t v) { return (v & 0x7FFF) == 0; }

// TEXA rules for a stored value of a non-palettised texture format (raw as the
// format's read function returns it). Palettised and unsupported formats give
// the value unchanged; the callers handle them.
uint32_t convertTexel(uint32_t tpsm, uint32_t raw, uint8_t ta0, uint8_t aem, uint8_t ta1);

// One palette entry of the CLUT buffer (512 halves) with TEXA applied. An
// unsupported CPSM gives 0xFFFF00FF.
uint32_t clutLookup(const uint16_t* clutBuffer, uint8_t ta0, uint8_t aem, uint8_t ta1,
                    uint32_t index, uint32_t cpsm, uint32_t csm, uint32_t csa, uint32_t tpsm);

// Loads the CLUT buffer from GS memory (vram may be null: entries read 0) by
// CPSM, CSM, CSA and TEXCLUT. An unsupported 32-bit CPSM (above 1, not 2 or
// 10) leaves the buffer unchanged.
void loadClutEntries(uint16_t* clutBuffer, const uint8_t* vram, const GsTex0& tex0,
                     const GsTexClut& texclut);

// The 16-half blocks of the CLUT buffer (bit n: halves 16n to 16n + 15)
// that loadClutEntries writes for tex0.
uint32_t clutLoadBlocks(const GsTex0& tex0);

// CBP0 and CBP1, the CBPs TEX0's CLD 2 to 5 remember, and whether a TEX0
// write loads the CLUT buffer (psm palettised): CLD 0 no; 1 yes; 2 and 3
// remember CBP in CBP0 / CBP1 and load; 4 and 5 load (and remember it) only
// when CBP differs from CBP0 / CBP1; 6 and 7 no.
struct GsClutLoadControl {
  uint32_t cbp0 = 0, cbp1 = 0;
  bool loads(const GsTex0& tex0);
};

// Key of an expanded CLUT: CPSM, CSM, CSA, 4-bit / 8-bit texture, TEXA.
uint64_t clutKey(uint32_t cpsm, uint32_t csm, uint32_t csa, uint32_t tpsm, uint8_t ta0,
                 uint8_t aem, uint8_t ta1);

// Fills 16 (4-bit textures) or 256 finished entries.
void expandClut(uint32_t* out, const uint16_t* clutBuffer, uint32_t cpsm, uint32_t csm,
                uint32_t csa, uint32_t tpsm, uint8_t ta0, uint8_t aem, uint8_t ta1);

inline bool psmIsPalettised(uint32_t psm) {
  return psm == 19 || psm == 20 || psm == 27 || psm == 36 || psm == 44;
}

// Texel fetch services: the swizzle-table slice of the texture's start block
// and the source (vram, clut, TEXA, psm).
struct GsTexelFetcher {
  const uint16_t* slice = nullptr;
  const GsTexSource* source = nullptr;
};

// page = absolute page number, row/column inside the page.
uint32_t fetchTexelCT32(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column);
uint32_t fetchTexelZ32(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column);
uint32_t fetchTexelCT16(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column);
uint32_t fetchTexelCT16S(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column);
uint32_t fetchTexelZ16(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column);
uint32_t fetchTexelZ16S(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column);
uint32_t fetchTexelT4(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column);
