// The library's view of guest memory: the 16 KB scratchpad, the 64 MB of RAM
// and, through the runtime's memory, the four VU memories; the checked
// accessor every handler goes through, the size clamp of the block handlers
// and the byte, word and string readers the printf engine and the handlers
// share.
//
// RAM offsets wrap at 64 MB below the register space (0x1000'0000), as the
// EE's own address decoding does for the RAM mirrors, and the uncached views
// 0x2000'0000-0x3FFF'FFFF are RAM only. In the register space only the VU
// window 0x1100'0000-0x1100'FFFF is memory a block handler may reach: there
// the bytes are the VU memories' own, as the guest's stores would see them
// (the RAM at the same offset stays as it is). The rest of the register space
// (the IO and GS registers, the BIOS) and the unmapped segments
// (0x4000'0000-0x7FFF'FFFF outside the scratchpad, 0xC000'0000 and up outside
// its alias) have no host view: a handler given one fails instead of
// touching RAM. The byte readers and writeGuestBytes take the machine's own
// load and store paths there.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/ps2_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ps2_stubs {
namespace {

enum class GuestRegion { None, Scratchpad, Ram, Vu };

struct Resolved {
  GuestRegion region = GuestRegion::None;
  uint32_t offset = 0;  // into the scratchpad or RAM; the physical address for Vu
};

constexpr uint32_t kRegisterSpace = 0x1000'0000;
constexpr uint32_t kVuWindow = 0x1100'0000;
constexpr uint32_t kVuWindowBytes = 0x1'0000;

// The block handlers resolve every chunk here: a RAM address costs the
// scratchpad test and two comparisons, the VU window one more.
Resolved resolve(uint32_t address) {
  if (const int64_t offset = PS2Memory::scratchpadOffset(address); offset >= 0)
    return {GuestRegion::Scratchpad, static_cast<uint32_t>(offset)};
  uint32_t physical;
  if (address < 0x2000'0000u) {
    physical = address;
  } else if (address < 0x4000'0000u) {
    return {GuestRegion::Ram, address & kRdramMask};  // the uncached views of RAM
  } else if (address >= 0x8000'0000u && address < 0xC000'0000u) {
    physical = address & 0x1FFF'FFFFu;
  } else {
    return {};
  }
  if (physical < kRegisterSpace) [[likely]]
    return {GuestRegion::Ram, physical & kRdramMask};
  if (physical - kVuWindow < kVuWindowBytes) return {GuestRegion::Vu, physical};
  return {};
}

// The VU memory behind a physical address of the VU window, from the
// machine's own map of it. Micro memory is a read view: its stores go
// through PS2Memory::writeVuMicro, which moves the unit's code generation.
[[gnu::noinline]] GuestRun vuRun(PS2Memory& memory, uint32_t physical, uint32_t wanted) {
  uint32_t offset = 0, size = 0;
  const uint8_t* bytes = memory.vuMemoryRegion(physical, 1, offset, size);
  if (!bytes) return {};  // a gap of the window, or no VU memory yet
  GuestRun run;
  run.length = std::min(wanted, size - offset);
  const uint8_t* base = bytes - offset;
  if (base == memory.vu0Data || base == memory.vu1Data) {
    run.data = (base == memory.vu0Data ? memory.vu0Data : memory.vu1Data) + offset;
  } else {
    run.data = const_cast<uint8_t*>(bytes);
    run.micro = &memory;
    run.microUnit = base == memory.vu1Micro ? 1 : 0;
    run.microOffset = offset;
  }
  return run;
}

// The clamp counts per name, guarded by their own mutex; the line is printed
// after it is released.
std::mutex g_clampMutex;
std::unordered_map<std::string, uint32_t>& clampCounts() {
  static std::unordered_map<std::string, uint32_t> counts;
  return counts;
}

}  // namespace

uint8_t* stubGuestPointer(uint8_t* rdram, uint32_t address) {
  if (!rdram) return nullptr;
  const Resolved r = resolve(address);
  switch (r.region) {
    case GuestRegion::Scratchpad: return scratchpadBase ? scratchpadBase + r.offset : nullptr;
    case GuestRegion::Ram: return rdram + r.offset;
    case GuestRegion::Vu:
    case GuestRegion::None: break;
  }
  return nullptr;
}

uint32_t guestRegionBytesLeft(uint32_t address) {
  const Resolved r = resolve(address);
  switch (r.region) {
    case GuestRegion::Scratchpad: return kScratchpadSize - r.offset;
    case GuestRegion::Ram: return kGuestRamBytes - r.offset;
    case GuestRegion::Vu:
    case GuestRegion::None: break;
  }
  return 0;
}

GuestSpan stubGuestSpan(uint8_t* rdram, uint32_t address, uint32_t length) {
  uint8_t* host = stubGuestPointer(rdram, address);
  if (!host || length > guestRegionBytesLeft(address)) return {};
  return {host, length};
}

GuestRun guestRun(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint32_t wanted) {
  if (!rdram) return {};
  const Resolved r = resolve(address);
  switch (r.region) {
    case GuestRegion::Ram: return {rdram + r.offset, std::min(wanted, kGuestRamBytes - r.offset)};
    case GuestRegion::Scratchpad:
      if (!scratchpadBase) return {};
      return {scratchpadBase + r.offset, std::min(wanted, kScratchpadSize - r.offset)};
    case GuestRegion::Vu: return runtime ? vuRun(runtime->memory, r.offset, wanted) : GuestRun{};
    case GuestRegion::None: break;
  }
  return {};
}

