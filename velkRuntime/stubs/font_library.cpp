// The game developer's bitmap-font library (vornFont*). Fonts are 4-bit
// textures sharing one 16-entry palette; a font file in guest memory holds
// the texture, 256 glyph records and an optional table of pair adjustments.
// The library's state stays where the game's own code keeps it, so game code
// that reads or writes it directly sees the same values: eight words at fixed
// offsets from the caller's gp, and a table of 36-byte font slots in the
// game's data. The palette (at start-up) and a font's texture (at load) go to
// GS local memory by GIF kick; the text handlers only build GIF data in a
// buffer the game supplies and sends itself.
//
// State words, at gp plus:
//   -31564 colour (RGBAQ, Q 0)    -31580 screen height   -31896 mode (low 5 bits:
//   -31568 vertical scale (float) -31584 screen width           vertical shift)
//   -31572 horizontal scale       -31588 palette base (GS block address)
//   -31576 current font slot
//
// Font slot n at 0x17'6148 + 36n: +0 glyph block (0: empty), +4 0, +8 texture
// base (TBP0), +12 width / 64 (TBW), +16 log2 width (TW), +20 log2 height
// (TH), +24 baseline offset, +28 space advance, +32 1 when there is no pair
// table.
//
// Font file: width, height, word 2 (baseline offset; bit 30: no pair table),
// texture size D; D bytes of PSMT4 texels; the glyph block (256 records of 32
// bytes, then 16 bytes whose first word comes to hold the pair table's
// address, 0 without one); the 224 x 224 pair table unless bit 30 is set. A glyph record
// holds signed 16-bit U0, V0, U1, V1 (texels), X0, Y0, X1, Y1 (1/16 pixel)
// and at +24 the advance (1/16 pixel).

#include "gs_library.h"

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/float_bits.h"
#include "core/ps2_runtime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ps2_stubs {
namespace {

constexpr int32_t kColourWord = -31564;
constexpr int32_t kScaleYWord = -31568;
constexpr int32_t kScaleXWord = -31572;
constexpr int32_t kCurrentFontWord = -31576;
constexpr int32_t kScreenHeightWord = -31580;
constexpr int32_t kScreenWidthWord = -31584;
constexpr int32_t kPaletteWord = -31588;
constexpr int32_t kModeWord = -31896;

constexpr uint32_t kSlotTable = 0x17'6148;
constexpr uint32_t kSlotBytes = 36;
constexpr uint32_t kGlyphBlockBytes = 8208;
constexpr uint32_t kGlyphRecordBytes = 32;
constexpr uint32_t kPairTableWord = 8192;  // in the glyph block
constexpr uint32_t kPairTableSide = 224;
constexpr uint32_t kPairTableBytes = kPairTableSide * kPairTableSide;
constexpr uint32_t kNoPairTableBit = 0x4000'0000;

// GS window coordinates of screen pixel (0, 0), in pixels.
constexpr int32_t kOriginX = 1728;
constexpr int32_t kOriginY = 1792;
constexpr uint32_t kTextLimit = 0x7FFF;       // glyphs of one REGLIST tag (15-bit NLOOP)
constexpr uint32_t kFormatLimit = 4096;       // format text read from the guest
constexpr uint32_t kPrintfBufferChars = 255;  // the library's text buffer

struct FontCall {
  uint8_t* rdram;
  R5900Context* ctx;
  PS2Runtime* runtime;

