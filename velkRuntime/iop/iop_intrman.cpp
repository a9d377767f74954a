// The intrman library: interrupt handlers by line, line enables (also the
// I_MASK bits of lines 0-31), the processor's interrupt switch (I_CTRL) and
// the kernel-mode call. The system raises lines through raiseInterrupt, which
// runs the registered handler as a nested guest call.
#include "iop_bus.h"
#include "iop_kernel_libraries.h"

namespace velk::iop {

bool IopIntrman::dispatch(uint16_t index, IopCpuContext& c, detail::IopGuestExecutor& executor) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2], a3 = c.gpr[kIopA3];
  const int32_t line = static_cast<int32_t>(a0);
  const uint32_t bit = a0 < 32 ? 1u << a0 : 0;
  uint32_t v0 = 0;
  switch (index) {
    case 4: handlers[line] = {a2, a3, c.gpr[kIopGp]}; break;  // RegisterIntrHandler; the mode (a1) is ignored
    case 5: handlers.erase(line); break;                       // ReleaseIntrHandler
    case 6:                                                    // EnableIntr
      enabledLines[line] = true;
      bus.iMask |= bit;
      break;
    case 7:  // DisableIntr: the line number goes to the caller's result address
      if (a1) bus.write32(a1, a0);
      bus.iMask &= ~bit;
      enabledLines[line] = false;
      break;
    case 8: bus.iCtrl = 0; break;  // CpuDisableIntr
    case 9: bus.iCtrl = 1; break;  // CpuEnableIntr
    case 14:                       // CpuInvokeInKmode
      if (a0) v0 = executor.callWithBudget(a0, a1, a2, a3, 0, c.gpr[kIopGp], detail::kHandlerBudget);
      break;
    case 17:  // CpuSuspendIntr: the old state goes to the caller's address
      if (a0) bus.write32(a0, bus.iCtrl);
      bus.iCtrl = 0;
      break;
    case 18: bus.iCtrl = a0 ? 1 : 0; break;  // CpuResumeIntr
    case 3: case 15: case 16: case 23: case 24: case 25: case 28: case 30: break;
    default: return false;
  }
  c.gpr[kIopV0] = v0;
  return true;
}

bool IopIntrman::raiseInterrupt(int32_t line, detail::IopGuestExecutor& executor) {
  const auto enabled = enabledLines.find(line);
  if (enabled == enabledLines.end() || !enabled->second) return false;
  const auto found = handlers.find(line);
  if (found == handlers.end() || found->second.handler == 0) return false;
  if (bus.iCtrl == 0) {
    heldLines.insert(line);
    return false;
  }
  const IopIntrHandler handler = found->second;
  executor.callWithBudget(handler.handler, handler.argument, 0, 0, 0, handler.gp, detail::kHandlerBudget);
  return true;
}

void IopIntrman::deliverHeld(detail::IopGuestExecutor& executor) {
  if (delivering || heldLines.empty() || bus.iCtrl == 0) return;
  delivering = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{delivering};
  while (!heldLines.empty() && bus.iCtrl != 0) {
    const int32_t line = *heldLines.begin();
    heldLines.erase(heldLines.begin());
    raiseInterrupt(line, executor);
  }
}

void IopIntrman::reset() {
  handlers.clear();
  enabledLines.clear();
  heldLines.clear();
  delivering = false;
}

}  // namespace velk::iop
