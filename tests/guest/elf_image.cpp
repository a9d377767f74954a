/*
 * Reads a whole file into memory and decodes it in one pass, with later steps leaning on earlier
 * ones: the header gives the table positions, the section headers give the name table, and the
 * named sections give the symbols. Offsets taken from the file are checked against its size before
 * fixed-size records are read. The lookups then search the decoded vectors or go back to the kept
 * bytes.
 */
#include "elf_image.h"

#include <fstream>
#include <iterator>

namespace guest_kit_test {
namespace {

uint16_t read16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The casts come before the shifts because a byte promotes to int, and a top byte of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t read32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Takes 64-bit values so that two 32-bit file fields cannot wrap when added: 0xFFFFFFF0 + 0x20
// stays 0x100000010 and is refused.
bool inside(const std::vector<uint8_t> &b, uint64_t at, uint64_t length) { return at + length <= b.size(); }

// Stops at the NUL or at the end of the file, so an offset past the end gives an empty string.
std::string cString(const std::vector<uint8_t> &b, uint64_t at)
{
    std::string s;
    while (at < b.size() && b[at]) s += char(b[at++]);
    return s;
}

} // namespace

std::optional<ElfImage> ElfImage::load(const std::string &path, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    ElfImage image;
    image.bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto &b = image.bytes;
    // 52 bytes is the full ELF32 header, which covers all the fixed offsets read below, up to
    // shstrndx at 50.
    if (b.size() < 52 || read32(b, 0) != 0x464C457Fu) {
        error = "not an ELF file: " + path;
        return std::nullopt;
    }
    image.elfClass = b[4];
    image.dataEncoding = b[5];
    if (image.elfClass != 1 || image.dataEncoding != 1) {
        error = "not ELF32 little-endian: " + path;
        return image; // the header fields read so far are still of use
    }
    image.type = read16(b, 16);
    image.machine = read16(b, 18);
    image.entry = read32(b, 24);
    const uint32_t phoff = read32(b, 28), shoff = read32(b, 32);
    image.flags = read32(b, 36);
    const uint16_t phentsize = read16(b, 42), phnum = read16(b, 44);
    const uint16_t shentsize = read16(b, 46), shnum = read16(b, 48), shstrndx = read16(b, 50);

    for (uint16_t i = 0; i < phnum; ++i) {
        // The stride is the file's own phentsize, which may exceed the 32 bytes read: with phoff
        // 52 and phentsize 32, entry 1 is at 84.
        const uint64_t at = phoff + uint64_t(i) * phentsize;
        if (phentsize < 32 || !inside(b, at, 32)) {
            error = "program header out of range";
            return std::nullopt;
        }
        ElfSegment s;
        s.type = read32(b, at);
        s.offset = read32(b, at + 4);
        s.vaddr = read32(b, at + 8);
        s.paddr = read32(b, at + 12);
        s.filesz = read32(b, at + 16);
        s.memsz = read32(b, at + 20);
        s.flags = read32(b, at + 24);
        s.align = read32(b, at + 28);
        image.segments.push_back(s);
    }

    // Names wait for a second pass, since the section holding their text may come after the
    // sections it names.
    std::vector<uint32_t> nameOffsets;
    for (uint16_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + uint64_t(i) * shentsize;
        if (shentsize < 40 || !inside(b, at, 40)) {
            error = "section header out of range";
            return std::nullopt;
        }
        ElfSection s;
        nameOffsets.push_back(read32(b, at));
        s.type = read32(b, at + 4);
        s.flags = read32(b, at + 8);
        s.addr = read32(b, at + 12);
        s.offset = read32(b, at + 16);
        s.size = read32(b, at + 20);
        s.link = read32(b, at + 24);
        s.entsize = read32(b, at + 36);
        image.sections.push_back(s);
    }
    if (shstrndx < image.sections.size()) {
        const uint32_t base = image.sections[shstrndx].offset;
        for (size_t i = 0; i < image.sections.size(); ++i) image.sections[i].name = cString(b, uint64_t(base) + nameOffsets[i]);
    }

    for (const auto &s : image.sections) {
        if (s.type != 2 /* SHT_SYMTAB */) continue;
        if (s.link >= image.sections.size() || !inside(b, s.offset, s.size)) {
            error = "bad symbol table";
            return std::nullopt;
        }
        const uint32_t strings = image.sections[s.link].offset;
        // Each symbol record takes 16 bytes; a shorter remainder at the end is ignored.
        for (uint32_t at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
            ElfSymbol sym;
            sym.name = cString(b, uint64_t(strings) + read32(b, at));
            sym.value = read32(b, at + 4);
            sym.size = read32(b, at + 8);
            sym.info = b[at + 12];
            sym.section = read16(b, at + 14);
            image.symbols.push_back(sym);
        }
    }
    return image;
}

// Returns the first match, or null. The pointer refers into this image's vector, so it must not
// outlive the image.
const ElfSection *ElfImage::section(const std::string &name) const
{
    for (const auto &s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

const ElfSymbol *ElfImage::symbol(const std::string &name) const
{
    for (const auto &s : symbols)
        if (s.name == name) return &s;
    return nullptr;
}

// Takes a file offset, not an address; 0 may mean out of range or a stored zero.
uint32_t ElfImage::word(uint32_t fileOffset) const { return inside(bytes, fileOffset, 4) ? read32(bytes, fileOffset) : 0; }

std::optional<uint32_t> ElfImage::wordAt(uint32_t vaddr) const
{
    for (const auto &s : segments) {
        // All four bytes must come from the file, so zero-filled memory beyond filesz has no word.
        // With vaddr 0x100000 and filesz 0x200, 0x1001FC is accepted and 0x1001FD is not.
        if (s.type != 1 || vaddr < s.vaddr || uint64_t(vaddr) + 4 > uint64_t(s.vaddr) + s.filesz) continue;
        const uint64_t at = uint64_t(s.offset) + (vaddr - s.vaddr);
        if (!inside(bytes, at, 4)) return std::nullopt;
        return read32(bytes, at);
    }
    return std::nullopt;
}

} // namespace guest_kit_test
