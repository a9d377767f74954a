// A minimal ELF32 symbol-table reader (see elf_symbols.h).

#include "elf_symbols.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Loads a whole ELF file into memory and maps symbol names to addresses and sizes. readElfSymbols
// walks the section headers, and for each symbol table follows the link field to the string
// section that holds the names. Numeric fields go through readAt, which leaves its target
// untouched when the read would pass the end, so fields preset to 0 stay 0.
template <class T>
bool readAt(const std::vector<uint8_t>& bytes, uint64_t offset, T& value) {
  if (offset + sizeof(T) > bytes.size()) return false;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::map<std::string, ElfSymbol> readElfSymbols(const std::string& path) {
  std::map<std::string, ElfSymbol> symbols;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // 52 bytes is the ELF32 header; the two 1s mean 32-bit and little-endian. The literal is split
  // because the E would otherwise be read as part of the hex escape.
  if (bytes.size() < 52 || std::memcmp(bytes.data(), "\x7F" "ELF\x01\x01", 6) != 0) return symbols;
  uint32_t shoff = 0;
  uint16_t shentsize = 0, shnum = 0;
  readAt(bytes, 32, shoff);
  readAt(bytes, 46, shentsize);
  readAt(bytes, 48, shnum);
  for (uint32_t i = 0; i < shnum; ++i) {
    const uint64_t header = shoff + uint64_t{i} * shentsize;
    uint32_t type = 0, offset = 0, size = 0, link = 0, entsize = 0;
    readAt(bytes, header + 4, type);
    if (type != 2) continue;  // SHT_SYMTAB
    readAt(bytes, header + 16, offset);
    readAt(bytes, header + 20, size);
    readAt(bytes, header + 24, link);
    readAt(bytes, header + 36, entsize);
    uint32_t stringsOffset = 0, stringsSize = 0;
    const uint64_t stringsHeader = shoff + uint64_t{link} * shentsize;
    readAt(bytes, stringsHeader + 16, stringsOffset);
    readAt(bytes, stringsHeader + 20, stringsSize);
    // An entry size of 0 would keep the loop below from advancing.
    if (entsize < 16 || uint64_t{stringsOffset} + stringsSize > bytes.size()) return symbols;
    for (uint32_t at = 0; at + entsize <= size; at += entsize) {
      uint32_t name = 0, value = 0, symbolSize = 0;
      uint8_t info = 0;
      readAt(bytes, uint64_t{offset} + at, name);
      readAt(bytes, uint64_t{offset} + at + 4, value);
      readAt(bytes, uint64_t{offset} + at + 8, symbolSize);
      readAt(bytes, uint64_t{offset} + at + 12, info);
      const uint8_t kind = info & 0xF;
      if ((kind != 1 && kind != 2) || name >= stringsSize) continue;  // STT_OBJECT, STT_FUNC
      const char* text = reinterpret_cast<const char*>(bytes.data() + stringsOffset + name);
      // strnlen stops at the end of the string section if a name has no terminator. Of symbols
      // sharing a name, the last one wins.
      symbols[std::string(text, strnlen(text, stringsSize - name))] = {value, symbolSize, kind == 2};
    }
  }
  return symbols;
}
