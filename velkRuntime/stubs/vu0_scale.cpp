// sceVu0ScaleVector of the VU0 maths library: V(a0) = V(a1) x s, four lanes
// in single precision. It lives here, ahead of the rest of the VU0 library,
// because its argument register is a property of the call site: the library
// takes the scale in f12; call sites that pass its bits in a2 are bound to
// sceVu0ScaleVectorFromA2 by address. Choosing by the value (f12 == 0.0, then
// a2) would turn a real scale of 0.0 with leftover bits in a2 into garbage.
// When the VU0 library unit arrives it takes these two handlers over.

#include "ps2_stubs.h"
#include "stub_support.h"

#include <cstring>

namespace ps2_stubs {
namespace {

void scaleVector(uint8_t* rdram, R5900Context* ctx, float scale) {
  GuestSpan destination = stubGuestSpan(rdram, argWord(ctx, 0), 16);
  GuestSpan source = stubGuestSpan(rdram, argWord(ctx, 1), 16);
  if (destination && source) {
    float lanes[4];
    std::memcpy(lanes, source.data, 16);
    for (float& lane : lanes) lane *= scale;
    std::memcpy(destination.data, lanes, 16);
  }
  setReturn(ctx, 0);
}

}  // namespace

void sceVu0ScaleVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { scaleVector(rdram, ctx, fpuFloat(ctx, 12)); }

void sceVu0ScaleVectorFromA2(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  float scale;
  const uint32_t bits = argWord(ctx, 2);
  std::memcpy(&scale, &bits, sizeof scale);
  scaleVector(rdram, ctx, scale);
}

}  // namespace ps2_stubs
