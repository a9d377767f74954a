// Guest address decoding: translation to scratchpad offsets and physical
// addresses, the VU memory windows, DMA addressing and the host views of
// guest memory.

#include "ps2_memory.h"
#include "hex_text.h"

#include <cstdio>
#include <stdexcept>
#include <string>

// Turns guest addresses into scratchpad offsets, physical addresses or host pointers by comparing
// ranges and masking bits. Only translateAddress searches the TLB and throws on a miss, which
// segmentPlace passes on; the pointer and span lookups report failure with null. vuMemoryRegion
// expects an address that is already physical. The pointers lead into the existing buffers, so
// they must not be kept across a new initialize.
uint32_t PS2Memory::translateAddress(uint32_t address) const {
  // Must come first: 0x7000'0000 would otherwise pass below as a plain address, and 0xF000'0000
  // would go to the TLB search.
  int64_t offset = scratchpadOffset(address);
  if (offset >= 0) return static_cast<uint32_t>(offset);
  if (address >= 0x2000'0000u && address < 0x4000'0000u) return address & kRdramMask;
  if (address >= 0x8000'0000u && address < 0xC000'0000u) return address & 0x1FFF'FFFFu;
  if (address < 0x8000'0000u) return address;
  for (const TlbEntry& entry : tlb) {
    if (!entry.valid) continue;
    uint32_t mask = (entry.pageMask & 0x1FF'E000u) | 0xFFFu;
    // The first valid match wins. With pageMask 0, vpn 0xC000'1000 and pfn 0x123, address
    // 0xC000'1234 gives 0x12'3234.
    if ((address & ~mask) == (entry.vpn & ~mask)) return (address & mask) | (entry.pfn << 12);
  }
  throw std::runtime_error("TLB miss for address: 0x" + hexText(address));
}

// The flag keeps apart what translateAddress alone cannot: scratchpad offset 0x100 and physical
// address 0x100 are the same number.
PS2Memory::SegmentPlace PS2Memory::segmentPlace(uint32_t address) const {
  const int64_t offset = scratchpadOffset(address);
  if (offset >= 0) return {true, static_cast<uint32_t>(offset)};
  return {false, translateAddress(address)};
}

const uint8_t* PS2Memory::vuMemoryRegion(uint32_t physical, uint32_t length, uint32_t& offset,
                                         uint32_t& regionSize) const {
  struct Window {
    uint32_t base;
    uint32_t size;
    const uint8_t* buffer;
  };
  const Window windows[] = {
      {0x1100'0000u, kVu0MicroSize, vu0Micro},
      {0x1100'4000u, kVu0DataSize, vu0Data},
      {0x1100'8000u, kVu1MicroSize, vu1Micro},
      {0x1100'C000u, kVu1DataSize, vu1Data},
  };
  for (const Window& window : windows) {
    // Unsigned wrap makes one comparison check both ends: an address below the base becomes a huge
    // difference.
    if (physical - window.base < window.size) {
      if (!window.buffer) return nullptr;
      // Summed in 64 bits so that a huge length cannot wrap past the check.
      uint64_t end = static_cast<uint64_t>(physical - window.base) + length;
      if (end > window.size) return nullptr;
      offset = physical - window.base;
      regionSize = window.size;
      return window.buffer + offset;
    }
  }
  return nullptr;
}

uint8_t* PS2Memory::dmaMemoryPointer(uint32_t address, uint32_t length) const {
  if (address & 0x8000'0000u) {
    // Drops the low four bits and wraps at 16 KB: 0x8000'4018 gives 0x10.
    uint32_t offset = address & 0x3FF0u;
    if (!scratchpad || static_cast<uint64_t>(offset) + length > kScratchpadSize) return nullptr;
    return scratchpad + offset;
  }
  uint32_t offset = address & 0x3FF'FFF0u;
  if (!rdram || static_cast<uint64_t>(offset) + length > kRdramSize) return nullptr;
  return rdram + offset;
}

GuestSpan PS2Memory::guestSpan(uint32_t address, uint32_t length) const {
  int64_t spr = scratchpadOffset(address);
  if (spr >= 0) {
    if (!scratchpad || static_cast<uint64_t>(spr) + length > kScratchpadSize) return {};
    return {scratchpad + spr, length};
  }
  if (!rdram) return {};
  uint32_t physical;
  if (address < 0x2000'0000u) {
    physical = address;
  } else if (address < 0x4000'0000u) {
    physical = address & kRdramMask;  // the uncached mirrors wrap every 64 MB
  } else if (address >= 0x8000'0000u && address < 0xC000'0000u) {
    physical = address & 0x1FFF'FFFFu;
  } else {
    return {};
  }
  // Also turns away IO, VU and GS addresses, whose physical values lie above RAM.
  if (static_cast<uint64_t>(physical) + length > kRdramSize) return {};
  return {rdram + physical, length};
}

uint8_t* guestPointer(uint8_t* rdramBase, uint32_t address) {
  if (!rdramBase) return nullptr;
  int64_t spr = PS2Memory::scratchpadOffset(address);
  if (spr >= 0) return scratchpadBase ? scratchpadBase + spr : nullptr;
  // Stays 0 for addresses outside the ranges below, so 0x5000'0000 yields the start of RAM.
  uint32_t physical = 0;
  if (address < 0x2000'0000u) {
    physical = address;
  } else if ((address >= 0x2000'0000u && address < 0x4000'0000u) ||
             (address >= 0x8000'0000u && address < 0xC000'0000u)) {
    physical = address & 0x1FFF'FFFFu;
  }
  // The mask keeps the start inside RAM, but no length is checked; 0x1000'3000 lands at RAM offset
  // 0x3000.
  return rdramBase + (physical & kRdramMask);
}
