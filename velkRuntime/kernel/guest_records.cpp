// The guest record rule of the kernel calls: a record is accepted only when
// every byte of it lies in one region of guest memory, so no guest-supplied
// address can make the kernel read or write outside RAM or the scratchpad.
#include <cstring>

#include "core/ps2_runtime.h"
#include "ee_kernel.h"

GuestSpan eeGuestRecord(PS2Runtime* runtime, uint8_t* ram, uint32_t address, uint32_t size, uint32_t alignment) {
  if (!ram || !runtime || alignment == 0 || address % alignment != 0) return {};
  if (PS2Memory::isScratchpadAddress(address)) return runtime->memory.guestSpan(address, size);
  uint32_t physical;
  if (address < kRdramSize) {
    physical = address;
  } else if ((address >= 0x2000'0000u && address < 0x4000'0000u) ||
             (address >= 0x8000'0000u && address < 0xC000'0000u)) {
    physical = address & 0x1FFF'FFFFu;
  } else {
    return {};
  }
  if (static_cast<uint64_t>(physical) + size > kRdramSize) return {};
  // The handler's RAM base is the one the record is read from; the checked
  // accessor of guest memory agrees with it whenever the runtime's memory is
  // the one the handler was given.
  if (ram == runtime->memory.getRDRAM()) return runtime->memory.guestSpan(physical, size);
  return GuestSpan{ram + physical, size};
}

uint32_t eeLoadWord(const GuestSpan& record, uint32_t offset) {
  uint32_t value = 0;
  if (record && static_cast<uint64_t>(offset) + 4 <= record.length) std::memcpy(&value, record.data + offset, 4);
  return value;
}

void eeStoreWord(const GuestSpan& record, uint32_t offset, uint32_t value) {
  if (record && static_cast<uint64_t>(offset) + 4 <= record.length) std::memcpy(record.data + offset, &value, 4);
}
