/*
 * Appends 64-bit words to a byte vector, the low half of each quadword first, to form GIF tags and
 * their data. Bytes land in call order, and nothing checks the data against the counts in the tag
 * before it, so the caller must keep them matched.
 */
#pragma once
// A small builder of GIF packets for the tests.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

struct GifBuilder {
  std::vector<uint8_t> bytes;

  void u64(uint64_t v) {
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    bytes.insert(bytes.end(), b, b + 8);
  }
  // GIFtag: fields as the hardware lays them out.
  GifBuilder& tag(uint32_t nloop, uint32_t flg, std::initializer_list<uint8_t> regs, bool eop = false,
                  bool pre = false, uint64_t prim = 0, int nregOverride = -1) {
    // A list of 16 gives 0, the hardware's code for 16 registers; an empty list gives 0 too.
    const uint64_t nreg = nregOverride >= 0 ? static_cast<uint64_t>(nregOverride) : regs.size() & 15;
    uint64_t low = (nloop & 0x7FFFull) | (uint64_t(eop) << 15) | (uint64_t(pre) << 46) |
                   ((prim & 0x7FF) << 47) | (uint64_t(flg & 3) << 58) | (nreg << 60);
    uint64_t high = 0;
    int i = 0;
    // The first register takes the lowest nibble: {1, 5} gives 0x51.
    for (uint8_t r : regs) high |= uint64_t(r & 0xF) << (4 * i++);
    u64(low);
    u64(high);
    return *this;
  }
  GifBuilder& qword(uint64_t low, uint64_t high) {
    u64(low);
    u64(high);
    return *this;
  }
  GifBuilder& ad(uint8_t reg, uint64_t value) { return qword(value, reg); }
  GifBuilder& word(uint64_t v) {
    u64(v);
    return *this;
  }
};

// PACKED XYZ2 quadword.
inline void packedXyz2(GifBuilder& b, uint32_t x16, uint32_t y16, uint32_t z, bool adc = false) {
  b.qword(uint64_t(x16) | (uint64_t(y16) << 32), uint64_t(z) | (uint64_t(adc) << 47));
}

// A+D form XYZ2 value.
inline uint64_t xyz2(uint32_t x16, uint32_t y16, uint32_t z) {
  // Here x and y are cut to 16 bits each: 0x8000, 0x7000 and z 1 give 0x170008000.
  return uint64_t(x16 & 0xFFFF) | (uint64_t(y16 & 0xFFFF) << 16) | (uint64_t(z) << 32);
}
