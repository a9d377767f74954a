#pragma once
// IopBus: the IOP's 2 MiB of RAM, the written-byte map beside it and the
// block allocator the IOP kernel services and the EE's IOP heap calls use.
// The hardware side of the bus (scratchpad, registers, SPU2 window, DMA)
// comes with the IOP processor; until then only RAM is addressable.
//
// Addresses are IOP addresses; every operation reduces them to physical ones
// (AND 0x1FFF'FFFF), so KUSEG, KSEG0 and KSEG1 reach the same bytes. RAM is
// not mirrored above 2 MiB.
//
// Layout of RAM: the module arena 0x1'0000-0x9'FFFF, the allocator's blocks
// 0xA'0000-0x1E'FFFF, the stacks of nested guest calls above 0x1F'0000.
//
// Not thread safe: used by the one thread inside the IOP at a time.

#include <cstdint>
#include <optional>
#include <vector>

namespace velk::iop {

inline constexpr uint32_t kIopRamBytes = 0x20'0000;
inline constexpr uint32_t kIopAllocatorBase = 0xA'0000;
inline constexpr uint32_t kIopAllocatorEnd = 0x1F'0000;

inline constexpr uint32_t iopPhysical(uint32_t address) { return address & 0x1FFF'FFFFu; }

struct IopMemoryBlock {
  uint32_t start = 0;
  uint32_t size = 0;
};

class IopBus {
 public:
  IopBus();
  IopBus(const IopBus&) = delete;
  IopBus& operator=(const IopBus&) = delete;

  // RAM and map zeroed, no blocks.
  void reset();

  uint8_t* ram() { return m_ram.data(); }
  const uint8_t* ram() const { return m_ram.data(); }

  // Whole ranges of RAM: false when the range leaves RAM (or a null buffer
  // comes with a non-zero length); written bytes are marked in the map.
  bool copyOut(uint32_t address, void* destination, uint64_t length) const;
  bool copyIn(uint32_t address, const void* source, uint64_t length);
  bool zeroFill(uint32_t address, uint64_t length);
  // True when every byte of the range belongs to a block or was written
  // through the bus since it was last cleared (count 0: true).
  bool isWrittenRange(uint32_t address, uint64_t count) const;

  // First fit from the lowest address: size rounded up to 16 (at least 16),
  // alignment at least 4; with a fixed address, that address or nothing.
  // 0 on failure (0 is never a block start).
  uint32_t allocate(uint32_t size, uint32_t alignment, std::optional<uint32_t> fixedAddress = std::nullopt);
  bool free(uint32_t start);  // only a block's exact start frees it
  std::optional<IopMemoryBlock> findBlock(uint32_t address) const;
  uint32_t largestFree() const;
  uint32_t totalFree() const;
  const std::vector<IopMemoryBlock>& blocks() const { return m_blocks; }

 private:
  static bool rangeInRam(uint32_t physical, uint64_t length) {
    return physical <= kIopRamBytes && length <= kIopRamBytes - physical;
  }
  void mark(uint32_t physical, uint64_t length, uint8_t value);

  std::vector<uint8_t> m_ram;
  std::vector<uint8_t> m_written;        // one byte per RAM byte: 1 = owned or written
  std::vector<IopMemoryBlock> m_blocks;  // sorted by start, never overlapping, never merged
};

}  // namespace velk::iop