  uint32_t gp() const { return ctx->gpr[kRegGp].u32[0]; }
  uint32_t word(uint32_t address) const {
    uint32_t value = 0;
    readGuestWord(rdram, runtime, address, value);
    return value;
  }
  void setWord(uint32_t address, uint32_t value) const {
    writeGuestBytes(rdram, runtime, address, reinterpret_cast<const uint8_t*>(&value), 4);
  }
  uint32_t state(int32_t offset) const { return word(gp() + static_cast<uint32_t>(offset)); }
  void setState(int32_t offset, uint32_t value) const { setWord(gp() + static_cast<uint32_t>(offset), value); }
  static uint32_t slot(uint32_t n) { return kSlotTable + kSlotBytes * n; }
};

// Entry 0 transparent, entries 1-15 grey 0x80 with alpha rising to 0x80.
std::array<uint32_t, 16> paletteRamp() {
  std::array<uint32_t, 16> ramp{};
  for (uint32_t i = 1; i < 16; ++i) ramp[i] = 0x80'8080u | (128 * i / 15) << 24;
  return ramp;
}

// floor(log2 value), 0 for 0 and 1.
uint32_t log2Floor(uint32_t value) {
  uint32_t shifts = 0;
  while (value > 1) {
    value >>= 1;
    ++shifts;
  }
  return shifts;
}

// One glyph's two sprite corners as REGLIST words: UV, XYZ2, UV, XYZ2.
struct GlyphQuads {
  uint16_t u0, v0, x0, y0, u1, v1, x1, y1;
};

struct TextRequest {
  uint32_t packet = 0;
  int32_t x = 0, y = 0, boxWidth = 0, boxHeight = 0;
  uint32_t colour = 0;
  uint8_t alignment = 'L';
  uint32_t slot = 0;
  float scaleX = 1, scaleY = 1;
};

uint16_t low16(int32_t value) { return static_cast<uint16_t>(value); }

// The text's GIF data at the packet buffer: the drawing state (10
// quadwords), a REGLIST tag and two quadwords per glyph, then the scissor put
// back. Quadwords written, or 0 when the buffer cannot hold them (nothing is
// written then). Glyphs of an empty slot are not drawn.
uint32_t generateText(const FontCall& c, const TextRequest& r, const std::string& text) {
  const uint32_t slot = FontCall::slot(r.slot);
  const uint32_t glyphBlock = c.word(slot);
  const uint32_t baseline = c.word(slot + 24);
  const uint32_t spaceAdvance = c.word(slot + 28);
  const bool pairs = c.word(slot + 32) == 0;
  const uint32_t pairTable = glyphBlock ? c.word(glyphBlock + kPairTableWord) : 0;
  const uint32_t shift = c.state(kModeWord) & 0x1F;
  const int32_t screenWidth = static_cast<int32_t>(c.state(kScreenWidthWord));
  const int32_t screenHeight = static_cast<int32_t>(c.state(kScreenHeightWord));
  const uint32_t palette = c.state(kPaletteWord);

  const int32_t baseY =
      low16((r.y + kOriginY) * 16 +
            (static_cast<int32_t>(static_cast<float>((static_cast<int32_t>(baseline) + 6) * 16) * r.scaleY) >> shift));
  std::vector<GlyphQuads> glyphs;
  std::vector<size_t> glyphOfChar(text.size(), SIZE_MAX);
  int32_t sum = 0;
  uint8_t previous = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t ch = static_cast<uint8_t>(text[i]);
    if (previous >= 0x21 && ch >= 0x21 && pairs && pairTable) {
      uint8_t adjustment = 0;
      readGuestByte(c.rdram, c.runtime, pairTable + (previous - 32u) * kPairTableSide + (ch - 32u), adjustment);
      sum += static_cast<int32_t>(static_cast<float>(static_cast<int8_t>(adjustment)) * r.scaleX);
    }
    int32_t advance = static_cast<int32_t>(spaceAdvance);
    if (ch >= 0x21 && glyphBlock) {
      int16_t g[16] = {};
      const GuestSpan record = stubGuestSpan(c.rdram, glyphBlock + kGlyphRecordBytes * ch, kGlyphRecordBytes);
      if (record) std::memcpy(g, record.data, kGlyphRecordBytes);
      const int32_t baseX = low16((r.x + kOriginX) * 16 + sum);
      const auto px = [&](int16_t offset) { return low16(baseX + static_cast<int32_t>(offset * r.scaleX)); };
      const auto py = [&](int16_t offset) { return low16(baseY + (static_cast<int32_t>(offset * r.scaleY) >> shift)); };
      glyphOfChar[i] = glyphs.size();
      glyphs.push_back({static_cast<uint16_t>(g[0]), static_cast<uint16_t>(g[1]), px(g[4]), py(g[5]),
                        static_cast<uint16_t>(g[2]), static_cast<uint16_t>(g[3]), px(g[6]), py(g[7])});
      advance = g[12];
    } else if (ch >= 0x21) {
      advance = 0;  // an empty slot has no glyphs to draw or advance by
    }
    sum += static_cast<int32_t>(static_cast<float>(advance) * r.scaleX);
    previous = ch;
  }

