/*
 * Turns the bytes of a 32-bit little-endian MIPS ELF into an ElfImage. load reads the whole file
 * and hands it to parse, which checks the header, copies the loadable segments, reads sections and
 * symbols, and last derives the code ranges. That order matters: trimming the ranges calls word,
 * which reads the segments, and the entry check calls isCode, which reads the finished ranges.
 * Once parse returns, the lookups only walk the stored segments and ranges.
 */
#include "elf_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velk::translator {
namespace {

// ELF32 field offsets (System V ABI); the file is little-endian by the check below.
constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kProgramHeaderSize = 32;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint16_t kMachineMips = 8;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPfExecute = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShfAlloc = 2;
constexpr uint32_t kShfExecinstr = 4;
constexpr uint8_t kSttObject = 1;
constexpr uint8_t kSttFunc = 2;
constexpr uint32_t kSymbolSize = 16;

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// Bounds-checked little-endian reads over the file bytes. It keeps references only, so the vector
// and the name must outlive it; parse uses it as a local.
class Reader {
public:
    Reader(const std::vector<uint8_t>& file, const std::string& name) : m_file(file), m_name(name) {}
    uint8_t u8(uint64_t offset) const {
        need(offset, 1);
        return m_file[offset];
    }
    uint16_t u16(uint64_t offset) const {
        need(offset, 2);
        return static_cast<uint16_t>(m_file[offset] | (m_file[offset + 1] << 8));
    }
    uint32_t u32(uint64_t offset) const {
        need(offset, 4);
        // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more
        // shifted by 24 as a signed int would reach the sign bit. Bytes 78 56 34 12 give
        // 0x12345678.
        return static_cast<uint32_t>(m_file[offset]) | (static_cast<uint32_t>(m_file[offset + 1]) << 8) |
               (static_cast<uint32_t>(m_file[offset + 2]) << 16) | (static_cast<uint32_t>(m_file[offset + 3]) << 24);
    }
    void need(uint64_t offset, uint64_t length) const {
        // Compares by subtraction so that offset + length can't overflow the test. In a 100-byte
        // file, offset 96 with length 4 passes and length 5 fails; offset 100 with length 0
        // passes.
        if (offset > m_file.size() || length > m_file.size() - offset)
            fail("truncated file: needs bytes up to offset " + hex(static_cast<uint32_t>(offset + length)) +
                 " but has " + hex(static_cast<uint32_t>(m_file.size())));
    }
    [[noreturn]] void fail(const std::string& what) const { throw TranslatorError(m_name + ": " + what); }
    uint64_t size() const { return m_file.size(); }
    // Does no check itself: call need for the whole span first.
    const uint8_t* at(uint64_t offset) const { return m_file.data() + offset; }

private:
    const std::vector<uint8_t>& m_file;
    const std::string& m_name;
};

} // namespace

ElfImage ElfImage::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw TranslatorError(path + ": cannot open file");
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(file, path);
}

