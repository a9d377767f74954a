// Stand-in for the SPU2 until the sound unit implements these functions: the
// chip keeps the values written to its registers, moves no sound data and
// never interrupts. The sound unit removes this file when its Spu2 lands.

#include "neighbour_services.h"

#include <cstring>

class Spu2 {
 public:
  uint16_t registers[0x400] = {};
  uint64_t nextEventCycle = ~uint64_t{0};
  const uint64_t* clock = nullptr;
};

template <>
void NeighbourDelete<Spu2>::operator()(Spu2* object) const noexcept {
  delete object;
}

Owned<Spu2> makeSpu2() { return Owned<Spu2>(new Spu2); }
void spu2SetClock(Spu2& spu, const uint64_t* iopCycles) { spu.clock = iopCycles; }
const uint64_t* spu2NextEventCycle(const Spu2& spu) { return &spu.nextEventCycle; }
uint16_t spu2ReadRegister(Spu2& spu, uint32_t address) { return spu.registers[(address & 0x7FE) / 2]; }
void spu2WriteRegister(Spu2& spu, uint32_t address, uint16_t value) { spu.registers[(address & 0x7FE) / 2] = value; }
void spu2DmaTransfer(Spu2&, int, uint8_t*, uint32_t, uint32_t, uint32_t, bool) {}
bool spu2PollInterrupts(Spu2&) { return false; }
void spu2Restart(Spu2& spu) { std::memset(spu.registers, 0, sizeof spu.registers); }
