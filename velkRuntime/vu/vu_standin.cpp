// Stand-in for the vector units until their execution arrives in this unit:
// the units hold only the flags the runtime exchanges with them, and
// micro-programs do not run (MSCAL and MSCNT reach them and return at once).

#include <velkRuntime/core/neighbour_services.h>

struct VuState {
  uint32_t unit = 0;
  bool dBitEnabled = false;
  bool tBitEnabled = false;
  bool stoppedByDBit = false;
  bool stoppedByTBit = false;
};

template <>
void NeighbourDelete<VuState>::operator()(VuState* object) const noexcept {
  delete object;
}

Owned<VuState> makeVuState(uint32_t unit) {
  Owned<VuState> vu(new VuState);
  vu->unit = unit;
  return vu;
}

void resetVuState(VuState& vu) {
  vu.stoppedByDBit = false;
  vu.stoppedByTBit = false;
}

void setVuBreakEnables(VuState& vu, bool dBitEnabled, bool tBitEnabled) {
  vu.dBitEnabled = dBitEnabled;
  vu.tBitEnabled = tBitEnabled;
}

bool vuStoppedByDBit(const VuState& vu) { return vu.stoppedByDBit; }
bool vuStoppedByTBit(const VuState& vu) { return vu.stoppedByTBit; }

void runVuProgram(VuState& vu, uint8_t*, uint32_t, uint8_t*, uint32_t, GS&, PS2Runtime*, uint32_t, uint32_t,
                  uint32_t, uint32_t) {
  resetVuState(vu);
}

void continueVuProgram(VuState& vu, uint8_t*, uint32_t, uint8_t*, uint32_t, GS&, PS2Runtime*, uint32_t, uint32_t,
                       uint32_t) {
  resetVuState(vu);
}
