// COP0 exception entry and the bus-level step (every access through the bus):
// the stepping path of the run loop's traps, the reference of the verify mode
// and the whole of experiment mode 107.
#include "r3000_step.h"

namespace velk::iop {

uint32_t raiseException(IopCpuContext& c, IopException code, uint32_t faultPc, bool inDelaySlot,
                        const uint32_t* badAddress) {
  c.cop0[kCop0Epc] = inDelaySlot ? faultPc - 4 : faultPc;
  uint32_t cause = c.cop0[kCop0Cause];
  cause = (cause & ~0x7Cu) | ((static_cast<uint32_t>(code) << 2) & 0x7Cu);
  cause = inDelaySlot ? cause | kCauseBranchDelay : cause & ~kCauseBranchDelay;
  c.cop0[kCop0Cause] = cause;
  if (badAddress) c.cop0[kCop0BadVAddr] = *badAddress;
  // The current and previous IE/KU pairs move up; the new pair is kernel
  // mode with interrupts off.
  const uint32_t sr = c.cop0[kCop0Status];
  c.cop0[kCop0Status] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
  c.loadDelayPending = false;
  c.branchDelayPending = false;
  c.exceptionRaised = true;
  c.pc = (c.cop0[kCop0Status] & kStatusBev) ? kBootExceptionVector : kExceptionVector;
  return c.pc;
}

bool slowStep(IopBus& bus, IopCpuContext& context) {
  const uint32_t word = bus.read32(context.pc);
  return r3000::step(context, word, BusMemory{bus});
}

bool interpretStepOutOfLine(IopCpuContext& context, uint32_t word, const IopFastMemory& memory) {
  return interpretStep(context, word, memory);
}

}  // namespace velk::iop
