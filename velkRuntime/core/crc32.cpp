// CRC-32 with a 256-entry table built once at compile time.

#include "crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    // Eight shifts stand for one input byte: a 1 leaving at the bottom folds the polynomial in, so
    // table[128] is 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB8'8320u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

uint32_t crc32OfBytes(std::span<const uint8_t> bytes) {
  uint32_t value = 0xFFFF'FFFFu;
  for (uint8_t byte : bytes) value = (value >> 8) ^ kTable[(value ^ byte) & 0xFF];
  // Empty input returns 0, the complement of the untouched initial value.
  return ~value;
}
