// Hand-made IOP module images: a 32-bit little-endian MIPS ELF of the shape
// the IRX loader reads, laid out as header, program headers, section
// headers, then every piece's bytes. The loader tests build their edge cases
// with it, and the fuzz seeds are made from it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vexra_test {

inline constexpr uint16_t kElfExecutable = 2, kElfIrx = 0xFF80;
inline constexpr uint32_t kPtLoad = 1, kPtIrxModule = 0x7000'0080, kPtMipsRegInfo = 0x7000'0000;
inline constexpr uint32_t kShtProgbits = 1, kShtSymtab = 2, kShtNobits = 8, kShtRel = 9, kShtRela = 4;
inline constexpr uint32_t kShfAlloc = 2;
// Relocation kinds.
inline constexpr uint32_t kR16 = 1, kR32 = 2, kR26 = 4, kRHi16 = 5, kRLo16 = 6;

// R3000 words: return with v0 = value (jr ra; addiu v0, zero, value).
inline constexpr uint32_t kJrRa = 0x03E0'0008;
inline constexpr uint32_t liV0(int16_t value) { return 0x2402'0000u | static_cast<uint16_t>(value); }

struct ElfProgram {
  uint32_t type = kPtLoad;
  uint32_t vaddr = 0;
  uint32_t memsz = 0;  // 0: the file bytes' size
  std::vector<uint8_t> bytes;
};

struct ElfSection {
  uint32_t type = kShtProgbits;
  uint32_t flags = 0;
  uint32_t address = 0;
  uint32_t size = 0;  // 0: the bytes' size
  uint32_t link = 0, info = 0, alignment = 4, entrySize = 0;
  std::vector<uint8_t> bytes;
};

// Section 0 of every table.
inline ElfSection nullSection() {
  ElfSection s;
  s.type = 0;
  s.alignment = 0;
  return s;
}

inline std::vector<uint8_t> leWords(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return bytes;
}

// REL entries {r_offset, type, symbol}.
struct RelEntry {
  uint32_t offset, type, symbol = 0;
};
inline std::vector<uint8_t> relEntries(std::initializer_list<RelEntry> entries) {
  std::vector<uint8_t> bytes;
  for (const RelEntry& e : entries) {
    const std::vector<uint8_t> pair = leWords({e.offset, (e.symbol << 8) | e.type});
    bytes.insert(bytes.end(), pair.begin(), pair.end());
  }
  return bytes;
}

struct ElfImage {
  uint16_t type = kElfIrx;
  uint16_t machine = 8;
  uint32_t entry = 0;
  std::vector<ElfProgram> programs;
  std::vector<ElfSection> sections;

  std::vector<uint8_t> bytes() const {
    const uint32_t phoff = 52, shoff = phoff + 32 * static_cast<uint32_t>(programs.size());
    std::vector<uint8_t> out(shoff + 40 * sections.size(), 0);
    const auto put16 = [&](size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    const auto append = [&](const std::vector<uint8_t>& piece) {
      const uint32_t at = static_cast<uint32_t>(out.size());
      out.insert(out.end(), piece.begin(), piece.end());
      return at;
    };
    const uint8_t ident[7] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(out.data(), ident, sizeof ident);
    put16(0x10, type);
    put16(0x12, machine);
    put32(0x14, 1);
    put32(0x18, entry);
    put32(0x1C, programs.empty() ? 0 : phoff);
    put32(0x20, sections.empty() ? 0 : shoff);
    put16(0x28, 52);
    put16(0x2A, 32);
    put16(0x2C, static_cast<uint16_t>(programs.size()));
    put16(0x2E, 40);
    put16(0x30, static_cast<uint16_t>(sections.size()));
    for (size_t i = 0; i < programs.size(); ++i) {
      const ElfProgram& p = programs[i];
      const size_t at = phoff + 32 * i;
      const uint32_t size = static_cast<uint32_t>(p.bytes.size());
      put32(at, p.type);
      put32(at + 4, append(p.bytes));
      put32(at + 8, p.vaddr);
      put32(at + 12, p.vaddr);
      put32(at + 16, size);
      put32(at + 20, p.memsz ? p.memsz : size);
      put32(at + 28, 16);
    }
    for (size_t i = 0; i < sections.size(); ++i) {
      const ElfSection& s = sections[i];
      const size_t at = shoff + 40 * i;
      put32(at + 4, s.type);
      put32(at + 8, s.flags);
      put32(at + 12, s.address);
      put32(at + 16, append(s.bytes));
      put32(at + 20, s.size ? s.size : static_cast<uint32_t>(s.bytes.size()));
      put32(at + 24, s.link);
      put32(at + 28, s.info);
      put32(at + 32, s.alignment);
      put32(at + 36, s.entrySize);
    }
    return out;
  }
};

// An IRX linked at 0 whose loadable extent is `extent` bytes: its code
// returns `answer`, and its module-information header names the entry.
inline ElfImage returningModule(int16_t answer, uint32_t extent = 0x100) {
  ElfImage image;
  image.programs.push_back({kPtIrxModule, 0, 0, leWords({0, 0, 0})});
  image.programs.push_back({kPtLoad, 0, extent, leWords({kJrRa, liV0(answer)})});
  return image;
}

// The same with relocations: `code` at address 0 and one REL section over it.
inline ElfImage relocatedModule(std::vector<uint8_t> code, std::vector<uint8_t> relocations) {
  ElfImage image;
  image.programs.push_back({kPtLoad, 0, 0, code});
  image.sections.push_back(nullSection());
  image.sections.push_back({kShtProgbits, kShfAlloc | 4, 0, 0, 0, 0, 16, 0, code});
  image.sections.push_back({kShtRel, 0, 0, 0, 0, 1, 4, 8, std::move(relocations)});
  return image;
}

}  // namespace vexra_test
