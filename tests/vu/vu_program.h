#pragma once
// Micro-programs for the vector-unit tests, written with the test encoder:
// pair(lower, upper) appends one instruction pair; lo()/up() encode one word
// by name and fields and fail the test on an unknown name.

#include <velkRuntime/core/float_bits.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/vu/vu_instruction_table.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vutest {

inline uint32_t lo(const char* name, VuOperandFields fields = {}) {
  uint32_t word = 0;
  EXPECT_TRUE(encodeVuLower(name, fields, word)) << name;
  return word;
}
inline uint32_t up(const char* name, VuOperandFields fields = {}, uint32_t bits = 0) {
  uint32_t word = 0;
  EXPECT_TRUE(encodeVuUpper(name, fields, word)) << name;
  return word | bits;
}
inline constexpr uint32_t kLowerNop = 0x8000033Cu;
inline uint32_t upperNop(uint32_t bits = 0) { return up("NOP", {}, bits); }

struct VuProgram {
  std::vector<uint32_t> words;
  VuProgram& pair(uint32_t lower, uint32_t upper) {
    words.push_back(lower);
    words.push_back(upper);
    return *this;
  }
  // A lower instruction with an upper NOP.
  VuProgram& lower(uint32_t lowerWord, uint32_t bits = 0) { return pair(lowerWord, upperNop(bits)); }
  // An upper instruction with a lower NOP.
  VuProgram& upper(uint32_t upperWord) { return pair(kLowerNop, upperWord); }
  // The program's end: an E-bit pair and its delay slot.
  VuProgram& end() { return lower(kLowerNop, kVuBitE).lower(kLowerNop); }
  uint32_t size() const { return static_cast<uint32_t>(words.size() * 4); }
  void copyTo(uint8_t* micro, uint32_t at = 0) const { std::memcpy(micro + at, words.data(), size()); }
  // Into a memory object's micro memory of `unit`, the way uploaded code lands.
  void writeTo(PS2Memory& memory, uint32_t unit, uint32_t at = 0) const {
    EXPECT_TRUE(memory.writeVuMicro(unit, at, words.data(), size()));
  }
};

}  // namespace vutest