  // Alignment in the box: both X of every glyph move together.
  const auto shiftGlyph = [](GlyphQuads& g, int32_t by) {
    g.x0 = low16(g.x0 + by);
    g.x1 = low16(g.x1 + by);
  };
  if (r.alignment == 'C' || r.alignment == 'R') {
    const int32_t by = r.alignment == 'C' ? r.boxWidth * 8 + ((-sum) >> 1) : r.boxWidth * 16 - sum;
    for (GlyphQuads& g : glyphs) shiftGlyph(g, by);
  } else if (r.alignment == 'J' && text.size() >= 2) {
    const int32_t step = (r.boxWidth * 16 - sum) / static_cast<int32_t>(text.size() - 1);
    int32_t total = 0;
    for (size_t i = 0; i < text.size(); ++i, total += step)
      if (glyphOfChar[i] != SIZE_MAX) shiftGlyph(glyphs[glyphOfChar[i]], total);
  }

  const uint32_t count = static_cast<uint32_t>(glyphs.size());
  const uint32_t quadwords = 13 + 2 * count;
  const GuestSpan out = stubGuestSpan(c.rdram, r.packet, 16 * quadwords);
  if (!out) return 0;
  std::vector<uint64_t> q(2 * static_cast<size_t>(quadwords), 0);
  const auto clamp = [](int32_t value) { return static_cast<uint64_t>(low16(value)); };
  const uint64_t scissor = clamp(std::max(r.x, 0)) | clamp(std::min(screenWidth - 1, r.x + r.boxWidth)) << 16 |
                           clamp(std::max(r.y, 0)) << 32 | clamp(std::min(screenHeight - 1, r.y + r.boxHeight)) << 48;
  const uint64_t tex0 = c.word(slot + 8) | static_cast<uint64_t>(c.word(slot + 12)) << 14 | 0x14ull << 20 |
                        static_cast<uint64_t>(c.word(slot + 16)) << 26 |
                        static_cast<uint64_t>(c.word(slot + 20)) << 30 | 1ull << 34 |
                        static_cast<uint64_t>(palette) << 37 | 1ull << 61;
  // clang-format off
  const uint64_t header[20] = {
      0x1000'0000'0000'0005ull, 0xE, scissor, 0x40, 0x20000, 0x47, 0x44, 0x42, 0x160, 0x14, 0x156, 0x00,
      0x1000'0000'0000'0001ull, 0xE, tex0, 0x06,
      0x1000'0000'0000'0001ull, 0xE, r.colour, 0x01,
  };
  // clang-format on
  std::memcpy(q.data(), header, sizeof header);
  q[20] = 0x4400'0000'0000'0000ull | count;  // REGLIST, NREG 4: UV XYZ2 UV XYZ2
  q[21] = 0x5353;
  for (uint32_t i = 0; i < count; ++i) {
    const GlyphQuads& g = glyphs[i];
    uint64_t* at = q.data() + 22 + 4 * i;
    at[0] = g.u0 | static_cast<uint64_t>(g.v0) << 16;
    at[1] = g.x0 | static_cast<uint64_t>(g.y0) << 16 | 1ull << 32;
    at[2] = g.u1 | static_cast<uint64_t>(g.v1) << 16;
    at[3] = g.x1 | static_cast<uint64_t>(g.y1) << 16 | 1ull << 32;
  }
  uint64_t* tail = q.data() + 22 + 4 * count;
  tail[0] = 0x1000'0000'0000'8001ull;  // NLOOP 1, EOP
  tail[1] = 0xE;
  tail[2] = 0x01FF'0000'027F'0000ull;  // SCISSOR_1 0-639 x 0-511
  tail[3] = 0x40;
  std::memcpy(out.data, q.data(), 16 * static_cast<size_t>(quadwords));
  return quadwords;
}

