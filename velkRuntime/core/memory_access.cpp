// Guest loads and stores outside the inline RAM path: alignment, the GS
// privileged window, the scratchpad, RAM, the VU memories, the IO window and
// the FIFO addresses, in that order.

#include "neighbour_services.h"
#include "ps2_memory.h"
#include "r5900_context.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

int64_t scratchpadOffsetOf(uint32_t address) {
  if (address - kScratchpadBase < kScratchpadSize) return address - kScratchpadBase;
  if ((address & 0x8000'0000u) && (address & 0x7FFF'FFFFu) - kScratchpadBase < kScratchpadSize)
    return (address & 0x7FFF'FFFFu) - kScratchpadBase;
  return -1;
}

}  // namespace

void PS2Memory::throwUnaligned(uint32_t bits, bool write, uint32_t address) {
  throw std::runtime_error("Unaligned " + std::to_string(bits) + (write ? "-bit write" : "-bit read") +
                           " at address: 0x" + hex(address));
}

void PS2Memory::throwOutOfBounds(const char* region, uint32_t address) {
  throw std::runtime_error(std::string(region) + " out-of-bounds at address: 0x" + hex(address));
}

uint8_t PS2Memory::read8(uint32_t address) {
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) return scratchpad[spr];
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) return rdram[p];
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) return *vu;
  if (isIoAddress(p)) return static_cast<uint8_t>(readIoRegister(p & ~3u) >> (8 * (p & 3)));
  return 0;
}

uint16_t PS2Memory::read16(uint32_t address) {
  if (address & 1) throwUnaligned(16, false, address);
  uint16_t value = 0;
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    if (spr + 2 > kScratchpadSize) throwOutOfBounds("read16 scratchpad", address);
    std::memcpy(&value, scratchpad + spr, 2);
    return value;
  }
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) {
    if (p + 2ull > kRdramSize) throwOutOfBounds("read16 rdram", address);
    std::memcpy(&value, rdram + p, 2);
    return value;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    if (offset + 2 > size) throwOutOfBounds("read16 vu", address);
    std::memcpy(&value, vu, 2);
    return value;
  }
  if (isIoAddress(p)) return static_cast<uint16_t>(readIoRegister(p & ~3u) >> ((p & 2) * 8));
  return 0;
}

uint32_t PS2Memory::read32(uint32_t address) {
  if (address & 3) throwUnaligned(32, false, address);
  if (isGsPrivilegedAddress(address)) return readGsPrivileged32(address);
  uint32_t value = 0;
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    if (spr + 4 > kScratchpadSize) throwOutOfBounds("read32 scratchpad", address);
    std::memcpy(&value, scratchpad + spr, 4);
    return value;
  }
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) {
    if (p + 4ull > kRdramSize) throwOutOfBounds("read32 rdram", address);
    std::memcpy(&value, rdram + p, 4);
    return value;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    if (offset + 4 > size) throwOutOfBounds("read32 vu", address);
    std::memcpy(&value, vu, 4);
    return value;
  }
  if (isIoAddress(p)) return readIoRegister(p);
  return 0;
}

uint64_t PS2Memory::read64(uint32_t address) {
  if (address & 7) throwUnaligned(64, false, address);
  if (isGsPrivilegedAddress(address)) return readGsPrivileged64(address);
  uint64_t value = 0;
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    if (spr + 8 > kScratchpadSize) throwOutOfBounds("read64 scratchpad", address);
    std::memcpy(&value, scratchpad + spr, 8);
    return value;
  }
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) {
    if (p + 8ull > kRdramSize) throwOutOfBounds("read64 rdram", address);
    std::memcpy(&value, rdram + p, 8);
    return value;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    if (offset + 8 > size) throwOutOfBounds("read64 vu", address);
    std::memcpy(&value, vu, 8);
    return value;
  }
  // The IO window answers a 64-bit load as two 32-bit register reads, through
  // whichever view (direct or KSEG1) the guest used, so that composed registers
  // such as GIF_STAT and the timers read the same either way.
  if (isIoAddress(p)) return read32(address) | (static_cast<uint64_t>(read32(address + 4)) << 32);
  return 0;
}

void PS2Memory::read128(uint32_t address, GuestQuad& value) {
  if (address & 15) throwUnaligned(128, false, address);
  std::memset(&value, 0, sizeof value);
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    if (spr + 16 > kScratchpadSize) throwOutOfBounds("read128 scratchpad", address);
    std::memcpy(&value, scratchpad + spr, 16);
    return;
  }
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) {
    if (p + 16ull > kRdramSize) throwOutOfBounds("read128 rdram", address);
    std::memcpy(&value, rdram + p, 16);
    return;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    if (offset + 16 > size) throwOutOfBounds("read128 vu", address);
    std::memcpy(&value, vu, 16);
    return;
  }
  if (p == 0x1000'7000u) ipuReadOutFifo(value.u8, 16);  // bytes the FIFO lacks stay 0
}

void PS2Memory::write8(uint32_t address, uint8_t value) {
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    scratchpad[spr] = value;
    return;
  }
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) {
    rdram[p] = value;
    return;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    *vu = value;
    if (vu - offset == vu0Micro) vu0CodeGeneration.fetch_add(1);
    if (vu - offset == vu1Micro) vu1CodeGeneration.fetch_add(1);
    return;
  }
  if (isIoAddress(p)) {
    uint32_t aligned = p & ~3u;
    uint32_t& word = ioRegisters[aligned];
    uint32_t shift = 8 * (p & 3);
    uint32_t merged = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    word = merged;
    writeIoRegister(aligned, merged);
  }
}

