// Further EE executables loaded by the game into guest memory (the SIF
// library's ELF loading): the file is checked as a 32-bit little-endian MIPS
// executable whose headers lie inside it, every loadable segment is copied
// to RAM or the scratchpad after a range check in 64-bit arithmetic, and the
// gp comes from the MIPS register-information segment or section.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/runtime_log.h"
#include "kernel_call_support.h"
#include "storage/storage_paths.h"

using namespace velk::kernel;
namespace fs = std::filesystem;

namespace {

// Caps both the path and the section name read from guest memory, terminator not counted; a longer
// string is cut at this length, not refused.
constexpr uint32_t kPathMaximum = 252;
// ELF32 record sizes. The program and section header sizes also serve as the smallest entry size
// accepted: a file may use larger entries, and the loops step by the file's own size while reading
// only these leading bytes.
constexpr uint32_t kElfHeaderBytes = 52;
constexpr uint32_t kProgramHeaderBytes = 32;
constexpr uint32_t kSectionHeaderBytes = 40;
constexpr uint32_t kRegInfoBytes = 24;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtMipsRegInfo = 0x7000'0000;
constexpr uint32_t kShtMipsRegInfo = 0x7000'0006;

uint32_t g_failureReports = 0;        // at most 16 "[SifLoadElfPart] failed" lines
uint32_t g_loadReports = 0;           // at most 16 "[SifLoadElfPart] loaded" lines
uint32_t g_sectionFilterReports = 0;  // at most 8 section-filter lines

// Shift binds tighter than the bitwise or, so bytes 08 00 give 8. The caller must have fetched the
// bytes already; there is no range check here.
uint16_t half(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
// Copying through memcpy allows offsets that are not 4-byte aligned. The value is taken in host
// byte order, so it matches the file on a little-endian host.
uint32_t word(const uint8_t* bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

// The bytes of one ELF file, from the host or from the mounted disc.
class ElfBytes {
 public:
  explicit ElfBytes(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  uint64_t size() const { return m_bytes.size(); }
  bool read(uint64_t offset, void* out, uint64_t length) const {
    // Subtracting instead of adding offset and length keeps the test from wrapping. With 100
    // bytes, offset 90 and length 20, 20 > 10 refuses the read and leaves the output untouched.
    if (offset > m_bytes.size() || length > m_bytes.size() - offset) return false;
    std::memcpy(out, m_bytes.data() + offset, length);
    return true;
  }

 private:
  std::vector<uint8_t> m_bytes;
};

void logLine(const std::string& text) {
  std::cout << text << std::endl;
  appendRuntimeLog(text);
}

// Filled only once the magic, type, machine, class and byte order have been accepted. The table
// offsets count from the start of the file.
struct ElfHeader {
  uint32_t entry = 0, phoff = 0, shoff = 0;
  uint16_t phentsize = 0, phnum = 0, shentsize = 0, shnum = 0;
};

// Program headers are searched first and section headers only if none of them matched; the first
// match wins. False means no usable record, which loadElfSegments does not treat as a failure.
bool readRegInfoGp(const ElfBytes& file, const ElfHeader& header, uint32_t& gp) {
  uint64_t offset = 0;
  bool found = false;
  // Sized for the larger section header, so one buffer serves both loops.
  uint8_t entry[kSectionHeaderBytes];
  for (uint32_t i = 0; i < header.phnum && !found; ++i) {
    if (!file.read(header.phoff + uint64_t{i} * header.phentsize, entry, kProgramHeaderBytes)) return false;
    if (word(entry, 0) == kPtMipsRegInfo && word(entry, 16) >= kRegInfoBytes) {
      offset = word(entry, 4);
      found = true;
    }
  }
  // Unlike the program header table, the section table has not been checked by the caller, so its
  // entry size is tested here and each entry's position by the read.
  if (!found && header.shentsize >= kSectionHeaderBytes) {
    for (uint32_t j = 0; j < header.shnum && !found; ++j) {
      if (!file.read(header.shoff + uint64_t{j} * header.shentsize, entry, kSectionHeaderBytes)) return false;
      if (word(entry, 4) == kShtMipsRegInfo && word(entry, 20) >= kRegInfoBytes) {
        offset = word(entry, 16);
        found = true;
      }
    }
  }
  uint8_t regInfo[kRegInfoBytes];
  if (!found || !file.read(offset, regInfo, kRegInfoBytes)) return false;
  // The gp value is the last word of the 24-byte record, after the general register mask and four
  // coprocessor masks.
  gp = word(regInfo, 20);
  return true;
}

}  // namespace

// Segments are copied as the loop reaches them, so a failure on a later one leaves the earlier
// ones in guest memory. The result is assigned only on success, while the reason is set on every
// failure.
bool loadElfSegments(const std::vector<uint8_t>& bytes, PS2Memory& memory, const std::string& section,
                     SifExecData& result, std::string& reason) {
  const ElfBytes file(bytes);
  if (!memory.getRDRAM()) {
    reason = "invalid path or RDRAM pointer";
    return false;
  }
  uint8_t raw[kElfHeaderBytes];
  if (!file.read(0, raw, kElfHeaderBytes)) {
    reason = "failed to read ELF header";
    return false;
  }
  // The magic is split into two literals because E and F are hex digits and would otherwise be
  // taken into the \x7F escape. Type 2 is an executable and machine 8 is MIPS.
  if (std::memcmp(raw,
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      half(raw, 16) != 2 || half(raw, 18) != 8) {
    reason = "not a MIPS executable ELF";
    return false;
  }
  // Only the 32-bit little-endian layout is read below; anything else would
  // be misread field by field.
  if (raw[4] != 1 || raw[5] != 1) {
    reason = "not a 32-bit little-endian ELF";
    return false;
  }
  ElfHeader header;
  header.entry = word(raw, 24);
  header.phoff = word(raw, 28);
  header.shoff = word(raw, 32);
  header.phentsize = half(raw, 42);
  header.phnum = half(raw, 44);
  header.shentsize = half(raw, 46);
  header.shnum = half(raw, 48);

  const std::string lowered = [&] {
    std::string out = section;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  }();
  // The filter is only reported: whatever name was asked for, the same segments are loaded.
  // Comparing in lower case lets "ALL" pass without a line.
  if (!lowered.empty() && lowered != "all" && g_sectionFilterReports < 8) {
    ++g_sectionFilterReports;
    logLine("[SifLoadElfPart] section filter \"" + velk::storage::sanitizeForLog(section) +
            "\" requested; loading PT_LOAD segments only.");
  }
  if (header.phnum == 0) {
    reason = "ELF has no loadable segments";
    return false;
  }
  // The whole table must fit in the file before anything is copied: with phoff 52 and two entries
  // of 32 bytes, at least 116 bytes are needed.
  if (header.phentsize < kProgramHeaderBytes ||
      uint64_t{header.phoff} + uint64_t{header.phnum} * header.phentsize > file.size()) {
    reason = "failed to read ELF program headers";
    return false;
  }

  uint32_t loaded = 0;
  for (uint32_t i = 0; i < header.phnum; ++i) {
    uint8_t entry[kProgramHeaderBytes];
    if (!file.read(header.phoff + uint64_t{i} * header.phentsize, entry, kProgramHeaderBytes)) {
      reason = "failed to read ELF program headers";
      return false;
    }
    const uint32_t type = word(entry, 0), offset = word(entry, 4), vaddr = word(entry, 8);
    const uint32_t filesz = word(entry, 16), memsz = word(entry, 20);
    // Empty segments are skipped uncounted, so a file holding nothing else still ends in the "no
    // loadable segments" failure.
    if (type != kPtLoad || memsz == 0) continue;
    // Without this check the copy would overrun the destination span and the zero fill length
    // below would wrap.
    if (filesz > memsz) {
      reason = "ELF segment filesz > memsz";
      return false;
    }
    // The runtime's loader places segments by the same rule.
    PS2Memory::SegmentPlace place{false, kRdramSize};  // an unmapped address is out of range
    // If the lookup throws, the preset place stands: its offset is kRdramSize and memsz is at
    // least 1, so the RDRAM range check below refuses the segment.
    try {
      place = memory.segmentPlace(vaddr);
    } catch (const std::exception&) {
    }
    GuestSpan destination;
    if (place.scratchpad) {
      // The sum needs 64 bits: offset 0x10 plus memsz 0xFFFFFFFF would wrap to 0xF in 32 bits and
      // pass.
      if (uint64_t{place.offset} + memsz > kScratchpadSize) {
        reason = "ELF scratchpad segment out of range";
        return false;
      }
      destination = memory.guestSpan(vaddr, memsz);
    } else {
      if (uint64_t{place.offset} + memsz > kRdramSize) {
        reason = "ELF RDRAM segment out of range";
        return false;
      }
      // RAM spans are requested by the translated offset, whereas scratchpad spans above use the
      // original virtual address.
      destination = memory.guestSpan(place.offset, memsz);
    }
    if (!destination) {
      reason = "failed to read ELF segment payload";
      return false;
    }
    // A segment with no file bytes skips the read, so its file offset is not checked and may lie
    // past the end.
    if (filesz != 0 && !file.read(offset, destination.data, filesz)) {
      reason = "failed to read ELF segment payload";
      return false;
    }
    // Clears the part the file does not supply: filesz 0x300 and memsz 0x500 leave 0x200 bytes to
    // zero.
    std::memset(destination.data + filesz, 0, memsz - filesz);
    ++loaded;
  }
  if (loaded == 0) {
    reason = "ELF has no loadable segments";
    return false;
  }
  // The stack pointer stays 0 for sifLoadElfPart to fill in, and a gp of 0 tells it that none was
  // found.
  result = SifExecData{header.entry, 0, 0, 0};
  uint32_t gp = 0;
  if (readRegInfoGp(file, header, gp)) result.gp = gp;
  return true;
}

// Yields an empty string for a null base or address 0, and stops at the maximum when no terminator
// turns up. Each byte's address is masked separately, so the index stays within the mask even if
// the string runs past the top.
std::string readGuestCString(uint8_t* rdram, uint32_t address, uint32_t maximum) {
  std::string out;
  if (!rdram || address == 0) return out;
  for (uint32_t i = 0; i < maximum; ++i) {
    const char c = static_cast<char>(rdram[(address + i) & kRdramMask]);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// Starts the three report limits afresh; otherwise they count over the whole life of the process.
void resetElfPartReports() {
  g_failureReports = 0;
  g_loadReports = 0;
  g_sectionFilterReports = 0;
}

// An empty hostPath after a false return means the path did not resolve at all, and sifLoadElfPart
// then fails without a report. Otherwise hostPath names what was tried and the reason says why it
// failed.
bool readGuestElfFile(std::string_view guestPath, std::string& hostPath, std::vector<uint8_t>& bytes,
                      std::string& reason) {
  static const std::string tooLarge =
      "ELF file too large (more than " + std::to_string(kElfPartMaximumBytes) + " bytes)";
  // Set up front so that the plain early returns below already carry a reason.
  reason = "failed to open ELF";
  const GuestDevicePath split = splitGuestDevicePath(guestPath);
  if (split.device == GuestDevice::Disc) {
    // "cdrom0:" as the guest's file table answers it: a replacement of the
    // mods overlay first, then the mounted image; the disc folder only when
    // no image is mounted.
    if (GuestDiscFileReader reader = guestDiscFileReader()) {
      const std::string name = normalizeGuestRelativePath(split.rest);
      if (name.empty()) return false;
      const GuestDiscRead read = reader(name, kElfPartMaximumBytes, bytes);
      // A Folder answer falls through to the host folder lookup; any other answer is final. The
      // name stored next is a label for the logs, not a path that can be opened.
      if (read != GuestDiscRead::Folder) {
        hostPath = "cdrom0:/" + name;
        if (read == GuestDiscRead::TooLarge) reason = tooLarge;
        return read == GuestDiscRead::Read;
      }
    }
  }
  hostPath = resolveGuestHostPath(guestPath);
  if (hostPath.empty()) return false;
  std::error_code error;
  if (!fs::is_regular_file(hostPath, error)) return false;
  const uint64_t size = fs::file_size(hostPath, error);
  if (error) return false;
  // Checked before the resize, so an oversized file is never allocated or read.
  if (size > kElfPartMaximumBytes) {
    reason = tooLarge;
    return false;
  }
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  bytes.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A short read counts as failure, so a partly filled buffer is not passed on as a complete file.
  if (static_cast<uint64_t>(in.gcount()) != size) return false;
  reason.clear();
  return true;
}

namespace ps2_syscalls {

int32_t sifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t pathAddress,
                       const std::string& section, uint32_t resultAddress) {
  if (!rdram || !ctx || !runtime) return kEeErrorGeneral;
  const std::string path = readGuestCString(rdram, pathAddress, kPathMaximum);
  if (path.empty()) return kEeErrorGeneral;
  std::string host;
  std::vector<uint8_t> bytes;
  std::string reason;
  const bool opened = readGuestElfFile(path, host, bytes, reason);
  if (host.empty()) return kEeErrorGeneral;
  SifExecData data;
  // Short-circuiting keeps the reason given by readGuestElfFile when the file could not be read.
  const bool ok = opened && loadElfSegments(bytes, runtime->memory, section, data, reason);
  if (!ok) {
    if (g_failureReports < 16) {
      ++g_failureReports;
      std::fprintf(stderr, "[SifLoadElfPart] failed path=\"%s\" host=\"%s\" reason=%s\n",
                   velk::storage::sanitizeForLog(path).c_str(), velk::storage::sanitizeForLog(host).c_str(),
                   reason.c_str());
    }
    return kEeErrorGeneral;
  }
  // An executable without register information runs with the caller's gp. The stack pointer always
  // comes from the caller.
  if (data.gp == 0) data.gp = ctx->gpr[kRegGp].u32[0];
  data.sp = ctx->gpr[kRegSp].u32[0];
  // A result address of 0 skips the record and still reports success. Otherwise one 16-byte span
  // is obtained before any store, so the four words (entry, gp, sp, 0) are written together or not
  // at all.
  if (resultAddress != 0) {
    const GuestSpan record = runtime->memory.guestSpan(resultAddress, 16);
    if (!record) return kEeErrorGeneral;
    eeStoreWord(record, 0, data.entry);
    eeStoreWord(record, 4, data.gp);
    eeStoreWord(record, 8, data.sp);
    eeStoreWord(record, 12, 0);
  }
  if (g_loadReports < 16) {
    ++g_loadReports;
    std::ostringstream line;
    line << "[SifLoadElfPart] loaded \"" << velk::storage::sanitizeForLog(path) << "\" epc=0x" << std::hex << data.entry
         << " gp=0x" << data.gp;
    logLine(line.str());
  }
  return 0;
}

// Guest arguments are path, section name and result address. A null or empty section name becomes
// "all", which keeps the filter line out of the log.
void SifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  std::string section = readGuestCString(rdram, argument(ctx, 1), kPathMaximum);
  if (section.empty()) section = "all";
  setResult(ctx, sifLoadElfPart(rdram, ctx, runtime, argument(ctx, 0), section, argument(ctx, 2)));
}

void sceSifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  SifLoadElfPart(rdram, ctx, runtime);
}

// There is no section argument in this form, so the result address is argument 1 instead of 2.
void sceSifLoadElf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  setResult(ctx, sifLoadElfPart(rdram, ctx, runtime, argument(ctx, 0), "all", argument(ctx, 1)));
}

}  // namespace ps2_syscalls