void returnToCaller(R5900Context* ctx) { ctx->pc = ctx->gpr[kRegRa].u32[0]; }

// The formatted text of the printf forms, over a guest va_list of 4-byte
// words, cut to the library's buffer.
std::string formatText(const FontCall& c, uint32_t format, uint32_t vaList) {
  const std::string pattern = readGuestCString(c.rdram, c.runtime, format, kFormatLimit);
  GuestVaCursor cursor{c.rdram, c.runtime, vaList};
  std::string text;
  formatGuestVprintf(text, c.rdram, pattern.c_str(), cursor, GuestStringReader{c.rdram, c.runtime});
  if (text.size() > kPrintfBufferChars) text.resize(kPrintfBufferChars);
  return text;
}

TextRequest stateRequest(const FontCall& c) {
  TextRequest r;
  r.packet = argWord(c.ctx, 0);
  r.x = argSigned(c.ctx, 1);
  r.y = argSigned(c.ctx, 2);
  r.colour = c.state(kColourWord);
  r.slot = c.state(kCurrentFontWord);
  r.scaleX = asFloat(c.state(kScaleXWord));
  r.scaleY = asFloat(c.state(kScaleYWord));
  return r;
}

}  // namespace

void vornFontInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const FontCall c{rdram, ctx, runtime};
  const uint32_t palette = argWord(ctx, 0);
  c.setState(kScreenWidthWord, argWord(ctx, 1));
  c.setState(kScreenHeightWord, argWord(ctx, 2));
  c.setState(kPaletteWord, palette);
  c.setState(kModeWord, argWord(ctx, 3));
  c.setState(kColourWord, 0x7F7F'7F7F);
  c.setState(kScaleXWord, asBits(1.0f));
  c.setState(kScaleYWord, asBits(1.0f));
  c.setState(kCurrentFontWord, 0);
  // The palette: a 16 x 1 PSMCT32 image at the palette's block address.
  if (runtime && palette != 0 && (palette << 8) < 0x40'0000 && gs_library::syncCore(runtime)) {
    const std::array<uint32_t, 16> ramp = paletteRamp();
    gs_library::uploadImage(rdram, *runtime, static_cast<uint64_t>(palette & 0x3FFF) << 32 | 1ull << 48, 0,
                            16 | 1ull << 32, reinterpret_cast<const uint8_t*>(ramp.data()), sizeof ramp);
  }
  setReturnU32(ctx, palette + 4);
}

namespace {

// Frees the glyph block of a slot and, when the slot's font has one, its pair
// table. For a font without a pair table the glyph block's pair-table word
// holds whatever the file had there, which may be the address of any live
// block: only the slot's own flag says whether the word is ours.
void freeFontBlocks(const FontCall& c, uint32_t slot) {
  const uint32_t glyphBlock = c.word(slot);
  if (!c.runtime || !glyphBlock) return;
  if (c.word(slot + 32) == 0)
    if (const uint32_t pairTable = c.word(glyphBlock + kPairTableWord)) c.runtime->guestFree(pairTable);
  c.runtime->guestFree(glyphBlock);
}

bool copyGuest(const FontCall& c, uint32_t destination, uint32_t source, uint32_t bytes) {
  const GuestSpan from = stubGuestSpan(c.rdram, source, bytes);
  const GuestSpan to = stubGuestSpan(c.rdram, destination, bytes);
  if (!from || !to) return false;
  std::memmove(to.data, from.data, bytes);
  return true;
}

}  // namespace

