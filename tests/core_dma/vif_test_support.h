#pragma once
// VIF code streams for the VIF interpreter tests, built word by word as a
// game's packet builder lays them out.

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace viftest {

// VIF code word: IMMEDIATE 0-15, NUM 16-23, CMD 24-30, interrupt bit 31.
inline uint32_t vifCode(uint32_t cmd, uint32_t immediate = 0, uint32_t num = 0, bool interrupt = false) {
  return (immediate & 0xFFFF) | ((num & 0xFF) << 16) | ((cmd & 0x7F) << 24) | (interrupt ? 0x8000'0000u : 0);
}

struct Stream {
  std::vector<uint8_t> bytes;
  Stream& words(std::initializer_list<uint32_t> list) {
    for (uint32_t word : list) {
      const size_t at = bytes.size();
      bytes.resize(at + 4);
      std::memcpy(bytes.data() + at, &word, 4);
    }
    return *this;
  }
  Stream& fill(size_t count, uint8_t value) {
    bytes.insert(bytes.end(), count, value);
    return *this;
  }
  // One quadword: its low 64 bits and high 64 bits.
  Stream& quad(uint64_t low, uint64_t high = 0) {
    const size_t at = bytes.size();
    bytes.resize(at + 16);
    std::memcpy(bytes.data() + at, &low, 8);
    std::memcpy(bytes.data() + at + 8, &high, 8);
    return *this;
  }
  Stream& append(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

inline void runVif1(PS2Memory& memory, const Stream& stream) { memory.processVif1(stream.bytes.data(), stream.size()); }
inline void runVif0(PS2Memory& memory, const Stream& stream) { memory.processVif0(stream.bytes.data(), stream.size()); }

inline uint32_t vif1(PS2Memory& memory, uint32_t index) { return memory.readVifRegister(1, index); }

// Puts both VIFs back as PS2Memory::initialize leaves them, without its cost
// (a 64 MB allocation): both VIFs reset, their registers zero, the VU
// memories cleared, the stall and pending interrupts dropped.
inline bool resetVifs(PS2Memory& memory) {
  if (!memory.getRDRAM()) return memory.initialize();
  memory.write32(0x1000'3C10, 1);  // VIF1_FBRST.RST
  memory.write32(0x1000'3810, 1);  // VIF0_FBRST.RST: drops a carried command
  memory.vifRegisterBlock(0) = VifRegisterBlock{};
  const std::vector<uint8_t> zeros(kVu1MicroSize);
  memory.writeVuMicro(0, 0, zeros.data(), kVu0MicroSize);
  std::memset(memory.vu0Data, 0, kVu0DataSize);
  memory.writeVuMicro(1, 0, zeros.data(), kVu1MicroSize);
  std::memset(memory.vu1Data, 0, kVu1DataSize);
  vif1StallReset();
  memory.takePendingInterrupts();
  return true;
}
inline uint32_t vif0(PS2Memory& memory, uint32_t index) { return memory.readVifRegister(0, index); }

}  // namespace viftest
