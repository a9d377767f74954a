// ELF32 little-endian MIPS executables made byte by byte, for the tests of
// the loaders: header, program headers, then each segment's bytes, written
// from the format's layout and not from the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// One program header: its type (1 PT_LOAD), address, sizes, and the byte
// its file part is filled with.
struct ElfSegmentLayout {
  uint32_t type = 1, vaddr = 0, filesz = 0, memsz = 0;
  uint8_t fill = 0xA5;
};

// The executable with the given entry point; a MIPS register-information
// segment holding gp is added when gp is not zero.
inline std::vector<uint8_t> makeMipsElf(std::vector<ElfSegmentLayout> segments, uint32_t entry, uint32_t gp = 0,
                                        uint16_t type = 2, uint16_t machine = 8) {
  if (gp != 0) segments.push_back({0x7000'0000, 0, 24, 24, 0});
  const uint32_t phoff = 52;
  uint32_t data = phoff + 32 * static_cast<uint32_t>(segments.size());
  std::vector<uint8_t> b(data, 0);
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 1, b[5] = 1, b[6] = 1;
  put16(b, 16, type);
  put16(b, 18, machine);
  put32(b, 20, 1);
  put32(b, 24, entry);
  put32(b, 28, phoff);
  put16(b, 40, 52);
  put16(b, 42, 32);
  put16(b, 44, static_cast<uint16_t>(segments.size()));
  for (size_t i = 0; i < segments.size(); ++i) {
    const ElfSegmentLayout& s = segments[i];
    const size_t at = phoff + 32 * i;
    put32(b, at, s.type);
    put32(b, at + 4, data);
    put32(b, at + 8, s.vaddr);
    put32(b, at + 12, s.vaddr);
    put32(b, at + 16, s.filesz);
    put32(b, at + 20, s.memsz);
    b.resize(data + s.filesz, s.fill);
    if (s.type == 0x7000'0000) put32(b, data + 20, gp);
    data += s.filesz;
  }
  return b;
}

}  // namespace test_support
