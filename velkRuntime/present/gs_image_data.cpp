// The pixels of the game's fonts and pictures are stored as the GS upload
// packets the game sends: a TRXREG/TRXDIR register block, an IMAGE GIFtag and
// the data. 4-bit and 8-bit textures travel as PSMCT32 pixels and the GS reads
// them back as PSMT4 or PSMT8, so the texels are in order only after GS local
// memory's page, block and column arrangement has been applied. This file
// lays an upload into a scratch image of local memory and reads it back; the
// scratch image is small and bounds-checked, so a hostile file can only fail.

#include "overlays.h"

#include <cstring>

namespace velk {
namespace {

uint64_t word64(const uint8_t* data, uint64_t offset) {
  uint64_t value;
  std::memcpy(&value, data + offset, 8);
  return value;
}

// Block numbers within a page, indexed [by][bx].
constexpr uint8_t kBlocks32[4][8] = {{0, 1, 4, 5, 16, 17, 20, 21},
                                     {2, 3, 6, 7, 18, 19, 22, 23},
                                     {8, 9, 12, 13, 24, 25, 28, 29},
                                     {10, 11, 14, 15, 26, 27, 30, 31}};
constexpr uint8_t kBlocks4[8][4] = {{0, 2, 8, 10},    {1, 3, 9, 11},    {4, 6, 12, 14},   {5, 7, 13, 15},
                                    {16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31}};

// The word order of a column row: 0 1 4 5 8 9 12 13.
constexpr uint32_t columnWord(uint32_t k) { return (k & 1) + ((k >> 1) & 1) * 4 + (k >> 2) * 8; }

// PSMT8 and PSMT4 share one arrangement inside a block's columns; `sub` picks
// the byte (PSMT8) or the nibble pair (PSMT4) of a word.
void indexedPlace(uint32_t x, uint32_t y, uint32_t& column, uint32_t& word, uint32_t& sub) {
  column = y >> 2;
  const uint32_t r = y & 3;
  const uint32_t s = (r >> 1) ^ (column & 1);
  const uint32_t k = (x & 7) ^ (s ? 4u : 0u);
  word = columnWord(k) + (r & 1) * 2;
  sub = (x >> 3) * 2 + (r >> 1);
}

}  // namespace

std::optional<ImageTransfer> findImageTransfer(const uint8_t* data, uint64_t size, uint64_t start) {
  for (uint64_t p = start; p <= size && size - p >= 48; ++p) {
    if (word64(data, p + 8) != 0x52 || word64(data, p + 24) != 0x53 || word64(data, p + 16) != 0) continue;
    const uint64_t tag = word64(data, p + 32);
    if (((tag >> 58) & 3) != 2) continue;
    // The first register block decides: no later one is tried.
    const uint64_t trxreg = word64(data, p);
    ImageTransfer transfer;
    transfer.width = uint32_t(trxreg & 0xFFF);
    transfer.height = uint32_t((trxreg >> 32) & 0xFFF);
    transfer.dataOffset = p + 48;
    transfer.dataBytes = (tag & 0x7FFF) * 16;
    transfer.endOffset = transfer.dataOffset + transfer.dataBytes;
    if (transfer.width == 0 || transfer.height == 0) return std::nullopt;
    if (transfer.dataBytes != uint64_t(transfer.width) * transfer.height * 4) return std::nullopt;
    if (transfer.dataBytes > size - transfer.dataOffset) return std::nullopt;
    return transfer;
  }
  return std::nullopt;
}

GsScratch::GsScratch(uint64_t pages, uint32_t bufferWidth) : m_bytes(pages * 8192), m_bw(bufferWidth ? bufferWidth : 1) {}

bool GsScratch::writeUpload32(const uint8_t* data, const ImageTransfer& transfer) {
  for (uint32_t y = 0; y < transfer.height; ++y)
    for (uint32_t x = 0; x < transfer.width; ++x) {
      const uint64_t page = uint64_t(m_bw) * (y >> 5) + (x >> 6);
      const uint32_t block = kBlocks32[(y >> 3) & 3][(x >> 3) & 7];
      const uint32_t word = columnWord(x & 7) + (y & 1) * 2 + ((y >> 1) & 3) * 16;
      const uint64_t address = ((page * 32 + block) * 64 + word) * 4;
      if (address + 4 > m_bytes.size()) return false;
      std::memcpy(&m_bytes[address], data + transfer.dataOffset + (uint64_t(y) * transfer.width + x) * 4, 4);
    }
  return true;
}

bool GsScratch::readTexel8(uint32_t x, uint32_t y, uint8_t& texel) const {
  const uint64_t page = uint64_t(m_bw) * (y >> 6) + (x >> 7);
  const uint32_t block = kBlocks32[(y >> 4) & 3][(x >> 4) & 7];
  uint32_t column, word, sub;
  indexedPlace(x & 15, y & 15, column, word, sub);
  const uint64_t address = (page * 32 + block) * 256 + column * 64 + word * 4 + sub;
  if (address >= m_bytes.size()) return false;
  texel = m_bytes[address];
  return true;
}

bool GsScratch::readTexel4(uint32_t x, uint32_t y, uint8_t& texel) const {
  const uint64_t page = uint64_t(m_bw) * (y >> 7) + (x >> 7);
  const uint32_t block = kBlocks4[(y >> 4) & 7][(x >> 5) & 3];
  uint32_t column, word, sub;
  indexedPlace(x & 31, y & 15, column, word, sub);
  const uint64_t nibble = (page * 32 + block) * 512 + column * 128 + word * 8 + sub;
  if ((nibble >> 1) >= m_bytes.size()) return false;
  const uint8_t byte = m_bytes[nibble >> 1];
  texel = (nibble & 1) ? uint8_t(byte >> 4) : uint8_t(byte & 15);
  return true;
}

uint32_t gsPaletteColor(uint32_t entry) {
  const uint32_t alpha = entry >> 24;
  const uint32_t hostAlpha = alpha >= 0x80 ? 255 : alpha * 2;
  return (entry & 0xFF'FFFF) | (hostAlpha << 24);
}

std::vector<uint32_t> hostPalette(const uint8_t* data, const ImageTransfer& transfer, uint32_t entries) {
  std::vector<uint32_t> palette(entries);
  for (uint32_t i = 0; i < entries; ++i) {
    // 256-entry palettes are stored with bits 3 and 4 of the index exchanged.
    const uint32_t stored = entries == 256 ? (i & ~0x18u) | ((i & 0x08) << 1) | ((i & 0x10) >> 1) : i;
    uint32_t entry;
    std::memcpy(&entry, data + transfer.dataOffset + uint64_t(stored) * 4, 4);
    palette[i] = gsPaletteColor(entry);
  }
  return palette;
}

}  // namespace velk
