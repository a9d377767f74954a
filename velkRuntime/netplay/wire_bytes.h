#pragma once
// Internal to velk_netplay: little-endian integers written and read a byte at
// a time, as every payload of the protocol is.

#include <cstdint>

namespace velk::netplay::detail {

inline void put16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}
inline void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}
inline uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }
inline uint32_t get32(const uint8_t* at) {
  return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

}  // namespace velk::netplay::detail
