// A small, independent ELF32 little-endian reader for the kit's tests: the
// header, program headers, section headers and the symbol table. It reads
// fields by offset as the ELF format lays them out, so it does not
// depend on the runtime's loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace guest_kit_test {

struct ElfSegment {
    uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0, align = 0;
};

struct ElfSection {
    std::string name;
    uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, entsize = 0;
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t info = 0;
    uint16_t section = 0;
    int type() const { return info & 0xF; }   // 2 = function
    int binding() const { return info >> 4; } // 1 = global
};

struct ElfImage {
    std::vector<uint8_t> bytes;
    uint8_t elfClass = 0, dataEncoding = 0;
    uint16_t type = 0, machine = 0;
    uint32_t entry = 0, flags = 0;
    std::vector<ElfSegment> segments;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;

    // Reads and parses a file; on failure returns nothing and sets error.
    static std::optional<ElfImage> load(const std::string &path, std::string &error);

    const ElfSection *section(const std::string &name) const;
    const ElfSymbol *symbol(const std::string &name) const;
    uint32_t word(uint32_t fileOffset) const;
    // The 32-bit word at a virtual address inside a PT_LOAD's file bytes.
    std::optional<uint32_t> wordAt(uint32_t vaddr) const;
};

} // namespace guest_kit_test
