/*
 * Turns raw GS pixels into RGBA8 texels and manages the palette (CLUT) that indexed formats go
 * through. GsClutLoadControl::loads decides whether a TEX0 value triggers a load, loadClutEntries
 * then copies the palette from vram into a buffer of 512 halfwords, and expandClut converts that
 * buffer into finished colours by way of clutLookup. The fetchTexel functions read one texel at a
 * page, row and column; the T4 one takes its colour from the finished palette, so that must be
 * filled beforehand. Alpha for 24-bit and 16-bit colours comes from the same two helpers on the
 * palette and direct paths.
 */
#include "gs/raster/gs_texel.h"

#include "gs/gs_raster_backend.h"
#include "gs/raster/gs_psm.h"
#include "gs/raster/gs_swizzle.h"
#include "gs/raster/gs_tex_source.h"

namespace {

uint32_t alpha24(uint32_t rgb, uint8_t ta0, uint8_t aem) {
  return (aem == 1 && rgb == 0) ? 0u : uint32_t(ta0);
}

// Bit 15 is tested first, so black with the bit set still gets ta1; aem clears alpha only for
// black with the bit clear.
uint32_t alpha16(uint32_t v, uint8_t ta0, uint8_t aem, uint8_t ta1) {
  if (v & 0x8000) return ta1;
  return (aem == 1 && isBlack16(v)) ? 0u : uint32_t(ta0);
}

bool isFourBit(uint32_t tpsm) { return tpsm == 20 || tpsm == 36 || tpsm == 44; }
// These palettes have one halfword per entry, so the buffer holds 512 of them; the others split
// each entry over two halves and hold 256.
bool isWideClut(uint32_t cpsm) { return cpsm == 2 || cpsm == 10; }

}  // namespace

