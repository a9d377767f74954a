#pragma once
// IopBus: the IOP's physical memory and hardware. The 2 MiB of RAM with a
// written-byte map beside it, the 1 KiB scratchpad, the SPU2's register
// window (handed to the Spu2 object the bus owns), a sparse store for every
// other hardware register with the few registers that act, and the block
// allocator the IOP kernel services and the EE's IOP heap calls use.
//
// Addresses are IOP addresses; every operation reduces them to physical ones
// (AND 0x1FFF'FFFF), so KUSEG, KSEG0 and KSEG1 reach the same bytes. RAM is
// not mirrored above 2 MiB.
//
// The physical map:
//   0x0000'0000-0x001F'FFFF  RAM                      bytes; writes marked in the map
//   0x1F80'0000-0x1F80'03FF  scratchpad               bytes (not marked)
//   0x1F80'1070              I_STAT                   write: I_STAT &= value
//   0x1F80'1074              I_MASK                   write: I_MASK = value
//   0x1F80'1078              I_CTRL                   write: I_CTRL = value & 1
//   0x1F80'10C0-0x1F80'10CF  DMA channel 4 (SPU2 core 0): MADR +0, BCR +4, CHCR +8
//   0x1F80'1500-0x1F80'150F  DMA channel 7 (SPU2 core 1): MADR +0, BCR +4, CHCR +8
//                            a CHCR write with bit 24 (start) moves the block at
//                            once and reports a completion (interrupt 36 or 40)
//   0x1F80'1600-0x1F80'16FF  USB host controller (OHCI registers, no device)
//   0x1F90'0000-0x1F90'07FF  SPU2 registers           16-bit, the Spu2 object's
//   0x1D00'0000-0x1D00'0FFF,
//   0x1F00'0000-0x1FFF'FFFF  register store           the value last written, else 0
//                            (at most kIopRegisterStoreLimit addresses)
//   anything else            nothing                  reads 0, writes dropped
// Word reads of 0x1F80'1000-0x1F9F'FFFF and 0x1D00'0000-0x1D00'0FFF are one
// register read; other word reads outside RAM, scratchpad and the SPU2 window
// are four byte reads.
//
// RAM layout: the module arena 0x1'0000-0x9'FFFF, the allocator's blocks
// 0xA'0000-0x1E'FFFF, the stacks of nested guest calls above 0x1F'0000.
//
// Not thread safe: used by the one thread inside the IOP at a time. The
// SPU2's synthesis thread never calls the bus.

#include "core/neighbour_services.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class Spu2;