ElfImage ElfImage::parse(const std::vector<uint8_t>& file, const std::string& displayName) {
    Reader r(file, displayName);
    // Must come before the memcmp, which reads the vector directly without the reader's check.
    if (file.size() < kHeaderSize)
        r.fail("not an ELF file (shorter than an ELF32 header)");
    // The literal is split because E is a hex digit and would otherwise be taken into the \x
    // escape.
    if (std::memcmp(file.data(), "\x7f" "ELF", 4) != 0)
        r.fail("not an ELF file (bad magic)");
    if (r.u8(4) != 1)
        r.fail("not a 32-bit ELF file");
    if (r.u8(5) != 1)
        r.fail("not a little-endian ELF file");
    if (r.u16(18) != kMachineMips)
        r.fail("not a MIPS ELF file (machine " + std::to_string(r.u16(18)) + ")");

    ElfImage image;
    image.m_entry = r.u32(24);
    const uint32_t phoff = r.u32(28);
    const uint32_t shoff = r.u32(32);
    const uint16_t phentsize = r.u16(42);
    const uint16_t phnum = r.u16(44);
    const uint16_t shentsize = r.u16(46);
    const uint16_t shnum = r.u16(48);
    const uint16_t shstrndx = r.u16(50);

    if (phnum == 0)
        r.fail("no program headers");
    // Larger entries are accepted, since phentsize is the stride and only the first 32 bytes of
    // each entry are read.
    if (phentsize < kProgramHeaderSize)
        r.fail("program header entries too small");
    for (uint32_t i = 0; i < phnum; ++i) {
        // Computed in 64 bits so a table offset near 4 GiB can't wrap back to the start of the
        // file.
        const uint64_t ph = phoff + static_cast<uint64_t>(i) * phentsize;
        r.need(ph, kProgramHeaderSize);
        if (r.u32(ph) != kPtLoad)
            continue;
        const uint32_t offset = r.u32(ph + 4);
        const uint32_t vaddr = r.u32(ph + 8);
        const uint32_t filesz = r.u32(ph + 16);
        const uint32_t memsz = r.u32(ph + 20);
        const uint32_t flags = r.u32(ph + 24);
        if (filesz > memsz)
            r.fail("segment " + std::to_string(i) + " has more file bytes than memory bytes");
        // Ending exactly at the top is allowed: 0xFFFFF000 plus 0x1000 gives 0x100000000, which
        // passes.
        if (static_cast<uint64_t>(vaddr) + memsz > 0x1'0000'0000ull)
            r.fail("segment " + std::to_string(i) + " wraps past the end of the address space");
        r.need(offset, filesz);
        ElfSegment segment;
        segment.address = vaddr;
        segment.memorySize = memsz;
        // Copies the file bytes, so the image does not depend on the input vector. The zero-filled
        // rest up to memorySize is not stored, which is why word and isLoaded find nothing there.
        segment.bytes.assign(r.at(offset), r.at(offset) + filesz);
        segment.executable = (flags & kPfExecute) != 0;
        image.m_segments.push_back(std::move(segment));
    }
    if (image.m_segments.empty())
        r.fail("no loadable segment");

    // Sections are optional (a fully stripped file may drop them); when present
    // they tell code from data inside a read-write-execute segment.
    if (shoff != 0 && shnum != 0) {
        if (shentsize < kSectionHeaderSize)
            r.fail("section header entries too small");
        auto sectionHeader = [&](uint32_t index) {
            const uint64_t sh = shoff + static_cast<uint64_t>(index) * shentsize;
            r.need(sh, kSectionHeaderSize);
            return sh;
        };
        // An index past the table gives an empty name instead of an error, and strnlen stops at
        // the table's end when the terminator is missing.
        auto cString = [&](uint64_t tableOffset, uint64_t tableSize, uint32_t index) -> std::string {
            if (index >= tableSize)
                return {};
            r.need(tableOffset, tableSize);
            const char* begin = reinterpret_cast<const char*>(r.at(tableOffset + index));
            const size_t maxLength = tableSize - index;
            return std::string(begin, strnlen(begin, maxLength));
        };
        // Both stay zero when shstrndx names no section; every section then gets an empty name,
        // and parsing goes on.
        uint64_t shstrOffset = 0, shstrSize = 0;
        if (shstrndx < shnum) {
            const uint64_t sh = sectionHeader(shstrndx);
            shstrOffset = r.u32(sh + 16);
            shstrSize = r.u32(sh + 20);
        }
        for (uint32_t i = 0; i < shnum; ++i) {
            const uint64_t sh = sectionHeader(i);
            ElfSection section;
            section.name = cString(shstrOffset, shstrSize, r.u32(sh));
            section.address = r.u32(sh + 12);
            section.size = r.u32(sh + 20);
            const uint32_t flags = r.u32(sh + 8);
            section.allocated = (flags & kShfAlloc) != 0;
            section.executable = (flags & kShfExecinstr) != 0;
            image.m_sections.push_back(section);

            if (r.u32(sh + 4) == kShtSymtab) {
                const uint32_t symOffset = r.u32(sh + 16);
                const uint32_t symSize = r.u32(sh + 20);
                const uint32_t link = r.u32(sh + 24);
                if (link >= shnum)
                    r.fail("symbol table names a missing string table");
                const uint64_t strSh = sectionHeader(link);
                const uint32_t strOffset = r.u32(strSh + 16);
                const uint32_t strSize = r.u32(strSh + 20);
                // Such a section occupies no file space, so its offset and size do not describe
                // bytes that could be read as names.
                if (r.u32(strSh + 4) == kShtNobits)
                    r.fail("symbol string table has no file bytes");
                r.need(symOffset, symSize);
                // Starts at the second entry because entry 0 is the reserved null symbol. A
                // partial last entry is ignored: with symSize 40 only the entry at 16 is read, as
                // 32 + 16 exceeds 40.
                for (uint32_t s = kSymbolSize; s + kSymbolSize <= symSize; s += kSymbolSize) {
                    const uint64_t sym = symOffset + s;
                    ElfSymbol symbol;
                    symbol.name = cString(strOffset, strSize, r.u32(sym));
                    symbol.address = r.u32(sym + 4);
                    symbol.size = r.u32(sym + 8);
                    // The low four bits hold the type and the high four the binding, so 0x12 is a
                    // function.
                    const uint8_t type = r.u8(sym + 12) & 0xF;
                    const uint16_t shndx = r.u16(sym + 14);
                    if (shndx == 0 || symbol.name.empty())
                        continue; // undefined or nameless
                    symbol.kind = type == kSttFunc     ? ElfSymbolKind::Function
                                  : type == kSttObject ? ElfSymbolKind::Object
                                                       : ElfSymbolKind::Other;
                    image.m_symbols.push_back(std::move(symbol));
                }
            }
        }
    }

    for (const ElfSection& section : image.m_sections)
        if (section.executable && section.allocated && section.size != 0)
            image.m_codeRanges.push_back({section.address, section.address + section.size});
    // Fallback when no section qualified, as in a file without section headers. It uses the file
    // byte count, not memorySize, so zero fill is left out from the start.
    if (image.m_codeRanges.empty())
        for (const ElfSegment& segment : image.m_segments)
            if (segment.executable && !segment.bytes.empty())
                image.m_codeRanges.push_back({segment.address, segment.address + static_cast<uint32_t>(segment.bytes.size())});
    if (image.m_codeRanges.empty())
        r.fail("no executable code (no executable section or segment)");
    for (Range& range : image.m_codeRanges) {
        // Rounds inward to whole words: 0x1002 to 0x100B becomes 0x1004 to 0x1008.
        range.begin = (range.begin + 3u) & ~3u;
        range.end &= ~3u;
        // Only whole words of file bytes are code: past them comes zero fill,
        // and a segment that ends inside a word leaves its last bytes as data.
        for (uint32_t a = range.begin; a < range.end; a += 4)
            if (!image.word(a)) {
                // Cuts the range at the first word without file bytes. If that is the very first
                // word, the range becomes empty and is erased below.
                range.end = a;
                break;
            }
    }
    std::erase_if(image.m_codeRanges, [](const Range& range) { return range.begin >= range.end; });
    // Section order in the file need not follow addresses. Sorting gives codeRanges callers
    // ascending begins; overlapping ranges are not merged.
    std::sort(image.m_codeRanges.begin(), image.m_codeRanges.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    if (image.m_codeRanges.empty())
        r.fail("executable sections hold no file bytes");
    // Runs after trimming, so an entry point in zero fill is rejected too.
    if (image.m_entry % 4 != 0 || !image.isCode(image.m_entry))
        r.fail("entry point " + hex(image.m_entry) + " is not in the code");
    return image;
}

std::optional<uint32_t> ElfImage::word(uint32_t address) const {
    for (const ElfSegment& segment : m_segments) {
        // For an address below the segment this wraps to a huge value, but the address comparison
        // comes first in the condition and rejects it.
        const uint64_t offset = static_cast<uint64_t>(address) - segment.address;
        // All four bytes must come from one segment; a word split across two adjacent segments is
        // not found. No alignment is required: with 6 bytes at 0x1000, address 0x1002 works and
        // 0x1003 does not.
        if (address >= segment.address && offset + 4 <= segment.bytes.size()) {
            const uint8_t* p = segment.bytes.data() + offset;
            return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
    }
    return std::nullopt;
}

bool ElfImage::isLoaded(uint32_t address) const {
    // Tests a single byte, so it can hold where word returns nothing, such as at the last byte of
    // a segment.
    for (const ElfSegment& segment : m_segments)
        if (address >= segment.address && static_cast<uint64_t>(address) - segment.address < segment.bytes.size())
            return true;
    return false;
}

std::vector<ElfImage::Range> ElfImage::codeRanges() const { return m_codeRanges; }

// Says nothing about alignment: an address inside an instruction word also counts, hence the
// separate multiple-of-4 test on the entry point in parse.
bool ElfImage::isCode(uint32_t address) const {
    for (const Range& range : m_codeRanges)
        if (address >= range.begin && address < range.end)
            return true;
    return false;
}

} // namespace velk::translator