uint32_t convertTexel(uint32_t tpsm, uint32_t raw, uint8_t ta0, uint8_t aem, uint8_t ta1) {
  switch (tpsm) {
    case 1: {
      uint32_t rgb = raw & 0xFF'FFFF;
      return rgb | alpha24(rgb, ta0, aem) << 24;
    }
    case 49:
      return raw & 0xFF'FFFF;
    case 2:
    case 10:
      return expand16ToRgb(raw) | alpha16(raw, ta0, aem, ta1) << 24;
    case 50:
    case 58:
      return expand16ToRgb(raw) | ((raw & 0x8000) ? 0x8000'0000u : 0u);
    default:
      return raw;
  }
}

uint32_t clutLookup(const uint16_t* buffer, uint8_t ta0, uint8_t aem, uint8_t ta1, uint32_t n,
                    uint32_t cpsm, uint32_t csm, uint32_t csa, uint32_t tpsm) {
  bool wide = isWideClut(cpsm);
  uint32_t f = (csa & (wide ? 31u : 15u)) * 16;
  uint32_t g = isFourBit(tpsm) ? (n & 15) : (n & 255);
  uint32_t index = (f + g) & (wide ? 511u : 255u);
  if (!wide && csm == 0 && (tpsm == 19 || tpsm == 27)) {
    // Here the row part saturates at 240 instead of wrapping: csa 8 and n = 0x95 give 128 + 144 =
    // 272, which becomes 240, and the index is 245.
    uint32_t f2 = f + (g & 0xF0);
    index = (f2 < 256 ? f2 : 240) | (n & 15);
  }
  switch (cpsm) {
    case 0:
      // The low halfwords fill slots 0-255 and the high ones 256-511, as loadClutEntries stores
      // them.
      return uint32_t(buffer[index]) | uint32_t(buffer[index + 256]) << 16;
    case 1: {
      uint32_t rgb = uint32_t(buffer[index]) | (uint32_t(buffer[index + 256]) & 0xFF) << 16;
      return rgb | alpha24(rgb, ta0, aem) << 24;
    }
    case 2:
    case 10: {
      uint32_t v = buffer[index];
      return expand16ToRgb(v) | alpha16(v, ta0, aem, ta1) << 24;
    }
    default:
      return 0xFFFF'00FFu;
  }
}

void loadClutEntries(uint16_t* buffer, const uint8_t* vram, const GsTex0& tex0,
                     const GsTexClut& texclut) {
  bool four = isFourBit(tex0.psm);
  bool wide = isWideClut(tex0.cpsm);
  if (!wide && tex0.cpsm > 1) return;
  uint32_t d = (uint32_t(tex0.csa) * 16) & (wide ? 496u : 240u);
  // CSM1 with a 32-bit CLUT for an 8-bit texture reloads only from the CSA
  // offset upwards; the entries below it keep what an earlier load left.
  bool keep = tex0.csm == 0 && tex0.cpsm <= 1 && !four;
  uint32_t count = four ? 16 : 256;
  for (uint32_t i = keep ? d : 0; i < count; ++i) {
    uint32_t x, y, width;
    if (tex0.csm == 1) {
      x = uint32_t(texclut.cou) * 16 + i;
      y = texclut.cov;
      width = texclut.cbw ? texclut.cbw : 1;
    } else {
      // CSM1 stores the palette as 16x16 pixels in 8x2 strips: bits 3 and 4
      // of the entry number are exchanged.
      uint32_t h = (i & ~0x18u) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
      // Entry 8 becomes h = 16, which is pixel (0, 1), and entry 16 becomes h = 8, which is pixel
      // (8, 0).
      x = h & 15;
      y = h >> 4;
      width = 1;
    }
    uint32_t value = vram ? readPixelByPsm(nullptr, vram, tex0.cpsm, tex0.cbp, width, x, y) : 0;
    // With a wide palette the slots wrap: csa 20 gives d = 320, so 256 entries fill slots 320-511
    // and then 0-63.
    uint32_t j = (keep ? i : i + d) & (wide ? 511u : 255u);
    buffer[j] = uint16_t(value);
    if (!wide) buffer[j + 256] = uint16_t(value >> 16);
  }
}

// Returns a mask with one bit per 16 halfwords that loadClutEntries would write, so both must
// change together. A 4-bit texture with csa 3 and a 32-bit palette covers slots 48-63 and 304-319,
// giving bits 3 and 19.
uint32_t clutLoadBlocks(const GsTex0& tex0) {
  // The same walk as loadClutEntries, a block of 16 entries at a time (CSA
  // steps 16 entries, so no block is written in part).
  const bool four = isFourBit(tex0.psm);
  const bool wide = isWideClut(tex0.cpsm);
  if (!wide && tex0.cpsm > 1) return 0;
  const uint32_t d = (uint32_t(tex0.csa) * 16) & (wide ? 496u : 240u);
  const bool keep = tex0.csm == 0 && tex0.cpsm <= 1 && !four;
  const uint32_t count = four ? 16 : 256;
  uint32_t blocks = 0;
  for (uint32_t i = keep ? d : 0; i < count; i += 16) {
    const uint32_t j = (keep ? i : i + d) & (wide ? 511u : 255u);
    blocks |= 1u << (j >> 4);
    if (!wide) blocks |= 1u << ((j + 256) >> 4);
  }
  return blocks;
}

// Modes 2 to 5 update the remembered addresses, so asking twice about the same TEX0 can give
// different answers: mode 4 loads on a new cbp, then reports false. Formats without a palette
// leave that state unchanged.
bool GsClutLoadControl::loads(const GsTex0& tex0) {
  if (!psmIsPalettised(tex0.psm)) return false;
  switch (tex0.cld) {
    case 1: return true;
    case 2: cbp0 = tex0.cbp; return true;
    case 3: cbp1 = tex0.cbp; return true;
    case 4:
      if (tex0.cbp == cbp0) return false;
      cbp0 = tex0.cbp;
      return true;
    case 5:
      if (tex0.cbp == cbp1) return false;
      cbp1 = tex0.cbp;
      return true;
    default: return false;
  }
}

// Packs the parameters clutLookup depends on, reducing tpsm to the two distinctions it makes. The
// buffer contents are not part of the key, so equal keys mean equal colours only while the buffer
// is unchanged.
uint64_t clutKey(uint32_t cpsm, uint32_t csm, uint32_t csa, uint32_t tpsm, uint8_t ta0,
                 uint8_t aem, uint8_t ta1) {
  uint64_t key = uint64_t(cpsm & 0xFF) | uint64_t(csm & 0xFF) << 8 | uint64_t(csa & 0xFF) << 16;
  if (isFourBit(tpsm)) key |= 1ull << 24;
  if (tpsm == 19 || tpsm == 27) key |= 1ull << 25;
  key |= uint64_t(ta0) << 32 | uint64_t(ta1) << 40 | uint64_t(aem) << 48;
  return key;
}

// For 4-bit formats only out[0] to out[15] are written.
void expandClut(uint32_t* out, const uint16_t* buffer, uint32_t cpsm, uint32_t csm, uint32_t csa,
                uint32_t tpsm, uint8_t ta0, uint8_t aem, uint8_t ta1) {
  uint32_t count = isFourBit(tpsm) ? 16 : 256;
  for (uint32_t i = 0; i < count; ++i)
    out[i] = clutLookup(buffer, ta0, aem, ta1, i, cpsm, csm, csa, tpsm);
}

namespace {

// slice is indexed without a start block, so it must already point at the part of the table for
// that block, and page must include the texture's base page.
uint32_t fetch32(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  uint32_t unit = page * 2048u + f.slice[row * 64 + column];
  return vramLoad32(f.source->vram, (unit * 4u) & 0x3F'FFFCu);
}
uint32_t fetch16(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  uint32_t unit = page * 4096u + f.slice[row * 64 + column];
  return vramLoad16(f.source->vram, (unit * 2u) & 0x3F'FFFEu);
}
uint32_t fetch32Texa(const GsTexelFetcher& f, uint32_t raw) {
  const GsTexSource& s = *f.source;
  if (s.psm != 1) return raw;
  uint32_t rgb = raw & 0xFF'FFFF;
  return rgb | alpha24(rgb, s.ta0, s.aem) << 24;
}
uint32_t fetch16Texa(const GsTexelFetcher& f, uint32_t raw) {
  const GsTexSource& s = *f.source;
  uint32_t alpha;
  if (s.psm == 2 || s.psm == 10)
    alpha = alpha16(raw, s.ta0, s.aem, s.ta1);
  else
    alpha = (raw & 0x8000) ? 0x80 : 0;
  return expand16ToRgb(raw) | alpha << 24;
}

}  // namespace

// The functions sharing a pixel size have the same body; the layout differs only through the slice
// in the fetcher.
uint32_t fetchTexelCT32(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  return fetch32Texa(f, fetch32(f, page, row, column));
}
uint32_t fetchTexelZ32(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  return fetch32Texa(f, fetch32(f, page, row, column));
}
uint32_t fetchTexelCT16(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  return fetch16Texa(f, fetch16(f, page, row, column));
}
uint32_t fetchTexelCT16S(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  return fetch16Texa(f, fetch16(f, page, row, column));
}
uint32_t fetchTexelZ16(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  return fetch16Texa(f, fetch16(f, page, row, column));
}
uint32_t fetchTexelZ16S(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  return fetch16Texa(f, fetch16(f, page, row, column));
}
uint32_t fetchTexelT4(const GsTexelFetcher& f, uint32_t page, uint32_t row, uint32_t column) {
  // Pages are 128x128 here and units are nibbles, so the mask wraps at 8 Mi nibbles, which is 4
  // MiB.
  uint32_t nibble = (page * 16384u + f.slice[row * 128 + column]) & 0x7F'FFFFu;
  uint32_t index = (f.source->vram[nibble >> 1] >> ((nibble & 1) * 4)) & 0xF;
  return f.source->clut[index];
}
