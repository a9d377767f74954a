// Reading, checking, placing and relocating IRX images.
#include "irx_loader.h"

#include "iop_bus.h"

#include <algorithm>
#include <cstring>

namespace velk::iop {
namespace {

constexpr uint64_t kMaximumImage = 0x400'0000;  // 64 MiB
constexpr uint32_t kPtLoad = 1, kPtMipsRegInfo = 0x7000'0000, kPtIrxModule = 0x7000'0080;
constexpr uint32_t kShtSymtab = 2, kShtRela = 4, kShtNobits = 8, kShtRel = 9, kShtMipsRegInfo = 0x7000'0006;
constexpr uint32_t kShfAlloc = 2;

// These readers check no bounds. Callers first prove the range with fits or with a size they
// worked out themselves.
uint16_t u16(const std::vector<uint8_t>& b, uint64_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t u32(const std::vector<uint8_t>& b, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint32_t u32(const uint8_t* b) {
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}
// Subtracting after the first test keeps the sum of offset and length from ever being formed, so
// huge header values cannot wrap around. A zero length right at the end of the image passes.
bool fits(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length) {
  return offset <= image.size() && length <= image.size() - offset;
}
// The alignment must not be 0, since it is a divisor; it need not be a power of two.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

struct ProgramHeader {
  uint32_t type, offset, vaddr, filesz, memsz;
};

struct HeaderFields {
  uint16_t type, phentsize, phnum, shentsize, shnum;
  uint32_t entry, phoff, shoff;
};

// Reads up to byte 0x31, so it takes only a header that has passed isMipsElf32Header.
HeaderFields headerFields(const uint8_t* b) {
  auto h16 = [&](int at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
  return {h16(0x10), h16(0x2A), h16(0x2C), h16(0x2E), h16(0x30), u32(b + 0x18), u32(b + 0x1C), u32(b + 0x20)};
}

}  // namespace

// Class 1 is 32-bit, data 1 is little-endian and machine 8 is MIPS. The header's own size field
// must also cover the 52 bytes.
bool isMipsElf32Header(const uint8_t* b, size_t size) {
  if (size < 52) return false;
  return b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F' && b[4] == 1 && b[5] == 1 &&
         (b[0x12] | (b[0x13] << 8)) == 8 && (b[0x28] | (b[0x29] << 8)) >= 52;
}

bool readHostFile(IopHost& host, std::string_view ps2Path, std::vector<uint8_t>& bytes) {
  const std::string resolved = host.resolveHostPath(ps2Path);
  // An empty resolution falls back to the guest path as it was given.
  const uint64_t handle = host.openFile(resolved.empty() ? ps2Path : std::string_view(resolved));
  if (handle == 0) return false;
  uint64_t size = 0, read = 0;
  bool ok = host.fileSize(handle, size) && size != 0 && size <= kMaximumImage;
  if (ok) {
    bytes.assign(size, 0);
    // A short read counts as failure, and the handle is closed either way.
    ok = host.readFile(handle, 0, bytes.data(), size, read) && read == size;
  }
  host.closeFile(handle);
  return ok;
}

// Memory has no file length, so the size is found in two passes: first far enough to hold both
// header tables, then far enough to hold everything those tables point at.
bool readEeElfImage(IopHost& host, uint32_t address, std::vector<uint8_t>& bytes) {
  uint8_t header[52];
  if (!host.readEeMemory(address, header, sizeof header) || !isMipsElf32Header(header, sizeof header)) return false;
  const HeaderFields h = headerFields(header);
  // With two 32-byte program headers at 52 and ten 40-byte section headers at 0x1000, the first
  // pass reads 0x1190 bytes.
  uint64_t size = std::max<uint64_t>({52, uint64_t(h.phoff) + uint64_t(h.phnum) * h.phentsize,
                                      uint64_t(h.shoff) + uint64_t(h.shnum) * h.shentsize});
  if (size > kMaximumImage) return false;
  bytes.assign(size, 0);
  if (!host.readEeMemory(address, bytes.data(), size)) return false;
  if (h.shnum && h.shentsize >= 40)
    for (uint32_t i = 0; i < h.shnum; ++i) {
      const uint64_t at = h.shoff + uint64_t(i) * h.shentsize;
      // A NOBITS section takes no bytes in the image, so its size must not lengthen the read.
      if (u32(bytes, at + 4) != kShtNobits) size = std::max<uint64_t>(size, uint64_t(u32(bytes, at + 16)) + u32(bytes, at + 20));
    }
  if (h.phnum && h.phentsize >= 32)
    for (uint32_t i = 0; i < h.phnum; ++i) {
      const uint64_t at = h.phoff + uint64_t(i) * h.phentsize;
      size = std::max<uint64_t>(size, uint64_t(u32(bytes, at + 4)) + u32(bytes, at + 16));
    }
  if (size > kMaximumImage) return false;
  bytes.assign(size, 0);
  return host.readEeMemory(address, bytes.data(), size);
}

// Patches words already copied to IOP RAM. With irx set, an entry's offset counts from the load
// base; otherwise it counts from the section named by the table's info field. An entry outside RAM
// or of a type above 6 is skipped and makes the result false, while the rest are still applied.
bool applyIrxRelocations(const std::vector<uint8_t>& image, const std::vector<IrxSection>& sections, uint32_t delta,
                         uint32_t base, bool irx, IopBus& bus) {
  struct PendingHigh {
    uint32_t place, symbolValue, symbol;
  };
  // A HI16 entry cannot be finished alone, because the carry into it depends on the low half. It
  // waits here for a LO16 entry with the same symbol.
  std::vector<PendingHigh> pending;
  bool complete = true;
  for (const IrxSection& rel : sections) {
    if ((rel.type != kShtRel && rel.type != kShtRela) || rel.info >= sections.size()) continue;
    const uint32_t target = sections[rel.info].address + delta;
    struct Symbol {
      uint32_t value;
      uint16_t section;
    };
    std::vector<Symbol> symbols;
    if (rel.link < sections.size()) {
      const IrxSection& table = sections[rel.link];
      // Besides covering the fields read, the minimum entry size keeps the loop moving: a step of
      // 0 would never end.
      if (table.type == kShtSymtab && table.entrySize >= 16 && fits(image, table.offset, table.size))
        for (uint64_t at = table.offset; at + 16 <= uint64_t(table.offset) + table.size; at += table.entrySize)
          symbols.push_back({u32(image, at + 4), u16(image, at + 14)});
    }
    const bool rela = rel.type == kShtRela;
    // Raising the size to the smallest real entry prevents an endless loop on 0 and keeps each
    // read inside its entry.
    const uint32_t entrySize = std::max<uint32_t>(rel.entrySize, rela ? 12 : 8);
    if (!fits(image, rel.offset, rel.size)) continue;
    for (uint64_t at = 0; at + entrySize <= rel.size; at += entrySize) {
      const uint32_t offset = u32(image, rel.offset + at), info = u32(image, rel.offset + at + 4);
      const uint32_t type = info & 0xFF, symbol = info >> 8;
      // In an IRX, symbol 0 means the load base itself. A named symbol moves by delta unless its
      // section index is 0, which marks it undefined.
      uint32_t s = irx ? base : 0;
      if (symbol < symbols.size() && (!irx || symbol != 0))
        s = symbols[symbol].value + (symbols[symbol].section != 0 ? delta : 0);
      const uint32_t place = (irx ? base : target) + offset;
      // All four bytes of the word must lie in RAM. The sum is made in 64 bits, so a large offset
      // cannot wrap back into range.
      if (uint64_t(irx ? base : target) + offset + 3 >= kIopRamBytes || type > 6) {
        complete = false;
        continue;
      }
      const uint32_t w = bus.read32(place);
      // REL keeps its addend in the word being patched, RELA in the third word of the entry.
      const uint32_t a = rela ? u32(image, rel.offset + at + 8) : w;
      switch (type) {
        case 0: break;
        case 1: bus.write32(place, (w & 0xFFFF'0000u) | ((a + s) & 0xFFFF)); break;
        case 2:
        case 3: bus.write32(place, a + s); break;
        // The jump field counts words, so it is scaled to bytes, moved and scaled back: field 0x40
        // with s 0x1'0000 becomes 0x4040. The top six bits, the opcode, stay.
        case 4: bus.write32(place, (w & 0xFC00'0000u) | ((((w & 0x3FF'FFFFu) * 4 + s) >> 2) & 0x3FF'FFFFu)); break;
        case 5: pending.push_back({place, s, symbol}); break;
        case 6: {
          const uint32_t low = w & 0xFFFF;
          // One LO16 settles every waiting HI16 of its symbol; those of other symbols stay queued.
          for (auto it = pending.begin(); it != pending.end();) {
            if (it->symbol != symbol) {
              ++it;
              continue;
            }
            const uint32_t h = bus.read32(it->place);
            // The CPU sign-extends the low half when adding it, so 0x8000 rounds the high half up
            // to make up for that. High 1, low 0x9000 and symbol value 0x1'0000 give 0x2'1000
            // before the shift, so high becomes 2, and 0x2'0000 - 0x7000 is the wanted 0x1'9000.
            const uint32_t high = (((h & 0xFFFF) << 16) + static_cast<uint32_t>(static_cast<int16_t>(low)) +
                                   it->symbolValue + 0x8000) >> 16;
            bus.write32(it->place, (h & 0xFFFF'0000u) | (high & 0xFFFF));
            it = pending.erase(it);
          }
          bus.write32(place, (w & 0xFFFF'0000u) | ((s + low) & 0xFFFF));
          break;
        }
      }
    }
  }
  return complete;
}

// The outcome stays Failed on every early return that sets no other. Copying can fail after the
// base and the new cursor are filled in, so callers must look at the outcome before the other
// fields.
IrxPlacement loadIrxElfImage(const std::vector<uint8_t>& image, IopBus& bus, uint32_t arenaCursor) {
  IrxPlacement out;
  out.newArenaCursor = arenaCursor;
  if (image.size() < 52) return out;
  if (!isMipsElf32Header(image.data(), image.size())) {
    out.outcome = IrxOutcome::HeaderRejected;
    return out;
  }
  const HeaderFields h = headerFields(image.data());

  std::vector<ProgramHeader> programs;
  if (h.phnum && h.phentsize >= 32 && fits(image, h.phoff, uint64_t(h.phnum) * h.phentsize))
    for (uint32_t i = 0; i < h.phnum; ++i) {
      const uint64_t at = h.phoff + uint64_t(i) * h.phentsize;
      programs.push_back({u32(image, at), u32(image, at + 4), u32(image, at + 8), u32(image, at + 16), u32(image, at + 20)});
    }
  std::vector<IrxSection> sections;
  if (h.shnum && h.shentsize >= 40 && fits(image, h.shoff, uint64_t(h.shnum) * h.shentsize))
    for (uint32_t i = 0; i < h.shnum; ++i) {
      const uint64_t at = h.shoff + uint64_t(i) * h.shentsize;
      sections.push_back({u32(image, at + 4), u32(image, at + 8), u32(image, at + 12), u32(image, at + 16),
                          u32(image, at + 20), u32(image, at + 24), u32(image, at + 28), u32(image, at + 32),
                          u32(image, at + 36)});
    }

  uint64_t lowest = ~uint64_t{0}, highest = 0;
  bool loadCounted = false;
  for (const ProgramHeader& p : programs)
    if (p.type == kPtLoad && p.memsz) {
      loadCounted = true;
      lowest = std::min<uint64_t>(lowest, p.vaddr);
      highest = std::max<uint64_t>(highest, uint64_t(p.vaddr) + p.memsz);
    }
  bool sectionsCounted = false;
  // Sections decide the extent only when no loadable segment has a size in memory.
  if (!loadCounted) {
    // Sections that have an address count by it; sections without one (all
    // of them in a relocatable object) are laid out after those, one after
    // another, and the image reserves what that layout spans.
    for (const IrxSection& s : sections)
      if ((s.flags & kShfAlloc) && s.size && s.address) {
        sectionsCounted = true;
        lowest = std::min<uint64_t>(lowest, s.address);
        highest = std::max<uint64_t>(highest, uint64_t(s.address) + s.size);
      }
    uint64_t cursor = sectionsCounted ? highest : 0;
    // The address is written back into the section, because copying and relocation below both use
    // it. From cursor 0, a 0x30-byte section aligned to 16 lands at 0, and a 0x10-byte one aligned
    // to 64 lands at 0x40, which makes highest 0x50.
    for (IrxSection& s : sections)
      if ((s.flags & kShfAlloc) && s.size && s.address == 0) {
        cursor = alignUp(cursor, std::max<uint32_t>(s.alignment, 4));
        if (cursor > 0xFFFF'FFFFull) return out;
        s.address = static_cast<uint32_t>(cursor);
        if (!sectionsCounted) lowest = std::min<uint64_t>(lowest, cursor);
        sectionsCounted = true;
        cursor += s.size;
        highest = std::max(highest, cursor);
      }
  }
  if (!loadCounted && !sectionsCounted) lowest = highest = 0;
  // An image with no extent still reserves 0x1000 bytes.
  const uint64_t span = highest > lowest ? highest - lowest : 0x1000;
  const uint64_t size = alignUp(span, 256);
  // The cap is itself a multiple of 256 and keeps the narrowing from wrapping.
  out.size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFF'FF00u));

  uint32_t delta;
  // Type 2 is an executable with fixed addresses. It stays where it was linked if it ends within
  // RAM and starts at 0 or not below the arena, and the cursor does not move. Anything else goes
  // into the arena.
  if (h.type == 2 && highest <= kIopRamBytes && (lowest == 0 || lowest >= kModuleArenaBase)) {
    out.base = static_cast<uint32_t>(lowest);
    delta = 0;
  } else {
    const uint64_t base = alignUp(arenaCursor, 256);
    // An image that would end exactly at the arena's end is refused too. Otherwise cursor 0x1'0234
    // and size 0x1300 give base 0x1'0300 and a new cursor of 0x1'1600.
    if (base + size >= kModuleArenaEnd) {
      out.outcome = IrxOutcome::ArenaExhausted;
      return out;
    }
    out.base = static_cast<uint32_t>(base);
    out.newArenaCursor = static_cast<uint32_t>(base + size);
    // This may wrap, and the later additions wrap back: lowest 0x2'0000 and base 0x1'0300 give
    // 0xFFFF'0300, which takes address 0x2'0010 to 0x1'0310.
    delta = out.base - static_cast<uint32_t>(lowest);
  }

  if (loadCounted) {
    for (const ProgramHeader& p : programs) {
      if (p.type != kPtLoad || p.memsz == 0) continue;
      const uint32_t d = p.vaddr + delta;
      if (!fits(image, p.offset, p.filesz) || p.memsz < p.filesz || d >= kIopRamBytes || p.memsz > kIopRamBytes - d)
        return out;
      if (!bus.copyIn(d, image.data() + p.offset, p.filesz)) return out;
      // The part of a segment beyond its file bytes must read as zero.
      if (p.memsz > p.filesz && !bus.zeroFill(d + p.filesz, p.memsz - p.filesz)) return out;
    }
  } else {
    for (const IrxSection& s : sections) {
      if (!(s.flags & kShfAlloc) || s.size == 0) continue;
      const uint32_t d = s.address + delta;
      if (d >= kIopRamBytes || s.size > kIopRamBytes - d) return out;
      if (s.type == kShtNobits) {
        if (!bus.zeroFill(d, s.size)) return out;
      } else if (!fits(image, s.offset, s.size) || !bus.copyIn(d, image.data() + s.offset, s.size)) {
        return out;
      }
    }
  }

  // Must follow the copying, since relocation reads and rewrites the placed words.
  out.relocationsComplete = applyIrxRelocations(image, sections, delta, out.base, h.type == 0xFF80 || h.type == 0xFF81, bus);

  out.entry = h.entry + delta;
  for (const ProgramHeader& p : programs)
    if (p.type == kPtIrxModule && p.filesz >= 12 && fits(image, p.offset, 12)) {
      out.entry = u32(image, p.offset + 4) + delta;
      // A gp of 0 means none is given. It is left without delta, so that the tests for 0 below go
      // on to the register-info segment and then the register-info section.
      if (const uint32_t gp = u32(image, p.offset + 8)) out.gp = gp + delta;
      break;
    }
  if (out.gp == 0) {
    for (const ProgramHeader& p : programs)
      if (p.type == kPtMipsRegInfo && p.filesz >= 24 && fits(image, p.offset, 24)) {
        if (const uint32_t gp = u32(image, p.offset + 20)) out.gp = gp + delta;
        break;
      }
  }
  if (out.gp == 0) {
    for (const IrxSection& s : sections)
      if (s.type == kShtMipsRegInfo && s.size >= 24 && fits(image, s.offset, 24)) {
        if (const uint32_t gp = u32(image, s.offset + 20)) out.gp = gp + delta;
        break;
      }
  }
  out.outcome = IrxOutcome::Placed;
  return out;
}

}  // namespace velk::iop
