// The ELF loader: accepts only a 32-bit little-endian MIPS executable, copies
// its loadable segments into RAM or the scratchpad, registers the executable
// ones as code regions, sets the entry point, places the guest heap and stack
// area above the image, records the image and lets the override registry
// install the game layer. Every refusal is one line on standard error.

#include "crc32.h"
#include "game_overrides.h"
#include "hex_text.h"
#include "path_names.h"
#include "ps2_runtime.h"
#include "runtime_log.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace {

// Both readers build the value byte by byte, so host byte order and alignment do not matter.
// Neither checks bounds: the caller must already know that the last byte read (offset + 1 here,
// offset + 3 in le32) lies inside the span.
uint16_t le16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t le32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

bool fail(const std::string& message) {
  std::cerr << message << '\n';
  return false;
}

}  // namespace

// The host paths are configured before the file is opened, so that call has been made even when
// the load then fails.
bool PS2Runtime::loadElfFile(const std::string& path) {
  configureHostPathsWithIso(path, std::wstring(), std::wstring());
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("Failed to open ELF file: " + path);
  std::vector<uint8_t> bytes;
  try {
    // A read error (a folder opens but cannot be read) throws from the
    // stream buffer here.
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return fail("Failed to read ELF file: " + path);
  }
  if (file.bad()) return fail("Failed to read ELF file: " + path);
  return loadElfImage(bytes, path);
}