// A font's tables go into guest-heap blocks of the slot and its texture to GS
// local memory at a3. A load into a slot that holds a font frees that font's
// blocks first, as a close would.
void vornFontLoadFont(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const FontCall c{rdram, ctx, runtime};
  const uint32_t file = argWord(ctx, 0), slot = FontCall::slot(argWord(ctx, 1)), textureBase = argWord(ctx, 3);
  setReturnU32(ctx, textureBase);
  const GuestSpan headerSpan = stubGuestSpan(rdram, file, 16);
  if (file == 0 || !runtime || !headerSpan) return;
  uint32_t header[4];
  std::memcpy(header, headerSpan.data, 16);
  const uint32_t width = header[0], height = header[1];
  uint32_t word2 = header[2];
  const int32_t textureBytes = static_cast<int32_t>(header[3]);
  const uint32_t glyphSource = file + 16 + header[3];

  freeFontBlocks(c, slot);
  keepHeapAboveLoadedImages(runtime);
  const bool noPairTable = (word2 & kNoPairTableBit) != 0;
  word2 &= ~kNoPairTableBit;
  c.setWord(slot + 32, noPairTable ? 1 : 0);
  const uint32_t glyphBlock = runtime->guestMalloc(kGlyphBlockBytes, 64);
  c.setWord(slot, glyphBlock);
  if (glyphBlock) {
    copyGuest(c, glyphBlock, glyphSource, kGlyphBlockBytes);
    // The pair-table word holds the table's address, or 0: never the bytes
    // the file happened to have there.
    uint32_t pairTable = 0;
    if (!noPairTable) {
      pairTable = runtime->guestMalloc(kPairTableBytes, 64);
      if (pairTable) copyGuest(c, pairTable, glyphSource + kGlyphBlockBytes, kPairTableBytes);
    }
    c.setWord(glyphBlock + kPairTableWord, pairTable);
  }
  c.setWord(slot + 24, word2);
  c.setWord(slot + 8, textureBase);
  c.setWord(slot + 12, width / 64);
  c.setWord(slot + 16, log2Floor(width));
  c.setWord(slot + 20, log2Floor(height));
  c.setWord(slot + 4, 0);
  c.setWord(slot + 28, argWord(ctx, 2));

  // The texture, PSMT4 on both sides; it has reached the GS before the call
  // returns, ahead of any text drawn with it.
  const int32_t textureQuadwords = textureBytes / 16;
  if (textureQuadwords >= 1 && gs_library::syncCore(runtime)) {
    const uint32_t bytes = 16 * static_cast<uint32_t>(textureQuadwords);
    if (const GuestSpan texels = stubGuestSpan(rdram, file + 16, bytes)) {
      const uint64_t bufferWidth = width < 64 ? 1 : (width / 64) & 0x3F;
      const uint64_t bitbltbuf =
          0x1400'0000'1401'0000ull | static_cast<uint64_t>(textureBase & 0x3FFF) << 32 | bufferWidth << 48;
      const uint64_t trxreg = (static_cast<int32_t>(width) < 1 ? 64 : width) |
                              static_cast<uint64_t>(static_cast<int32_t>(height) < 1 ? 1 : height) << 32;
      gs_library::uploadImage(rdram, *runtime, bitbltbuf, 0, trxreg, texels.data, bytes);
    }
  }
  setReturnU32(ctx, textureBase + static_cast<uint32_t>(textureBytes / 128));
}

void vornFontClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const FontCall c{rdram, ctx, runtime};
  const uint32_t slot = FontCall::slot(argWord(ctx, 0));
  uint32_t glyphBlock = 0;
  if (!readGuestWord(rdram, runtime, slot, glyphBlock) || glyphBlock == 0) return setReturn(ctx, -1);
  freeFontBlocks(c, slot);
  c.setWord(slot, 0);
  setReturn(ctx, 0);
}

