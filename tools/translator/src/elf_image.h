// The guest ELF as the translator sees it: loadable segments, the sections
// that hold code, and the symbol table when the file still has one.
//
// Only what translation needs is kept. Every check that fails throws
// TranslatorError with a message that names the file's problem, so a broken
// ELF gives one clear line and never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velk::translator {

// The one error type of the translator: a message for the user, no stack.
class TranslatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ElfSegment {
    uint32_t address = 0;          // guest virtual address of the first byte
    uint32_t memorySize = 0;       // bytes in memory (file bytes, then zeros)
    std::vector<uint8_t> bytes;    // the file bytes (filesz)
    bool executable = false;       // PF_X
};

struct ElfSection {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    bool executable = false;       // SHF_EXECINSTR
    bool allocated = false;        // SHF_ALLOC
};

enum class ElfSymbolKind { Function, Object, Other };

struct ElfSymbol {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    ElfSymbolKind kind = ElfSymbolKind::Other;
};

class ElfImage {
public:
    // Parses a whole ELF file held in memory; throws TranslatorError.
    static ElfImage parse(const std::vector<uint8_t>& file, const std::string& displayName);
    // Reads and parses a file from disk; throws TranslatorError.
    static ElfImage load(const std::string& path);

    uint32_t entry() const { return m_entry; }
    const std::vector<ElfSegment>& segments() const { return m_segments; }
    const std::vector<ElfSection>& sections() const { return m_sections; }
    const std::vector<ElfSymbol>& symbols() const { return m_symbols; }

    // The 32-bit little-endian word at a guest address inside a segment's
    // file bytes, or nothing when no segment holds all four bytes.
    std::optional<uint32_t> word(uint32_t address) const;
    // True when the address lies inside a segment's file bytes.
    bool isLoaded(uint32_t address) const;

    // Address ranges that hold code: the executable sections when the file
    // has section headers naming any, else the executable segments.
    struct Range {
        uint32_t begin;
        uint32_t end;   // exclusive
    };
    std::vector<Range> codeRanges() const;
    bool isCode(uint32_t address) const;

private:
    uint32_t m_entry = 0;
    std::vector<ElfSegment> m_segments;
    std::vector<ElfSection> m_sections;
    std::vector<ElfSymbol> m_symbols;
    std::vector<Range> m_codeRanges;
};

} // namespace velk::translator
