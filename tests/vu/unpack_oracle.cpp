/*
 * Decodes one UNPACK code word and replays it on a byte image of VU memory, giving tests an
 * expected result to compare with. The element reader turns stream bytes into 32-bit values, the
 * main loop picks a source for each lane, and the word writer stores it little-endian. The
 * caller's row registers are updated along the way, so successive calls must share one register
 * set to carry accumulation forward.
 */
#include "unpack_oracle.h"

namespace unpackoracle {

namespace {

uint32_t byteAt(const std::vector<uint8_t>& stream, size_t at) { return at < stream.size() ? stream[at] : 0; }

// An element of `bytes` bytes at `at`, little-endian; 0 when it does not end
// inside the stream.
uint32_t element(const std::vector<uint8_t>& stream, size_t at, uint32_t bytes, bool zeroExtend) {
  if (at + bytes > stream.size()) return 0;
  uint32_t value = 0;
  for (uint32_t k = 0; k < bytes; ++k) value |= byteAt(stream, at + k) << (8 * k);
  // Four-byte elements leave here because the shift by 32 below would be undefined. Narrower
  // signed ones are extended: the byte 0x80 becomes 0xFFFFFF80.
  if (zeroExtend || bytes == 4) return value;
  const uint32_t bits = 8 * bytes;
  const uint32_t sign = 1u << (bits - 1);
  return (value & sign) ? value | ~((1u << bits) - 1) : value;
}

void setWord(std::vector<uint8_t>& memory, uint32_t quadword, uint32_t lane, uint32_t value) {
  for (uint32_t k = 0; k < 4; ++k) memory[16 * quadword + 4 * lane + k] = static_cast<uint8_t>(value >> (8 * k));
}

}  // namespace

uint32_t unpack(const std::vector<uint8_t>& stream, size_t codeAt, Registers& regs, std::vector<uint8_t>& memory,
                uint32_t quadwords) {
  const uint32_t code = element(stream, codeAt, 4, true);
  const uint32_t cmd = (code >> 24) & 0x7F;
  const uint32_t vl = cmd & 3, vn = (cmd >> 2) & 3;
  const bool m = (cmd >> 4) & 1;
  const bool usn = (code >> 14) & 1, flg = (code >> 15) & 1;
  const uint32_t num = ((code >> 16) & 0xFF) ? ((code >> 16) & 0xFF) : 256;
  const uint32_t cl = (regs.cycle & 0xFF) ? (regs.cycle & 0xFF) : 1;
  const uint32_t wl = ((regs.cycle >> 8) & 0xFF) ? ((regs.cycle >> 8) & 0xFF) : 1;
  const bool v45 = vl == 3 && vn == 3;
  const bool raw = vl == 3 && vn != 3;
  // Element size in bytes and the bytes one vector takes.
  const uint32_t size = vl == 0 ? 4 : vl == 1 ? 2 : vl == 2 ? 1 : 2;
  const uint32_t vectorBytes = v45 ? 2 : size * (vn + 1);
  uint32_t base = code & 0x3FF;
  if (flg) base = (base + regs.tops) & 0x3FF;
  const size_t dataStart = codeAt + 4;

  uint32_t dataVectors = 0;
  for (uint32_t i = 0; i < num; ++i) {
    const uint32_t c = i % wl;
    const uint32_t b = i / wl;
    const bool fill = cl < wl && c >= cl;
    // With CL 4, WL 2, vector 3 has b 1 and c 1 and lands at index 5, skipping two quadwords per
    // block. With CL 2, WL 4 targets are consecutive, and c 2 and 3 are filled without stream
    // data.
    const uint32_t index = cl >= wl ? b * cl + c : i;
    const uint32_t target = (base + index) & 0x3FF;
    const uint32_t r = c < 3 ? c : 3;
    size_t at = 0;
    if (!fill) at = dataStart + static_cast<size_t>(dataVectors++) * vectorBytes;
    // The data was already counted above, so a dropped vector still consumes its bytes, but it
    // leaves the row registers alone.
    if (target >= quadwords) continue;

    uint32_t v[4] = {0, 0, 0, 0};
    if (!fill && !raw) {
      if (v45) {
        const uint32_t colour = element(stream, at, 2, true);
        v[0] = (colour & 31) * 8;
        v[1] = ((colour >> 5) & 31) * 8;
        v[2] = ((colour >> 10) & 31) * 8;
        v[3] = (colour >> 15) ? 128 : 0;
      } else {
        uint32_t e[4];
        for (uint32_t k = 0; k < 4; ++k) e[k] = element(stream, at + k * size, size, usn);
        if (vn == 0) {
          v[0] = v[1] = v[2] = v[3] = e[0];
        } else if (vn == 1) {
          v[0] = e[0];
          v[1] = e[1];
          v[2] = e[0];
          v[3] = e[1];
        } else {
          for (uint32_t k = 0; k < 4; ++k) v[k] = e[k];  // V3's w is the element after it
        }
      }
    }
    // Only vectorBytes bytes are overwritten; the rest of the quadword keeps its contents.
    if (raw && !fill && !m && (regs.mode == 0 || regs.mode == 3)) {
      for (uint32_t k = 0; k < vectorBytes; ++k) memory[16 * target + k] = static_cast<uint8_t>(byteAt(stream, at + k));
      continue;
    }
    uint32_t rowNext[4];
    for (uint32_t j = 0; j < 4; ++j) rowNext[j] = regs.row[j];
    for (uint32_t j = 0; j < 4; ++j) {
      // Cycles past the fourth reuse the last mask byte, as r stops at 3.
      const uint32_t f = m ? (regs.mask >> (8 * r + 2 * j)) & 3 : 0;
      if (f == 3) continue;
      uint32_t value;
      if (f == 2) {
        value = regs.column[r];
      } else if (f == 1 || fill) {
        value = regs.row[j];
      } else if (raw) {
        continue;  // a raw data lane with f 0 keeps memory
      } else {
        value = v[j];
        if (!v45 && (regs.mode == 1 || regs.mode == 2)) value += regs.row[j];
        // Mode 2 accumulates: row 10 with data 1 then 2 writes 11 then 13. Lanes that don't take
        // stream data keep their row value.
        if (!v45 && regs.mode == 2) rowNext[j] = value;
      }
      setWord(memory, target, j, value);
    }
    for (uint32_t j = 0; j < 4; ++j) regs.row[j] = rowNext[j];
  }
  // Rounded up to a whole word: three V3-16 vectors take 18 bytes and return 20.
  return (vectorBytes * dataVectors + 3) / 4 * 4;
}

}  // namespace unpackoracle