void vornFontSetColour(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  FontCall{rdram, ctx, runtime}.setState(kColourWord, argWord(ctx, 0));
}
void vornFontSetFont(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  FontCall{rdram, ctx, runtime}.setState(kCurrentFontWord, argWord(ctx, 0));
}
void vornFontSetMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  FontCall{rdram, ctx, runtime}.setState(kModeWord, argWord(ctx, 0));
  setReturn(ctx, 0);
}
void vornFontSetScale(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const FontCall c{rdram, ctx, runtime};
  c.setState(kScaleXWord, ctx->fpr[12]);
  c.setState(kScaleYWord, ctx->fpr[13]);
}

// a0 packet buffer, a1 x, a2 y, a3 box width, t0 box height, t1 colour, t2
// alignment (low byte), t3 font slot, f12 and f13 the scales; the text's
// address at sp+0 and the draw flag at sp+24.
void vornFontGenerateString(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const FontCall c{rdram, ctx, runtime};
  returnToCaller(ctx);
  setReturn(ctx, 0);
  const uint32_t sp = ctx->gpr[kRegSp].u32[0];
  uint32_t textAddress = 0, draw = 0;
  if (argWord(ctx, 0) == 0 || !readGuestWord(rdram, runtime, sp + 24, draw) || draw == 0) return;
  readGuestWord(rdram, runtime, sp, textAddress);
  TextRequest r;
  r.packet = argWord(ctx, 0);
  r.x = argSigned(ctx, 1);
  r.y = argSigned(ctx, 2);
  r.boxWidth = argSigned(ctx, 3);
  r.boxHeight = argSigned(ctx, 4);
  r.colour = argWord(ctx, 5);
  r.alignment = static_cast<uint8_t>(argWord(ctx, 6));
  r.slot = argWord(ctx, 7);
  r.scaleX = fpuFloat(ctx, 12);
  r.scaleY = fpuFloat(ctx, 13);
  const std::string text = textAddress ? readGuestCString(rdram, runtime, textAddress, kTextLimit) : std::string();
  setReturnU32(ctx, generateText(c, r, text));
}

// Formats (variable arguments from sp+16), then draws left-aligned in a box
// of the screen's size with the library's colour, scales and current font.
void vornFontPrintfAt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const FontCall c{rdram, ctx, runtime};
  returnToCaller(ctx);
  const uint32_t sp = ctx->gpr[kRegSp].u32[0];
  // The library moves the 64 bytes of stacked arguments below sp and walks
  // them as its va_list from there.
  copyGuest(c, sp - 8, sp + 16, 64);
  TextRequest r = stateRequest(c);
  r.boxWidth = static_cast<int32_t>(c.state(kScreenWidthWord));
  r.boxHeight = static_cast<int32_t>(c.state(kScreenHeightWord));
  r.alignment = 'L';
  const std::string text = formatText(c, argWord(ctx, 3), sp - 8);
  setReturnU32(ctx, r.packet ? generateText(c, r, text) : 0);
}

// As vornFontPrintfAt with a3 box width, t0 box height, t1 alignment, t2
// format; the variable arguments are t3 (its 64 bits below sp) and then the
// caller's stack from sp+0.
void vornFontPrintfAt2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const FontCall c{rdram, ctx, runtime};
  returnToCaller(ctx);
  const uint32_t sp = ctx->gpr[kRegSp].u32[0];
  const uint64_t first = ctx->gpr[kRegT3].u64[0];
  writeGuestBytes(rdram, runtime, sp - 8, reinterpret_cast<const uint8_t*>(&first), 8);
  TextRequest r = stateRequest(c);
  r.boxWidth = argSigned(ctx, 3);
  r.boxHeight = argSigned(ctx, 4);
  r.alignment = static_cast<uint8_t>(argWord(ctx, 5));
  const std::string text = formatText(c, argWord(ctx, 6), sp - 8);
  setReturnU32(ctx, r.packet ? generateText(c, r, text) : 0);
}

}  // namespace ps2_stubs
