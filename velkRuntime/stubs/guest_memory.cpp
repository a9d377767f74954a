// The library's view of guest memory: two regions (the 16 KB scratchpad and
// the 64 MB of RAM), the checked accessor every handler goes through, the
// size clamp of the block handlers and the byte, word and string readers the
// printf engine and the handlers share.
//
// Addresses of the unmapped segments (0x4000'0000-0x7FFF'FFFF outside the
// scratchpad, 0xC000'0000 and up outside its alias) have no host pointer: a
// handler given one fails instead of touching RAM offset 0. RAM offsets wrap
// at 64 MB as the EE's own address decoding does for the RAM mirrors.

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

namespace ps2_stubs {
namespace {

enum class GuestRegion { None, Scratchpad, Ram };

struct Resolved {
  GuestRegion region = GuestRegion::None;
  uint32_t offset = 0;
};

Resolved resolve(uint32_t address) {
  if (const int64_t offset = PS2Memory::scratchpadOffset(address); offset >= 0)
    return {GuestRegion::Scratchpad, static_cast<uint32_t>(offset)};
  if (address < 0x2000'0000u) return {GuestRegion::Ram, address & kRdramMask};
  if (address < 0x4000'0000u || (address >= 0x8000'0000u && address < 0xC000'0000u))
    return {GuestRegion::Ram, (address & 0x1FFF'FFFFu) & kRdramMask};
  return {};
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
    case GuestRegion::None: break;
  }
  return nullptr;
}

uint32_t guestRegionBytesLeft(uint32_t address) {
  const Resolved r = resolve(address);
  switch (r.region) {
    case GuestRegion::Scratchpad: return kScratchpadSize - r.offset;
    case GuestRegion::Ram: return kGuestRamBytes - r.offset;
    case GuestRegion::None: break;
  }
  return 0;
}

GuestSpan stubGuestSpan(uint8_t* rdram, uint32_t address, uint32_t length) {
  uint8_t* host = stubGuestPointer(rdram, address);
  if (!host || length > guestRegionBytesLeft(address)) return {};
  return {host, length};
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
  bool allMapped = rdram != nullptr;
  for (uint64_t done = 0; allMapped && done < count;) {
    const uint32_t at = static_cast<uint32_t>(address + done);
    if (!stubGuestPointer(rdram, at)) allMapped = false;
    done += guestRegionBytesLeft(at) ? guestRegionBytesLeft(at) : 1;
  }
  if (allMapped) {
    for (size_t done = 0; done < count;) {
      const uint32_t at = static_cast<uint32_t>(address + done);
      const size_t chunk = std::min<size_t>(count - done, guestRegionBytesLeft(at));
      std::memcpy(stubGuestPointer(rdram, at), bytes + done, chunk);
      done += chunk;
    }
    return true;
  }
  // Some byte lies outside RAM and the scratchpad: the whole block goes
  // through the machine's own store path, which knows the other memories.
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
