#pragma once
// What the two forms of the sprite fast paths share (gs_sprite_renderer_fast.cpp
// walks the rows and holds the one-pixel form; gs_sprite_renderer_fast_four.cpp
// holds the four-pixel form): the texel layout of each format, the texel
// read, the per-call column tables and the per-row texel rows.

#include <emmintrin.h>

#include <cstdint>

#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_span.h"
#include "gs/raster/gs_swizzle.h"
#include "gs/raster/gs_tex_source.h"
#include "gs/raster/gs_texel.h"

namespace gs_sprite_fast {

enum class Fetch { CT32, CT16, T8, T4 };

// Page shape, units per page and entries of one start block, per format.
template <Fetch F>
struct Layout;
template <>
struct Layout<Fetch::CT32> {
  static constexpr uint32_t pageWidth = 64, pageHeight = 32, unitsPerPage = 2048;
  static constexpr bool halfWidth = false;
};
template <>
struct Layout<Fetch::CT16> {
  static constexpr uint32_t pageWidth = 64, pageHeight = 64, unitsPerPage = 4096;
  static constexpr bool halfWidth = false;
};
template <>
struct Layout<Fetch::T8> {
  static constexpr uint32_t pageWidth = 128, pageHeight = 64, unitsPerPage = 8192;
  static constexpr bool halfWidth = true;
};
template <>
struct Layout<Fetch::T4> {
  static constexpr uint32_t pageWidth = 128, pageHeight = 128, unitsPerPage = 16384;
  static constexpr bool halfWidth = true;
};

constexpr uint32_t kMaxColumns = 2048;

template <Fetch F>
inline uint32_t readTexel(const GsTexSource& t, const uint8_t* vram, uint32_t unit) {
  if constexpr (F == Fetch::CT32) {
    return vramLoad32(vram, (unit * 4u) & 0x3F'FFFCu);
  } else if constexpr (F == Fetch::CT16) {
    const uint32_t c = vramLoad16(vram, (unit * 2u) & 0x3F'FFFEu);
    const uint32_t a = (c & 0x8000) ? t.ta1 : (t.aem == 1 && isBlack16(c)) ? 0u : uint32_t(t.ta0);
    return expand16ToRgb(c) | a << 24;
  } else if constexpr (F == Fetch::T8) {
    return t.clut[vram[unit & kGsVramMask]];
  } else {
    const uint32_t nibble = unit & 0x7F'FFFFu;
    return t.clut[(vram[nibble >> 1] >> ((nibble & 1) * 4)) & 0xF];
  }
}

// What one call works out before its rows: the pixel constants, the texture
// source and the depth test are copied out of the setup, since the pixel
// stores go through byte pointers that may alias the setup and the context,
// so its fields would be read again after each store. Columns: the same for
// every row of a sprite. Neighbouring pixels of a magnified texture read the
// same texels: columns with the same wrapped texel columns share a group, and
// a row fetches each group's texels once.
struct SpriteCall {
  const GsPrimitiveSetup* s;
  GsSpanContext ctx;
  GsPixelConstants k;
  GsTexSource t;
  GsTfxVector tfx;
  // The texture function as (texel AND keep) OR constant, when every channel
  // either passes the texel's channel or is a constant (tfxAsMask).
  bool tfxByMask;
  uint32_t tfxKeep, tfxConstant;
  uint32_t zTest, z, colour, fog;
  bool linear;
  uint8_t* vram;
  const uint16_t* slice;
  uint32_t x0, columns;
  uint32_t colPage0[kMaxColumns], colPage1[kMaxColumns];
  uint16_t colIndex0[kMaxColumns], colIndex1[kMaxColumns];
  float colFraction[kMaxColumns];
  uint32_t colGroup[kMaxColumns];
  // Four-pixel form: the columns in chunks of kChunkColumns, each made ready
  // for a row when the row's first group in it has a pixel past the depth
  // test, so that hidden pixels cost little texture work.
  static constexpr uint32_t kChunkColumns = 64, kChunks = kMaxColumns / kChunkColumns;
  // Bilinear: each column's horizontal step for the pair of texel rows
  // numbered chunkStepRows[its chunk] (rows count from 1; 0: none yet): the
  // top and bottom rows' values and their difference. rows: the current
  // row's pair; rowsMovedDown: pair rows begins with the bottom texel row of
  // pair rows - 1.
  uint32_t rows;
  bool rowsMovedDown;
  uint32_t chunkStepRows[kChunks];
  __m128 colTop[kMaxColumns], colBottom[kMaxColumns], colSpan[kMaxColumns];
  // The colours of every column of the row (the texture function applied).
  // Nearest keeps a chunk's for the texel row that starts at unit
  // chunkPage[chunk] x units per page + chunkIndex[chunk] (chunkPage ~0:
  // none yet): rows that map onto the same texel row (a magnified texture)
  // read them again. Entries past the last column are never stored.
  uint32_t chunkPage[kChunks], chunkIndex[kChunks];
  alignas(16) uint32_t rowColours[kMaxColumns + 4];
};

// One row: the texel rows and fraction, the frame and depth rows of pages
// and swizzle rows.
struct SpriteRow {
  uint32_t page0, page1, index0, index1;
  float fraction;
  uint32_t framePageRow, zPageRow;
  const uint16_t* frameRow;
  const uint16_t* zRow;
};

// Whether the texture function with this colour passes each channel of the
// texel or replaces it by a constant (MODULATE with 128, DECAL, the vertex
// alpha of TCC 0): then it is (texel AND keep) OR constant, byte for byte.
inline bool tfxAsMask(const GsTfxMasks& m, uint32_t colour, uint32_t& keep, uint32_t& constant) {
  keep = constant = 0;
  for (uint32_t lane = 0; lane < 4; ++lane) {
    const uint32_t mod = m.modulate.lane[lane], tex = m.texel.lane[lane], va = m.vertexAlpha.lane[lane];
    const uint32_t c = (colour >> (8 * lane)) & 0xFF;
    auto whole = [](uint32_t mask) { return mask == 0 || mask == 0xFFFF; };
    if (m.highlight.lane[lane] || !whole(mod) || !whole(tex) || !whole(va)) return false;
    if (mod && c != 128) return false;
    if (mod || tex) {
      if (va && c) return false;
      keep |= 0xFFu << (8 * lane);
    } else {
      constant |= (c & va) << (8 * lane);
    }
  }
  return true;
}

template <Fetch F>
inline uint32_t texelUnit(const uint16_t* slice, uint32_t rowPage, uint32_t rowIndex, uint32_t colPage,
                          uint32_t colIndex) {
  return (rowPage + colPage) * Layout<F>::unitsPerPage + slice[rowIndex + colIndex];
}

// How the four-pixel form finishes its groups: plain stores or the whole
// four-lane stage (Pipeline), or, for states that only blend
// (gsFourLanesBlendOnly), the blend alone, with any equation (Blend) or with
// A = Cs, B = Cd, D = Cd (StandardBlend).
enum class Finish { Pipeline, Blend, StandardBlend };

// The four-pixel form of one row (gs_sprite_renderer_fast_four.cpp), for
// processors that have it (AVX2; the row walk asks fourPixelFormAvailable).
#define GS_FOUR_PIXELS __attribute__((target("avx2")))
bool fourPixelFormAvailable();
template <Fetch F, Finish P>
GS_FOUR_PIXELS void fourPixelRow(SpriteCall& c, const SpriteRow& r);

}  // namespace gs_sprite_fast
