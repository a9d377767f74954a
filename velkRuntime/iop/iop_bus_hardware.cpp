// IopBus: what the processor reaches through it (byte, halfword and word
// accesses of RAM, scratchpad, SPU2 window and registers), the interrupt
// controller's three registers, the SPU2's two DMA channels and the USB host
// controller, which answers as one with no device attached.
#include "iop_bus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velk::iop {
namespace {

bool inScratchpad(uint32_t p) { return p - kIopScratchpadBase < kIopScratchpadBytes; }
bool inSpu2Window(uint32_t p) { return p - kIopSpu2Base < kIopSpu2Bytes; }
bool inUsb(uint32_t p) { return p >= kIopUsbBase && p < kIopUsbEnd; }

// OHCI register offsets the controller acts on.
constexpr uint32_t kHcRevision = 0x00, kHcControl = 0x04, kHcCommandStatus = 0x08, kHcInterruptStatus = 0x0C,
                   kHcInterruptEnable = 0x10, kHcInterruptDisable = 0x14, kHcHcca = 0x18, kHcFmInterval = 0x34,
                   kHcFmRemaining = 0x38, kHcFmNumber = 0x3C, kHcLsThreshold = 0x44, kHcRhDescriptorA = 0x48,
                   kHcRhStatus = 0x50, kHcRhPortStatus1 = 0x54, kHcRhPortStatus2 = 0x58;

// VEXRA_SPU_TRAZA: every 16- and 32-bit write to the SPU2 window and its two
// DMA channels, at most 300,000 lines per process.
bool spuTraceOn() {
  static const bool on = std::getenv("VEXRA_SPU_TRAZA") != nullptr;
  return on;
}
std::atomic<uint32_t> spuTraceLines{0};

}  // namespace

bool IopBus::isHardwareAddress(uint32_t p) {
  return (p >= 0x1F80'1000 && p <= 0x1F9F'FFFF) || (p >= 0x1D00'0000 && p <= 0x1D00'0FFF);
}

uint8_t IopBus::read8(uint32_t address) {
  const uint32_t p = iopPhysical(address);
  if (p < kIopRamBytes) return m_ram[p];
  if (inScratchpad(p)) return m_scratchpad[p - kIopScratchpadBase];
  if (inSpu2Window(p)) {
    const uint16_t half = spu2ReadRegister(*m_spu2, p & ~1u);
    return static_cast<uint8_t>((p & 1) ? half >> 8 : half);
  }
  return static_cast<uint8_t>(readHardware32(p & ~3u) >> (8 * (p & 3)));
}

uint16_t IopBus::read16(uint32_t address) {
  const uint32_t p = iopPhysical(address);
  if (p + 1 < kIopRamBytes) {
    uint16_t value;
    std::memcpy(&value, m_ram.data() + p, 2);
    return value;
  }
  if (!(p & 1) && inSpu2Window(p)) return spu2ReadRegister(*m_spu2, p);
  return static_cast<uint16_t>(read8(address) | (read8(address + 1) << 8));
}

uint32_t IopBus::read32(uint32_t address) {
  const uint32_t p = iopPhysical(address);
  if (!(p & 3)) {
    if (p + 3 < kIopRamBytes) {
      uint32_t value;
      std::memcpy(&value, m_ram.data() + p, 4);
      return value;
    }
    if (p >= kIopScratchpadBase && p + 3 < kIopScratchpadBase + kIopScratchpadBytes) {
      uint32_t value;
      std::memcpy(&value, m_scratchpad.data() + (p - kIopScratchpadBase), 4);
      return value;
    }
    if (inSpu2Window(p)) return spu2ReadRegister(*m_spu2, p) | (uint32_t(spu2ReadRegister(*m_spu2, p + 2)) << 16);
    if (isHardwareAddress(p)) return readHardware32(p);
  }
  return uint32_t(read8(address)) | (uint32_t(read8(address + 1)) << 8) | (uint32_t(read8(address + 2)) << 16) |
         (uint32_t(read8(address + 3)) << 24);
}