void PS2Memory::write16(uint32_t address, uint16_t value) {
  if (address & 1) throwUnaligned(16, true, address);
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    if (spr + 2 > kScratchpadSize) throwOutOfBounds("write16 scratchpad", address);
    std::memcpy(scratchpad + spr, &value, 2);
    return;
  }
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) {
    if (p + 2ull > kRdramSize) throwOutOfBounds("write16 rdram", address);
    std::memcpy(rdram + p, &value, 2);
    return;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    if (offset + 2 > size) throwOutOfBounds("write16 vu", address);
    std::memcpy(vu, &value, 2);
    if (vu - offset == vu0Micro) vu0CodeGeneration.fetch_add(1);
    if (vu - offset == vu1Micro) vu1CodeGeneration.fetch_add(1);
    return;
  }
  if (isIoAddress(p)) {
    uint32_t aligned = p & ~3u;
    uint32_t& word = ioRegisters[aligned];
    uint32_t shift = (p & 2) * 8;
    uint32_t merged = (word & ~(0xFFFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    word = merged;
    writeIoRegister(aligned, merged);
  }
}

void PS2Memory::write32(uint32_t address, uint32_t value) {
  if (address & 3) throwUnaligned(32, true, address);
  if (isGsPrivilegedAddress(address)) {
    writeGsPrivileged32(address, value);
    return;
  }
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    if (spr + 4 > kScratchpadSize) throwOutOfBounds("write32 scratchpad", address);
    std::memcpy(scratchpad + spr, &value, 4);
    return;
  }
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) {
    markModifiedCode(address, 4);
    if (p + 4ull > kRdramSize) throwOutOfBounds("write32 rdram", address);
    std::memcpy(rdram + p, &value, 4);
    return;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    if (offset + 4 > size) throwOutOfBounds("write32 vu", address);
    std::memcpy(vu, &value, 4);
    if (vu - offset == vu0Micro) vu0CodeGeneration.fetch_add(1);
    if (vu - offset == vu1Micro) vu1CodeGeneration.fetch_add(1);
    return;
  }
  if (isIoAddress(p)) writeIoRegister(p, value);
}

void PS2Memory::write64(uint32_t address, uint64_t value) {
  if (address & 7) throwUnaligned(64, true, address);
  if (isGsPrivilegedAddress(address)) {
    writeGsPrivileged64(address, value);
    return;
  }
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    if (spr + 8 > kScratchpadSize) throwOutOfBounds("write64 scratchpad", address);
    std::memcpy(scratchpad + spr, &value, 8);
    return;
  }
  uint32_t p = translateAddress(address);
  if (p < kRdramSize) {
    markModifiedCode(address, 8);
    if (p + 8ull > kRdramSize) throwOutOfBounds("write64 rdram", address);
    std::memcpy(rdram + p, &value, 8);
    return;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    if (offset + 8 > size) throwOutOfBounds("write64 vu", address);
    std::memcpy(vu, &value, 8);
    if (vu - offset == vu0Micro) vu0CodeGeneration.fetch_add(1);
    if (vu - offset == vu1Micro) vu1CodeGeneration.fetch_add(1);
    return;
  }
  if (isIoAddress(p)) {
    write32(address, static_cast<uint32_t>(value));
    write32(address + 4, static_cast<uint32_t>(value >> 32));
  }
}

void PS2Memory::write128(uint32_t address, const GuestQuad& value) {
  if (address & 15) throwUnaligned(128, true, address);
  int64_t spr = scratchpadOffsetOf(address);
  if (spr >= 0) {
    if (spr + 16 > kScratchpadSize) throwOutOfBounds("write128 scratchpad", address);
    std::memcpy(scratchpad + spr, &value, 16);
    return;
  }
  uint32_t p = translateAddress(address);
  if (p == 0x1000'4000u) {
    processVif0(value.u8, 16);
    return;
  }
  if (p == 0x1000'7010u) {
    ipuWriteInFifo(value.u8, 16);
    return;
  }
  if (p == 0x1000'5000u) {
    processVif1(value.u8, 16);
    return;
  }
  if (p < kRdramSize) {
    markModifiedCode(address, 16);
    if (p + 16ull > kRdramSize) throwOutOfBounds("write128 rdram", address);
    std::memcpy(rdram + p, &value, 16);
    return;
  }
  uint32_t offset = 0, size = 0;
  if (uint8_t* vu = vuMemoryRegion(p, 1, offset, size)) {
    if (offset + 16 > size) throwOutOfBounds("write128 vu", address);
    std::memcpy(vu, &value, 16);
    if (vu - offset == vu0Micro) vu0CodeGeneration.fetch_add(1);
    if (vu - offset == vu1Micro) vu1CodeGeneration.fetch_add(1);
    return;
  }
  if (isIoAddress(p)) {
    write64(address, value.u64[0]);
    write64(address + 8, value.u64[1]);
  }
}

void PS2Memory::processVif0(const uint8_t* data, uint32_t size) { vif0ProcessStream(*this, data, size); }
void PS2Memory::processVif1(const uint8_t* data, uint32_t size) { vif1ProcessStream(*this, data, size); }
