// Guest loads and stores outside the inline RAM path: alignment, the GS
// privileged window, the scratchpad, RAM, the VU memories, the IO window and
// the FIFO addresses, in that order.

#include "neighbour_services.h"
#include "hex_text.h"
#include "ps2_memory.h"
#include "r5900_context.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

void PS2Memory::throwUnaligned(uint32_t bits, bool write, uint32_t address) {
  throw std::runtime_error("Unaligned " + std::to_string(bits) + (write ? "-bit write" : "-bit read") +
                           " at address: 0x" + hexText(address));
}

void PS2Memory::throwOutOfBounds(const char* region, uint32_t address) {
  throw std::runtime_error(std::string(region) + " out-of-bounds at address: 0x" + hexText(address));
}

// The plain memories an access can land in, tried in this order: the
// scratchpad (both windows), RAM (after translation) and the VU memories.
// Returns the host bytes of an access of `bytes` there, or null when the
// address lies in none of them (physical then holds the translated address
// for the IO window). An access that runs past its region's end throws
// "<op> scratchpad|rdram|vu out-of-bounds at address: 0x…".
uint8_t* PS2Memory::plainAccess(uint32_t address, uint32_t bytes, const char* op, uint32_t& physical,
                                PlainStore store) {
  const int64_t spr = scratchpadOffset(address);
  if (spr >= 0) {
    if (spr + bytes > kScratchpadSize) throwOutOfBounds((std::string(op) + " scratchpad").c_str(), address);
    return scratchpad + spr;
  }
  physical = translateAddress(address);
  if (physical < kRdramSize) {
    if (store == PlainStore::MarkingCode) markModifiedCode(address, bytes);
    if (physical + uint64_t(bytes) > kRdramSize) throwOutOfBounds((std::string(op) + " rdram").c_str(), address);
    return rdram + physical;
  }
  uint32_t offset = 0, size = 0;
  if (const uint8_t* vu = vuMemoryRegion(physical, 1, offset, size)) {
    if (offset + bytes > size) throwOutOfBounds((std::string(op) + " vu").c_str(), address);
    const uint8_t* region = vu - offset;
    // A store into micro memory is new code for that unit.
    if (store != PlainStore::Load && (region == vu0Micro || region == vu1Micro))
      return vuMicroForWrite(region == vu1Micro ? 1 : 0) + offset;
    if (region == vu0Data) return vu0Data + offset;
    if (region == vu1Data) return vu1Data + offset;
    return const_cast<uint8_t*>(vu);  // micro memory, read by a load
  }
  return nullptr;
}

uint8_t* PS2Memory::vuMicroForWrite(uint32_t unit) {
  const uint8_t* micro = unit == 1 ? vu1Micro : vu0Micro;
  if (!micro) return nullptr;
  (unit == 1 ? vu1CodeGeneration : vu0CodeGeneration).fetch_add(1);
  return const_cast<uint8_t*>(micro);
}

bool PS2Memory::writeVuMicro(uint32_t unit, uint32_t offset, const void* bytes, uint32_t size) {
  const uint8_t* micro = unit == 1 ? vu1Micro : unit == 0 ? vu0Micro : nullptr;
  const uint32_t microSize = unit == 1 ? kVu1MicroSize : kVu0MicroSize;
  if (!micro || offset > microSize || size > microSize - offset) return false;
  if (size == 0 || std::memcmp(micro + offset, bytes, size) == 0) return true;
  std::memcpy(vuMicroForWrite(unit) + offset, bytes, size);
  return true;
}

uint8_t PS2Memory::read8(uint32_t address) {
  uint32_t p = 0;
  if (const uint8_t* bytes = plainAccess(address, 1, "read8", p, PlainStore::Load)) return *bytes;
  if (isIoAddress(p)) return static_cast<uint8_t>(readIoRegister(p & ~3u) >> (8 * (p & 3)));
  return 0;
}

