// Stand-in for the GS device until the GS unit replaces this file: it binds
// nothing and accepts every packet without drawing.

#include "neighbour_services.h"

class GS {};

template <>
void NeighbourDelete<GS>::operator()(GS* object) const noexcept {
  delete object;
}

Owned<GS> makeGsDevice() { return Owned<GS>(new GS); }
void gsInitialize(GS&, uint8_t*, uint32_t, GsPrivilegedRegisters*) {}
bool gsSubmitGifPacket(GS&, const uint8_t*, uint32_t) { return true; }
void notifyDisplayChanged() {}