void storeVuMicro(const GuestRun& run, const uint8_t* bytes, uint32_t count) {
  // A copy first: the source may be this very micro memory.
  const std::vector<uint8_t> copy(bytes, bytes + count);
  run.micro->writeVuMicro(run.microUnit, run.microOffset, copy.data(), count);
}

void fillVuMicro(const GuestRun& run, uint8_t value, uint32_t count) {
  const std::vector<uint8_t> bytes(count, value);
  run.micro->writeVuMicro(run.microUnit, run.microOffset, bytes.data(), count);
}

uint32_t clampGuestSize(uint32_t size, const char* name) {
  if (size <= kGuestRamBytes) return size;
  const std::string key = name ? name : "memop";
  uint32_t count;
  {
    std::lock_guard<std::mutex> lock(g_clampMutex);
    count = ++clampCounts()[key];
  }
  if (count <= 16) {
    const std::string line = "[" + key + "] size clamp from 0x" + hexText(size) + " to 0x4000000\n";
    std::fputs(line.c_str(), stderr);
  }
  return kGuestRamBytes;
}

void resetGuestSizeClamps() {
  std::lock_guard<std::mutex> lock(g_clampMutex);
  clampCounts().clear();
}

uint32_t hostPtrToPs2Addr(uint8_t* rdram, const void* pointer) {
  if (!pointer) return 0;
  const auto* bytes = static_cast<const uint8_t*>(pointer);
  if (rdram && bytes >= rdram && bytes < rdram + kGuestRamBytes) return static_cast<uint32_t>(bytes - rdram);
  std::cerr << "Warning: hostPtrToPs2Addr failed - host pointer " << pointer << " is outside rdram range ["
            << static_cast<const void*>(rdram) << ", " << static_cast<const void*>(rdram + kGuestRamBytes) << ")"
            << std::endl;
  return 0;
}

bool readGuestByte(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint8_t& value) {
  if (uint8_t* host = stubGuestPointer(rdram, address)) {
    value = *host;
    return true;
  }
  if (!runtime) return false;
  try {
    value = runtime->memory.read8(address);
    return true;
  } catch (...) {
    return false;
  }
}

bool readGuestWord(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint32_t& value) {
  if (GuestSpan span = stubGuestSpan(rdram, address, 4)) {
    std::memcpy(&value, span.data, 4);  // the EE and the host are both little-endian
    return true;
  }
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t byte;
    if (!readGuestByte(rdram, runtime, address + i, byte)) return false;
    word |= static_cast<uint32_t>(byte) << (8 * i);
  }
  value = word;
  return true;
}

std::string readGuestCString(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, size_t maxBytes) {
  std::string text;
  if (address == 0 || maxBytes == 0) return text;
  uint64_t current = address;
  while (text.size() < maxBytes && current <= 0xFFFF'FFFFull) {
    const uint32_t at = static_cast<uint32_t>(current);
    if (uint8_t* host = stubGuestPointer(rdram, at)) {
      // One region chunk at a time: never past the end of the region.
      size_t chunk = guestRegionBytesLeft(at);
      chunk = std::min<size_t>(chunk, maxBytes - text.size());
      chunk = std::min<uint64_t>(chunk, 0x1'0000'0000ull - current);
      const void* nul = std::memchr(host, 0, chunk);
      if (nul) {
        text.append(reinterpret_cast<const char*>(host), static_cast<const uint8_t*>(nul) - host);
        return text;
      }
      text.append(reinterpret_cast<const char*>(host), chunk);
      current += chunk;
      continue;
    }
    uint8_t byte;
    if (!readGuestByte(rdram, runtime, at, byte) || byte == 0) break;
    text.push_back(static_cast<char>(byte));
    ++current;
  }
  return text;
}

bool writeGuestBytes(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, const uint8_t* bytes, size_t count) {
  if (!bytes) return true;
  if (static_cast<uint64_t>(address) + count > 0x1'0000'0000ull) return false;
  // All or nothing: every byte must have a view before the first is stored.
  bool allViewed = rdram != nullptr;
  for (uint64_t done = 0; allViewed && done < count;) {
    const GuestRun run = guestRun(rdram, runtime, static_cast<uint32_t>(address + done), 0xFFFF'FFFFu);
    if (!run || run.length == 0) allViewed = false;
    done += run.length;
  }
  if (allViewed) {
    for (size_t done = 0; done < count;) {
      const uint32_t at = static_cast<uint32_t>(address + done);
      const uint32_t left = static_cast<uint32_t>(std::min<size_t>(count - done, 0xFFFF'FFFFu));
      const GuestRun run = guestRun(rdram, runtime, at, left);
      storeGuestRun(run, bytes + done, run.length);
      done += run.length;
    }
    return true;
  }
  // Some byte lies outside the memories: the whole block goes through the
  // machine's own store path, which knows the registers and the TLB.
  if (!runtime) return false;
  try {
    for (size_t i = 0; i < count; ++i) runtime->memory.write8(static_cast<uint32_t>(address + i), bytes[i]);
  } catch (...) {
    return false;
  }
  return true;
}

GuestArgCursor makeGuestArgCursor(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t firstSlot) {
  GuestArgCursor cursor;
  cursor.rdram = rdram;
  cursor.ctx = ctx;
  cursor.runtime = runtime;
  cursor.firstSlot = firstSlot < 0 ? 0 : firstSlot;
  cursor.stackBase = ctx->gpr[kRegSp].u32[0] + 16;
  cursor.nextSlot = cursor.firstSlot;
  return cursor;
}

}  // namespace ps2_stubs