uint16_t PS2Memory::read16(uint32_t address) {
  if (address & 1) throwUnaligned(16, false, address);
  uint32_t p = 0;
  if (const uint8_t* bytes = plainAccess(address, 2, "read16", p, PlainStore::Load)) {
    uint16_t value;
    std::memcpy(&value, bytes, 2);
    return value;
  }
  if (isIoAddress(p)) return static_cast<uint16_t>(readIoRegister(p & ~3u) >> ((p & 2) * 8));
  return 0;
}

uint32_t PS2Memory::read32(uint32_t address) {
  if (address & 3) throwUnaligned(32, false, address);
  if (isGsPrivilegedAddress(address)) return readGsPrivileged32(address);
  uint32_t p = 0;
  if (const uint8_t* bytes = plainAccess(address, 4, "read32", p, PlainStore::Load)) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
  }
  if (isIoAddress(p)) return readIoRegister(p);
  return 0;
}

uint64_t PS2Memory::read64(uint32_t address) {
  if (address & 7) throwUnaligned(64, false, address);
  if (isGsPrivilegedAddress(address)) return readGsPrivileged64(address);
  uint32_t p = 0;
  if (const uint8_t* bytes = plainAccess(address, 8, "read64", p, PlainStore::Load)) {
    uint64_t value;
    std::memcpy(&value, bytes, 8);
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
  uint32_t p = 0;
  if (const uint8_t* bytes = plainAccess(address, 16, "read128", p, PlainStore::Load)) {
    std::memcpy(&value, bytes, 16);
    return;
  }
  if (p == 0x1000'7000u) ipuReadOutFifo(value.u8, 16);  // bytes the FIFO lacks stay 0
}

void PS2Memory::write8(uint32_t address, uint8_t value) {
  uint32_t p = 0;
  if (uint8_t* bytes = plainAccess(address, 1, "write8", p, PlainStore::Plain)) {
    *bytes = value;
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
  uint32_t p = 0;
  if (uint8_t* bytes = plainAccess(address, 2, "write16", p, PlainStore::Plain)) {
    std::memcpy(bytes, &value, 2);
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
  uint32_t p = 0;
  if (uint8_t* bytes = plainAccess(address, 4, "write32", p, PlainStore::MarkingCode)) {
    std::memcpy(bytes, &value, 4);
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
  uint32_t p = 0;
  if (uint8_t* bytes = plainAccess(address, 8, "write64", p, PlainStore::MarkingCode)) {
    std::memcpy(bytes, &value, 8);
    return;
  }
  if (isIoAddress(p)) {
    write32(address, static_cast<uint32_t>(value));
    write32(address + 4, static_cast<uint32_t>(value >> 32));
  }
}

void PS2Memory::write128(uint32_t address, const GuestQuad& value) {
  if (address & 15) throwUnaligned(128, true, address);
  uint32_t p = 0;
  if (uint8_t* bytes = plainAccess(address, 16, "write128", p, PlainStore::MarkingCode)) {
    std::memcpy(bytes, &value, 16);
    return;
  }
  // The FIFO windows take quadwords.
  if (p == 0x1000'4000u) {
    processVif0(value.u8, 16);
    return;
  }
  if (p == 0x1000'7010u) {
    ipuWriteInFifo(value.u8, 16);
    drainIpuFromDma();  // a CSC or PACK waiting for this input may have produced output
    return;
  }
  if (p == 0x1000'5000u) {
    processVif1(value.u8, 16);
    return;
  }
  if (isIoAddress(p)) {
    write64(address, value.u64[0]);
    write64(address + 8, value.u64[1]);
  }
}

void PS2Memory::processVif0(const uint8_t* data, uint32_t size) { vif0ProcessStream(*this, data, size); }
void PS2Memory::processVif1(const uint8_t* data, uint32_t size) { vif1ProcessStream(*this, data, size); }
