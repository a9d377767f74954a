#pragma once
// The function and data symbols of a little-endian ELF32 file (name to
// address), read from its symbol table, for tests that bind host handlers to
// a kit program's library names and read its globals.

#include <cstdint>
#include <map>
#include <string>

struct ElfSymbol {
  uint32_t address = 0;
  uint32_t size = 0;
  bool function = false;
};

// Empty when the file cannot be read or has no symbol table.
std::map<std::string, ElfSymbol> readElfSymbols(const std::string& path);
