// The vector units as the core reaches them (core/neighbour_services.h): the
// two VuStates the runtime owns, VU1's MSCAL/MSCNT runs, and the VU0 call of
// macro mode with its register transfer.

#include "vu_runner.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/core/r5900_context.h>

#include <cstring>

// Connects the core to the vector units: it creates and resets their state, starts and continues
// programs, and runs VU0 for macro mode. runVuProgram and continueVuProgram only bundle the
// caller's memories and pass them to the runner. runVu0Microprogram does more, because macro mode
// keeps its registers in the R5900 context: it copies them into the unit, runs the program to its
// end or budget, and copies the results back.
template <>
void NeighbourDelete<VuState>::operator()(VuState* object) const noexcept {
  delete object;
}

Owned<VuState> makeVuState(uint32_t unit) { return Owned<VuState>(new VuState(static_cast<uint8_t>(unit))); }

void resetVuState(VuState& vu) { vu.reset(); }

void setVuBreakEnables(VuState& vu, bool dBitEnabled, bool tBitEnabled) {
  vu.regs.dBitEnable = dBitEnabled ? 1 : 0;
  vu.regs.tBitEnable = tBitEnabled ? 1 : 0;
}

bool vuStoppedByDBit(const VuState& vu) { return vu.regs.stoppedByD != 0; }
bool vuStoppedByTBit(const VuState& vu) { return vu.regs.stoppedByT != 0; }

namespace {

VuRunMemories memoriesOf(const uint8_t* micro, uint32_t microSize, uint8_t* data, uint32_t dataSize, GS& gs,
                         PS2Runtime* runtime) {
  // Without a runtime the memory pointer stays null, and sendXgkickPacket then submits to the GS
  // directly.
  return {micro, microSize, data, dataSize, &gs, runtime ? &runtime->memory : nullptr};
}

}  // namespace

void runVuProgram(VuState& vu, const uint8_t* micro, uint32_t microSize, uint8_t* data, uint32_t dataSize, GS& gs,
                  PS2Runtime* runtime, uint32_t startAddress, uint32_t top, uint32_t itop, uint32_t cycleBudget) {
  vuStartProgram(vu, memoriesOf(micro, microSize, data, dataSize, gs, runtime), startAddress, top, itop,
                 cycleBudget);
}

void continueVuProgram(VuState& vu, const uint8_t* micro, uint32_t microSize, uint8_t* data, uint32_t dataSize, GS& gs,
                       PS2Runtime* runtime, uint32_t top, uint32_t itop, uint32_t cycleBudget) {
  vuContinueProgram(vu, memoriesOf(micro, microSize, data, dataSize, gs, runtime), top, itop, cycleBudget);
}

void runVu0Microprogram(VuState& vu0, R5900Context& ctx, PS2Memory& memory, GS* gs, uint32_t startAddress) {
  // Instruction pairs are 8 bytes, so the low three bits go: 0x10F starts at 0x108.
  const uint32_t start = startAddress & ~7u;
  if (!memory.vu0Micro || !memory.vu0Data || start + 8 > kVu0MicroSize) {
    // Nothing can run here, so flags, R, Q and the status get fixed values while VF, VI and ACC
    // keep theirs.
    ctx.vuClipFlag = ctx.vuClipFlagCopy = 0;
    ctx.vuMacFlag = 0;
    ctx.vuStatusFlag = 0;
    for (float& lane : ctx.vuR) lane = 1.0f;
    ctx.vuVpuStat = ctx.vuVpuStatExtra = 0;
    ctx.vuQ = 1.0f;
    return;
  }
  // Must come before the loads below, which it would otherwise wipe.
  vu0.reset();
  VuRegisterBlock& r = vu0.regs;
  std::memcpy(r.vf, ctx.vf, sizeof r.vf);
  for (unsigned n = 0; n < 16; ++n) r.vi[n] = ctx.vi[n];
  std::memcpy(&r.acc, ctx.vuAcc, 16);
  r.q = asBits(ctx.vuQ);
  r.p = asBits(ctx.vuP);
  r.i = asBits(ctx.vuI);
  // R holds 23 mantissa bits under the exponent of 1.0, so 0.0 loads as 0x3F800000 and 1.5 stays
  // 0x3FC00000.
  r.r = (asBits(ctx.vuR[0]) & 0x7FFFFF) | 0x3F800000u;
  r.tpc = ctx.vuTpc;
  r.macFlag = ctx.vuMacFlag;
  r.clipFlag = ctx.vuClipFlag;
  r.statusFlag = ctx.vuStatusFlag;
  r.itop = ctx.vuItop;
  r.dBitEnable = (ctx.vuFbrst >> 2) & 1;
  r.tBitEnable = (ctx.vuFbrst >> 3) & 1;
  vu0.clipShift = r.clipFlag;

  vuStartProgram(vu0, {memory.vu0Micro, kVu0MicroSize, memory.vu0Data, kVu0DataSize, gs, &memory}, start, 0,
                 ctx.vuItop, 4096);

  std::memcpy(ctx.vf, r.vf, sizeof r.vf);
  // vf0 is the constant (0, 0, 0, 1); the bulk copy above overwrote it, so it is set again.
  ctx.vf[0].u32[0] = ctx.vf[0].u32[1] = ctx.vf[0].u32[2] = 0;
  ctx.vf[0].f32[3] = 1.0f;
  for (unsigned n = 0; n < 16; ++n) ctx.vi[n] = static_cast<int16_t>(r.vi[n]);
  ctx.vi[0] = 0;
  std::memcpy(ctx.vuAcc, &r.acc, 16);
  ctx.vuQ = asFloat(r.q);
  ctx.vuP = asFloat(r.p);
  ctx.vuI = asFloat(r.i);
  for (float& lane : ctx.vuR) lane = asFloat(r.r);
  ctx.vuTpc = ctx.vuTpcCopy = r.tpc;
  ctx.vuMacFlag = r.macFlag;
  ctx.vuClipFlag = ctx.vuClipFlagCopy = r.clipFlag;
  ctx.vuStatusFlag = static_cast<uint16_t>(r.statusFlag);
  ctx.vuItop = r.itop;
  // Only the low byte, VU0's, is replaced; VU1's high byte stays. 0x0101 with a D stop becomes
  // 0x0102.
  ctx.vuVpuStat = (ctx.vuVpuStat & 0xFF00u) | (r.stoppedByD ? 2u : 0u) | (r.stoppedByT ? 4u : 0u);
  ctx.vuVpuStatExtra = 0;
}