void IopBus::write8(uint32_t address, uint8_t value) {
  const uint32_t p = iopPhysical(address);
  if (p < kIopRamBytes) {
    m_ram[p] = value;
    m_written[p] = 1;
    return;
  }
  if (inScratchpad(p)) {
    m_scratchpad[p - kIopScratchpadBase] = value;
    return;
  }
  if (inSpu2Window(p)) {
    const uint32_t at = p & ~1u;
    const uint16_t half = spu2ReadRegister(*m_spu2, at);
    const uint16_t merged =
        (p & 1) ? static_cast<uint16_t>((half & 0x00FF) | (value << 8)) : static_cast<uint16_t>((half & 0xFF00) | value);
    spu2WriteRegister(*m_spu2, at, merged);
    return;
  }
  const uint32_t at = p & ~3u, shift = 8 * (p & 3);
  writeHardware32(at, (readHardware32(at) & ~(0xFFu << shift)) | (uint32_t(value) << shift));
}

void IopBus::write16(uint32_t address, uint16_t value) {
  const uint32_t p = iopPhysical(address);
  if (p + 1 < kIopRamBytes) {
    std::memcpy(m_ram.data() + p, &value, 2);
    m_written[p] = m_written[p + 1] = 1;
    return;
  }
  traceSpuWrite(16, p, value);
  if (!(p & 1) && inSpu2Window(p)) return spu2WriteRegister(*m_spu2, p, value);
  write8(address, static_cast<uint8_t>(value));
  write8(address + 1, static_cast<uint8_t>(value >> 8));
}

void IopBus::write32(uint32_t address, uint32_t value) {
  const uint32_t p = iopPhysical(address);
  if (p & 3) {
    for (uint32_t i = 0; i < 4; ++i) write8(address + i, static_cast<uint8_t>(value >> (8 * i)));
    return;
  }
  if (p + 3 < kIopRamBytes) {
    std::memcpy(m_ram.data() + p, &value, 4);
    std::memset(m_written.data() + p, 1, 4);
    return;
  }
  if (p >= kIopScratchpadBase && p + 3 < kIopScratchpadBase + kIopScratchpadBytes) {
    std::memcpy(m_scratchpad.data() + (p - kIopScratchpadBase), &value, 4);
    return;
  }
  traceSpuWrite(32, p, value);
  if (inSpu2Window(p)) {
    spu2WriteRegister(*m_spu2, p, static_cast<uint16_t>(value));
    spu2WriteRegister(*m_spu2, p + 2, static_cast<uint16_t>(value >> 16));
    return;
  }
  writeHardware32(p, value);
}

// The register store keeps what was written to the I/O regions (the SIF's
// 0x1D00'0000 page and 0x1F00'0000-0x1FFF'FFFF), up to a few thousand
// addresses: the chips hold a few hundred registers between them, so a store
// past that is a guest loop running through I/O space, not a driver. A write
// anywhere else outside RAM and the scratchpad reaches nothing and is
// dropped; it reads back 0. Neither grows host memory. The SPU2 channels'
// MADR, BCR and CHCR are kept even when the store is full: a loop that filled
// it first must not stop the sound's DMA.
bool IopBus::storesRegisterAt(uint32_t p) const {
  const bool spu2Dma = (p >= kIopDma4Chcr - 8 && p <= kIopDma4Chcr) || (p >= kIopDma7Chcr - 8 && p <= kIopDma7Chcr);
  const bool ioRegion = (p >= 0x1F00'0000 && p <= 0x1FFF'FFFF) || (p >= 0x1D00'0000 && p <= 0x1D00'0FFF);
  return spu2Dma || (ioRegion && m_registers.size() < kIopRegisterStoreLimit);
}

size_t IopBus::storedRegisterCount() const { return m_registers.size(); }

uint32_t IopBus::storedRegister(uint32_t p) const {
  const auto found = m_registers.find(p);
  return found == m_registers.end() ? 0 : found->second;
}

uint32_t IopBus::readHardware32(uint32_t p) {
  if (inUsb(p)) return readUsbRegister(p);
  const auto found = m_registers.find(p);
  if (found != m_registers.end()) return found->second;
  if (p == kIopIStat) return iStat;
  if (p == kIopIMask) return iMask;
  if (p == kIopICtrl) return iCtrl;
  return 0;
}

void IopBus::writeHardware32(uint32_t p, uint32_t value) {
  if (inUsb(p)) return writeUsbRegister(p, value);
  if (p == kIopIStat) {
    iStat &= value;
    return;
  }
  if (p == kIopIMask) {
    iMask = value;
    return;
  }
  if (p == kIopICtrl) {
    iCtrl = value & 1;
    return;
  }
  if (!m_registers.count(p) && !storesRegisterAt(p)) return;
  m_registers[p] = value;
  if ((p == kIopDma4Chcr || p == kIopDma7Chcr) && (value & (1u << 24))) startSpu2Dma(p == kIopDma4Chcr ? 0 : 1, p, value);
}