namespace velk::iop {

inline constexpr uint32_t kIopRamBytes = 0x20'0000;
inline constexpr size_t kIopRegisterStoreLimit = 4096;
inline constexpr uint32_t kIopAllocatorBase = 0xA'0000;
inline constexpr uint32_t kIopAllocatorEnd = 0x1F'0000;
inline constexpr uint32_t kIopScratchpadBase = 0x1F80'0000;
inline constexpr uint32_t kIopScratchpadBytes = 0x400;
inline constexpr uint32_t kIopIStat = 0x1F80'1070;
inline constexpr uint32_t kIopIMask = 0x1F80'1074;
inline constexpr uint32_t kIopICtrl = 0x1F80'1078;
inline constexpr uint32_t kIopDma4Chcr = 0x1F80'10C8;  // SPU2 core 0
inline constexpr uint32_t kIopDma7Chcr = 0x1F80'1508;  // SPU2 core 1
inline constexpr uint32_t kIopUsbBase = 0x1F80'1600;
inline constexpr uint32_t kIopUsbEnd = 0x1F80'1700;
inline constexpr uint32_t kIopSpu2Base = 0x1F90'0000;
inline constexpr uint32_t kIopSpu2Bytes = 0x800;
// The interrupt lines the end of an SPU2 DMA transfer raises, by core.
inline constexpr int32_t kIopSpu2DmaLine[2] = {36, 40};

inline constexpr uint32_t iopPhysical(uint32_t address) { return address & 0x1FFF'FFFFu; }

struct IopMemoryBlock {
  uint32_t start = 0;
  uint32_t size = 0;
};

// A DMA transfer that ended: the interrupt line it raises, after `delay`
// IOP cycles.
struct IopDmaCompletion {
  int32_t interruptLine = 0;
  uint64_t delay = 0;
};

class IopBus {
 public:
  IopBus();
  ~IopBus();
  IopBus(const IopBus&) = delete;
  IopBus& operator=(const IopBus&) = delete;

  // --- iop_bus.cpp: RAM, copies and the allocator ------------------------------------
  // RAM, map and scratchpad zeroed, no registers (the USB controller at its
  // reset values), no blocks, I_MASK 0, I_STAT 0, I_CTRL 1, the SPU2 reset.
  void reset();

  uint8_t* ram() { return m_ram.data(); }
  const uint8_t* ram() const { return m_ram.data(); }
  uint8_t* writtenMap() { return m_written.data(); }

  // Whole ranges of RAM: false when the range leaves RAM (or a null buffer
  // comes with a non-zero length); written bytes are marked in the map.
  bool copyOut(uint32_t address, void* destination, uint64_t length) const;
  bool copyIn(uint32_t address, const void* source, uint64_t length);
  bool zeroFill(uint32_t address, uint64_t length);
  // True when every byte of the range belongs to a block or was written
  // through the bus since it was last cleared (count 0: true).
  bool isWrittenRange(uint32_t address, uint64_t count) const;
  // Up to maxLength bytes through read8, stopping before the first NUL.
  std::string readString(uint32_t address, uint32_t maxLength);

  // First fit from the lowest address: size rounded up to 16 (at least 16),
  // alignment at least 4; with a fixed address, that address or nothing.
  // 0 on failure (0 is never a block start).
  uint32_t allocate(uint32_t size, uint32_t alignment, std::optional<uint32_t> fixedAddress = std::nullopt);
  bool free(uint32_t start);  // only a block's exact start frees it
  std::optional<IopMemoryBlock> findBlock(uint32_t address) const;
  uint32_t largestFree() const;
  uint32_t totalFree() const;
  const std::vector<IopMemoryBlock>& blocks() const { return m_blocks; }

  // --- iop_bus_hardware.cpp: the processor's view -----------------------------------
  uint8_t read8(uint32_t address);
  uint16_t read16(uint32_t address);
  uint32_t read32(uint32_t address);
  void write8(uint32_t address, uint8_t value);
  void write16(uint32_t address, uint16_t value);
  void write32(uint32_t address, uint32_t value);
  static bool isHardwareAddress(uint32_t physical);

  // The DMA completion the last transfer reported, and whether one is
  // waiting; taking it clears the flag.
  bool hasDmaCompletion() const { return m_dmaPending; }
  std::pair<IopDmaCompletion, bool> takeDmaCompletion();

  // The SPU2 reads the IOP clock through this pointer (set once by the
  // machine); its next-event cycle is read by the run loop between
  // instructions.
  void connectClock(const uint64_t* iopCycles);
  Spu2& spu2() { return *m_spu2; }
  const uint64_t* spu2NextEventCycle() const { return m_spu2NextEvent; }

  // The interrupt controller, read directly by the processor's interrupt
  // check and by intrman.
  uint32_t iStat = 0;
  uint32_t iMask = 0;
  uint32_t iCtrl = 1;

  // The addresses the register store holds (it stays bounded).
  size_t storedRegisterCount() const;

 private:
  static bool rangeInRam(uint32_t physical, uint64_t length) {
    return physical <= kIopRamBytes && length <= kIopRamBytes - physical;
  }
  void mark(uint32_t physical, uint64_t length, uint8_t value);
  uint32_t readHardware32(uint32_t physical);
  void writeHardware32(uint32_t physical, uint32_t value);
  void startSpu2Dma(int core, uint32_t chcrAddress, uint32_t chcr);
  uint32_t storedRegister(uint32_t physical) const;
  bool storesRegisterAt(uint32_t physical) const;
  uint32_t readUsbRegister(uint32_t physical);
  void writeUsbRegister(uint32_t physical, uint32_t value);
  void resetUsbRegisters();
  void traceSpuWrite(int bits, uint32_t physical, uint32_t value);

  std::vector<uint8_t> m_ram;
  std::vector<uint8_t> m_written;  // one byte per RAM byte: 1 = owned or written
  std::array<uint8_t, kIopScratchpadBytes> m_scratchpad{};
  std::unordered_map<uint32_t, uint32_t> m_registers;  // lookups of absent addresses create nothing
  std::vector<IopMemoryBlock> m_blocks;                // sorted by start, never overlapping, never merged
  IopDmaCompletion m_dmaCompletion;
  bool m_dmaPending = false;
  Owned<Spu2> m_spu2;
  const uint64_t* m_spu2NextEvent = nullptr;
  uint32_t m_usbFrame = 0;
};

}  // namespace velk::iop
