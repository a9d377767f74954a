// Binding the core to the current guest-memory buffers: the GS, the GIF
// packet queue, the VU1 callbacks and the IOP. Repeated calls with the same
// buffers return at once.

#include "ps2_runtime.h"

// Connects guest memory to the graphics side: GIF packets go to the GS, and VU1 start or continue
// requests run microprograms with break enables read from the current EE context, whose status
// word then receives the stop bits. A change of either buffer rebinds everything and resets both
// VUs.
bool PS2Runtime::syncCoreSubsystems() {
  uint8_t* rdram = memory.getRDRAM();
  uint8_t* vram = memory.getVRAM();
  if (!rdram || !vram) return false;
  if (rdram == syncedRdram && vram == syncedVram) return true;
  gsInitialize(*gs, vram, kGsVramSize, &memory.gsPrivilegedRegisters());
  gifQueue.setSink([this](const uint8_t* data, uint32_t size) { return gifSink(data, size); });
  memory.setGifPacketQueue(&gifQueue);
  memory.gifNative = gsGifNativeServices(*gs);
  // Captures this, so the runtime must not move while memory can still call back.
  memory.vu1StartCallback = [this](uint32_t start, uint32_t top, uint32_t itop) { vu1StartCallback(start, top, itop); };
  memory.vu1ContinueCallback = [this](uint32_t top, uint32_t itop) { vu1ContinueCallback(top, itop); };
  if (iop) iopFacadeReset(iopHost.get(), *iop);
  resetVuState(*vu0);
  resetVuState(*vu1);
  // Recorded last: if a step above throws, the next call repeats the whole binding.
  syncedRdram = rdram;
  syncedVram = vram;
  return true;
}

bool PS2Runtime::gifSink(const uint8_t* data, uint32_t size) { return gsSubmitGifPacket(*gs, data, size); }

namespace {

R5900Context& currentContext(PS2Runtime& runtime) {
  if (runtime.eeKernel)
    if (R5900Context* ctx = eeCurrentContext(*runtime.eeKernel)) return *ctx;
  return runtime.mainContext;
}

void writeVu1StopBits(R5900Context& ctx, const VuState& vu) {
  // Both bits are cleared first, so an earlier stop does not linger: 0x200 followed by a T-bit
  // stop gives 0x400.
  ctx.vuVpuStat = (ctx.vuVpuStat & ~0x600u) | (vuStoppedByDBit(vu) ? 0x200u : 0) | (vuStoppedByTBit(vu) ? 0x400u : 0);
}

}  // namespace

void PS2Runtime::vu1StartCallback(uint32_t startAddress, uint32_t top, uint32_t itop) {
  R5900Context& ctx = currentContext(*this);
  setVuBreakEnables(*vu1, (ctx.vuFbrst >> 10) & 1, (ctx.vuFbrst >> 11) & 1);
  runVuProgram(*vu1, memory.vu1Micro, kVu1MicroSize, memory.vu1Data, kVu1DataSize, *gs, this, startAddress, top, itop,
               0x1'0000);
  writeVu1StopBits(ctx, *vu1);
}

void PS2Runtime::vu1ContinueCallback(uint32_t top, uint32_t itop) {
  R5900Context& ctx = currentContext(*this);
  // Read again because the guest may have changed FBRST since the stop; 0x800 enables only the T
  // break.
  setVuBreakEnables(*vu1, (ctx.vuFbrst >> 10) & 1, (ctx.vuFbrst >> 11) & 1);
  continueVuProgram(*vu1, memory.vu1Micro, kVu1MicroSize, memory.vu1Data, kVu1DataSize, *gs, this, top, itop, 0x1'0000);
  writeVu1StopBits(ctx, *vu1);
}