// The SPU2 channels move their block at once: CHCR's start bit is cleared
// again, the chip takes BCR's blocks x words from MADR, and the completion
// waits two cycles per word (at least 64) for the run loop to raise it.
// Writes to the other DMA channels' registers are only stored.
void IopBus::startSpu2Dma(int core, uint32_t chcrAddress, uint32_t chcr) {
  m_registers[chcrAddress] = chcr & ~(1u << 24);
  const uint32_t bcr = storedRegister(chcrAddress - 4), madr = storedRegister(chcrAddress - 8);
  const uint64_t words = uint64_t(std::max<uint32_t>(bcr >> 16, 1)) * std::max<uint32_t>(bcr & 0xFFFF, 1);
  const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(words * 4, kIopRamBytes));
  spu2DmaTransfer(*m_spu2, core, m_ram.data(), kIopRamBytes, madr, bytes, (chcr & 1) != 0);
  m_dmaCompletion = {kIopSpu2DmaLine[core], std::max<uint64_t>(2 * words, 64)};
  m_dmaPending = true;
}

std::pair<IopDmaCompletion, bool> IopBus::takeDmaCompletion() {
  const bool pending = m_dmaPending;
  m_dmaPending = false;
  return {m_dmaCompletion, pending};
}

void IopBus::resetUsbRegisters() {
  for (uint32_t offset = 0; offset <= 0x5C; offset += 4) m_registers[kIopUsbBase + offset] = 0;
  m_registers[kIopUsbBase + kHcRevision] = 0x10;
  m_registers[kIopUsbBase + kHcFmInterval] = 0x2778'2EDF;
  m_registers[kIopUsbBase + kHcFmRemaining] = 0x2EDF;
  m_registers[kIopUsbBase + kHcLsThreshold] = 0x628;
  m_registers[kIopUsbBase + kHcRhDescriptorA] = 0x202;
  m_registers[kIopUsbBase + kHcRhPortStatus1] = 0x100;
  m_registers[kIopUsbBase + kHcRhPortStatus2] = 0x100;
  m_usbFrame = 0;
}

uint32_t IopBus::readUsbRegister(uint32_t p) {
  const uint32_t offset = p - kIopUsbBase;
  if (offset == kHcInterruptDisable) return storedRegister(kIopUsbBase + kHcInterruptEnable);
  if (offset == kHcFmNumber) {
    // The frame counter runs while the controller is operational (HcControl
    // functional state 2); each read sees one more frame.
    if (((storedRegister(kIopUsbBase + kHcControl) >> 6) & 3) == 2) ++m_usbFrame;
    return m_usbFrame & 0xFFFF;
  }
  return storedRegister(p);
}

void IopBus::writeUsbRegister(uint32_t p, uint32_t v) {
  uint32_t& reg = m_registers[p];  // a write creates the register at 0
  switch (p - kIopUsbBase) {
    case kHcRevision:
    case kHcRhDescriptorA:
    case kHcFmNumber:
      return;
    case kHcCommandStatus:
      if (v & 1) {
        resetUsbRegisters();
        m_registers[kIopUsbBase + kHcControl] = 0xC0;
      }
      m_registers[p] = 0;
      return;
    case kHcInterruptStatus: reg &= ~v; return;
    case kHcInterruptEnable: reg |= v; return;
    case kHcInterruptDisable: m_registers[kIopUsbBase + kHcInterruptEnable] &= ~v; return;
    case kHcHcca: reg = v & 0xFFFF'FF00u; return;
    case kHcRhStatus:
      if (v & (1u << 17)) reg &= ~(1u << 17);
      return;
    case kHcRhPortStatus1:
    case kHcRhPortStatus2:
      if (v & 0x16) reg |= 1u << 16;
      reg = (reg & ~(v & 0x1F'0000u)) | 0x100;
      return;
    default: reg = v; return;
  }
}

void IopBus::traceSpuWrite(int bits, uint32_t p, uint32_t value) {
  if (!spuTraceOn()) return;
  const bool traced = inSpu2Window(p) || (p >= 0x1F80'10C0 && p <= 0x1F80'10CF) || (p >= 0x1F80'1500 && p <= 0x1F80'150F);
  if (!traced) return;
  if (spuTraceLines.fetch_add(1, std::memory_order_relaxed) >= 300'000) return;
  std::fprintf(stderr, "[spu:w%d] %08x = %x\n", bits, p, value);
}

}  // namespace velk::iop