// The header checks come before any change of state. Segments are then checked and copied one at a
// time, so a refusal at segment 2 returns with segments 0 and 1 already in guest memory.
bool PS2Runtime::loadElfImage(std::span<const uint8_t> bytes, const std::string& path) {
  const uint64_t fileSize = bytes.size();
  // 52 bytes is the size of the ELF32 header, so the fixed-offset header reads below need no
  // bounds checks of their own.
  if (fileSize < 52) return fail("ELF file is too small: " + path);
  if (le32(bytes, 0) != 0x464C'457Fu) return fail("Invalid ELF magic number");
  if (bytes[4] != 1 || bytes[5] != 1) return fail("Unsupported ELF format (expected 32-bit little-endian).");
  // Machine 8 is MIPS and type 2 is a fixed-address executable; relocatable and shared objects are
  // refused.
  if (le16(bytes, 18) != 8 || le16(bytes, 16) != 2) return fail("Not a MIPS executable ELF file");

  const uint32_t entry = le32(bytes, 24);
  const uint32_t tableOffset = le32(bytes, 28);
  const uint16_t entrySize = le16(bytes, 42);
  const uint16_t count = le16(bytes, 44);
  // An ELF32 program header takes 32 bytes. Larger entries are accepted because the loop steps by
  // entrySize and reads only the fields it knows.
  if (count != 0 && entrySize < 32)
    return fail("Unsupported ELF program-header entry size: " + std::to_string(entrySize));
  // Summed in 64 bits, so a table offset near 4 GB cannot wrap round and pass the check.
  if (static_cast<uint64_t>(entrySize) * count + tableOffset > fileSize)
    return fail("ELF program-header table is out of range.");

  mainContext.pc = entry;
  lastGuestPc.store(entry);

  // Starting at 1 MB keeps the free area from beginning below 0x101000, even for an image that
  // sits lower or only in the scratchpad.
  uint32_t ramEnd = 0x10'0000;
  uint32_t lowest = 0xFFFF'FFFFu;
  uint64_t highestEnd = 0;
  bool anyLoaded = false;

  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = static_cast<uint64_t>(i) * entrySize + tableOffset;
    if (at + 32 > fileSize) return fail("ELF program header " + std::to_string(i) + " is out of range.");
    const uint32_t type = le32(bytes, at + 0);
    const uint32_t offset = le32(bytes, at + 4);
    const uint32_t vaddr = le32(bytes, at + 8);
    const uint32_t filesz = le32(bytes, at + 16);
    const uint32_t memsz = le32(bytes, at + 20);
    const uint32_t flags = le32(bytes, at + 24);
    // Only PT_LOAD (type 1) segments that occupy memory count; the rest must not affect the
    // address range or anyLoaded.
    if (type != 1 || memsz == 0) continue;
    const std::string index = std::to_string(i);
    // This also keeps memsz - filesz from wrapping in the memset below.
    if (filesz > memsz) return fail("ELF segment " + index + " has filesz > memsz.");
    if (static_cast<uint64_t>(offset) + filesz > fileSize) return fail("ELF segment " + index + " exceeds file bounds.");

    PS2Memory::SegmentPlace place;
    try {
      place = memory.segmentPlace(vaddr);
    } catch (const std::exception& error) {
      return fail("Failed to translate ELF segment " + index + " virtual address 0x" + hexText(vaddr) + ": " +
                  error.what());
    }
    const uint32_t destination = place.offset;
    const bool toScratchpad = place.scratchpad;
    const uint64_t bound = toScratchpad ? kScratchpadSize : kRdramSize;
    // The bound is tested with memsz, not filesz, so the zeroed tail is covered as well as the
    // copied bytes.
    if (static_cast<uint64_t>(destination) + memsz > bound)
      return fail("ELF segment " + index + " exceeds " + (toScratchpad ? "scratchpad" : "RDRAM") + " bounds (vaddr=0x" +
                  hexText(vaddr) + " memsz=0x" + hexText(memsz) + ").");
    uint8_t* buffer = toScratchpad ? memory.getScratchpad() : memory.getRDRAM();
    if (!buffer) return fail("ELF segment " + index + " has no destination memory backing.");

    if (filesz) std::memcpy(buffer + destination, bytes.data() + offset, filesz);
    // The part of a segment beyond its file data (.bss) must read as zero.
    std::memset(buffer + destination + filesz, 0, memsz - filesz);

    const uint64_t segmentEnd = static_cast<uint64_t>(vaddr) + memsz;
    logRuntime("Loading segment: 0x" + hexText(vaddr) + " - 0x" + hexText(segmentEnd) + " (filesz: 0x" +
               hexText(filesz) + ", memsz: 0x" + hexText(memsz) + ")");
    // Only RAM segments push the heap up, and they do so by translated offset; lowest and
    // highestEnd track virtual addresses instead.
    if (!toScratchpad && destination + memsz > ramEnd) ramEnd = destination + memsz;
    // Flag bit 0 marks an executable segment. The region stops at the file data, leaving out the
    // zeroed tail, and the 64-bit test keeps its 32-bit end from wrapping.
    if ((flags & 1) && static_cast<uint64_t>(vaddr) + filesz <= 0xFFFF'FFFFull)
      memory.registerCodeRegion(vaddr, vaddr + filesz);
    anyLoaded = true;
    if (vaddr < lowest) lowest = vaddr;
    const uint64_t cappedEnd = segmentEnd > 0xFFFF'FFFFull ? 0xFFFF'FFFFull : segmentEnd;
    if (cappedEnd > highestEnd) highestEnd = cappedEnd;
  }
  if (!anyLoaded) return fail("ELF contains no loadable PT_LOAD segments.");

  // Leaves a 4 KB gap above the image and rounds up to 16 bytes: ramEnd 0x234567 gives 0x235570.
  // From 0x1FFF001 up the result would pass 0x2000000, so kStackAreaTop is used.
  uint32_t freeStart = ramEnd >= 0x1FF'F001u ? kStackAreaTop : ((ramEnd + 0x1000 + 15) & ~15u);
  {
    std::lock_guard<std::mutex> lock(heapMutex);
    // A heap that is already initialized keeps its bounds. Otherwise it starts empty, with its
    // base capped so that it never lies above heapEnd.
    if (!heapInitialized) {
      uint32_t base = freeStart < kHeapLimit ? freeStart : kHeapLimit;
      configuredHeapBase = heapBase = heapUsedEnd = base;
      heapEnd = kHeapLimit;
    }
  }
  {
    std::lock_guard<std::mutex> lock(stackMutex);
    // The stack area normally starts where the heap must end; an image reaching past that limit
    // raises the floor, at most to the stack top.
    uint32_t floor = freeStart < kHeapLimit ? kHeapLimit : freeStart;
    stackFloor = floor > kStackAreaTop ? kStackAreaTop : floor;
    stackTop = kStackAreaTop;
  }

  GuestImageInfo image;
  image.name = fileNameOfPath(path);
  image.baseAddress = lowest == 0xFFFF'FFFFu ? 0x10'0000u : lowest;
  // The size spans lowest to highest virtual address, gaps between segments included.
  image.size = highestEnd > image.baseAddress ? highestEnd - image.baseAddress : 0;
  image.loaded = true;
  image.crc32 = crc32OfBytes(bytes);
  loadedImages.push_back(image);

  std::string error;
  if (!findRomProfile(*romFiles, RomProfileKey{image.name, entry, image.crc32}, error))
    return fail("[ROM0] failed to configure profile: " + error);

  if (iop) iopFacadeReset(iopHost.get(), *iop);

  // Runs last, once the segments, entry point, heap and stack bounds and image record are all in
  // place.
  applyGameOverrides(this, path, entry, image.crc32, true);
  logRuntime("ELF file loaded successfully. Entry point: 0x" + hexText(entry));
  return true;
}
