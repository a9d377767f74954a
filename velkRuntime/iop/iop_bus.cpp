// IopBus: IOP RAM, the written-byte map, whole-range copies and the block
// allocator.
#include "iop_bus.h"

#include <algorithm>
#include <cstring>

namespace velk::iop {
namespace {

// Whole-range operations reduce the address to a physical one and check the entire range first, so
// a refused call moves no byte. The written map runs beside RAM: copies in, zero fills and new
// blocks set its bytes, and freeing a block clears them. The allocator keeps only a list of used
// blocks sorted by start; free space is whatever lies between them, found by walking that list in
// order.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

IopBus::IopBus() : m_ram(kIopRamBytes, 0), m_written(kIopRamBytes, 0), m_spu2(makeSpu2()) {
  m_spu2NextEvent = ::spu2NextEventCycle(*m_spu2);
  reset();
}

IopBus::~IopBus() = default;

void IopBus::reset() {
  std::memset(m_ram.data(), 0, m_ram.size());
  std::memset(m_written.data(), 0, m_written.size());
  m_scratchpad.fill(0);
  m_registers.clear();
  resetUsbRegisters();
  m_blocks.clear();
  iMask = 0;
  iStat = 0;
  iCtrl = 1;
  // A DMA completion not yet taken is dropped here, so it cannot raise its interrupt after the
  // reset.
  m_dmaPending = false;
  spu2Restart(*m_spu2);
}

void IopBus::connectClock(const uint64_t* iopCycles) { spu2SetClock(*m_spu2, iopCycles); }

// Does no bounds check: callers pass ranges already proven to lie in RAM.
void IopBus::mark(uint32_t physical, uint64_t length, uint8_t value) {
  std::memset(m_written.data() + physical, value, length);
}

bool IopBus::copyOut(uint32_t address, void* destination, uint64_t length) const {
  const uint32_t p = iopPhysical(address);
  if ((!destination && length) || !rangeInRam(p, length)) return false;
  if (length) std::memcpy(destination, m_ram.data() + p, length);
  return true;
}

bool IopBus::copyIn(uint32_t address, const void* source, uint64_t length) {
  const uint32_t p = iopPhysical(address);
  if ((!source && length) || !rangeInRam(p, length)) return false;
  if (length) {
    std::memcpy(m_ram.data() + p, source, length);
    mark(p, length, 1);
  }
  return true;
}

bool IopBus::zeroFill(uint32_t address, uint64_t length) {
  const uint32_t p = iopPhysical(address);
  if (!rangeInRam(p, length)) return false;
  if (length) {
    std::memset(m_ram.data() + p, 0, length);
    mark(p, length, 1);
  }
  return true;
}

std::string IopBus::readString(uint32_t address, uint32_t maxLength) {
  std::string text;
  // The cap keeps a huge maxLength from reserving memory for a short string.
  text.reserve(std::min<uint32_t>(maxLength, 64));
  for (uint32_t i = 0; i < maxLength; ++i) {
    const uint8_t byte = read8(address + i);
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

bool IopBus::isWrittenRange(uint32_t address, uint64_t count) const {
  const uint32_t p = iopPhysical(address);
  if (!rangeInRam(p, count)) return false;
  return std::all_of(m_written.begin() + p, m_written.begin() + static_cast<std::ptrdiff_t>(p + count),
                     [](uint8_t b) { return b == 1; });
}

uint32_t IopBus::allocate(uint32_t size, uint32_t alignment, std::optional<uint32_t> fixedAddress) {
  const uint64_t rounded = alignUp(std::max<uint32_t>(size, 1), 16);
  // The floor of 4 also keeps an alignment of 0 from dividing by zero in alignUp.
  const uint64_t align = std::max<uint32_t>(alignment, 4);
  uint64_t start;
  if (fixedAddress) {
    // A fixed address is compared as given, without iopPhysical, and the alignment is not applied
    // to it.
    start = *fixedAddress;
    if (start < kIopAllocatorBase || start + rounded > kIopAllocatorEnd) return 0;
    for (const IopMemoryBlock& block : m_blocks)
      if (start < uint64_t(block.start) + block.size && block.start < start + rounded) return 0;
  } else {
    start = alignUp(kIopAllocatorBase, align);
    for (const IopMemoryBlock& block : m_blocks) {
      // With blocks at 0xA'0000 (size 0x20) and 0xA'0100, a request for 0x40 bytes aligned to 0x40
      // moves past the first to 0xA'0040, finds 0xC0 bytes before the second and stops there.
      if (block.start >= start && block.start - start >= rounded) break;
      const uint64_t end = uint64_t(block.start) + block.size;
      if (end > start) start = alignUp(end, align);
    }
    // Aligning can push start past the end, so that test comes first and keeps the unsigned
    // subtraction from wrapping.
    if (start > kIopAllocatorEnd || rounded > kIopAllocatorEnd - start) return 0;
  }
  const IopMemoryBlock added{static_cast<uint32_t>(start), static_cast<uint32_t>(rounded)};
  // Inserting in start order keeps the list sorted, which the first-fit walk and both free-space
  // counts rely on.
  const auto at = std::find_if(m_blocks.begin(), m_blocks.end(),
                               [&](const IopMemoryBlock& block) { return block.start >= added.start; });
  m_blocks.insert(at, added);
  // The block counts as written at once, but its RAM is not cleared and keeps its old bytes.
  mark(added.start, added.size, 1);
  return added.start;
}

bool IopBus::free(uint32_t start) {
  const auto it =
      std::find_if(m_blocks.begin(), m_blocks.end(), [&](const IopMemoryBlock& block) { return block.start == start; });
  if (it == m_blocks.end()) return false;
  // Clears the marks while the iterator is still valid; the RAM contents stay.
  mark(it->start, it->size, 0);
  m_blocks.erase(it);
  return true;
}

std::optional<IopMemoryBlock> IopBus::findBlock(uint32_t address) const {
  for (const IopMemoryBlock& block : m_blocks)
    if (block.start <= address && address - block.start < block.size) return block;
  return std::nullopt;
}

// With a single block at 0xB'0000 of size 0x1'0000, the gaps are 0x1'0000 and 0x13'0000: this
// returns 0x13'0000, totalFree 0x14'0000.
uint32_t IopBus::largestFree() const {
  if (m_blocks.empty()) return kIopAllocatorEnd - kIopAllocatorBase;
  uint64_t cursor = kIopAllocatorBase, best = 0;
  for (const IopMemoryBlock& block : m_blocks) {
    if (block.start > cursor) best = std::max<uint64_t>(best, block.start - cursor);
    cursor = std::max<uint64_t>(cursor, uint64_t(block.start) + block.size);
  }
  if (cursor < kIopAllocatorEnd) best = std::max<uint64_t>(best, kIopAllocatorEnd - cursor);
  return static_cast<uint32_t>(best);
}

uint32_t IopBus::totalFree() const {
  if (m_blocks.empty()) return kIopAllocatorEnd - kIopAllocatorBase;
  uint64_t cursor = kIopAllocatorBase, total = 0;
  for (const IopMemoryBlock& block : m_blocks) {
    if (block.start > cursor) total += block.start - cursor;
    cursor = std::max<uint64_t>(cursor, uint64_t(block.start) + block.size);
  }
  if (cursor < kIopAllocatorEnd) total += kIopAllocatorEnd - cursor;
  return static_cast<uint32_t>(total);
}

}  // namespace velk::iop
