// The IOP machine: construction and reset, guest calls, and the services the
// virtual CD/DVD drive reaches the IOP through.
#include "iop_machine.h"

#include "core/repeated_warning.h"

#include <cstdio>

namespace velk::iop {

// --- The CD drive's services ---------------------------------------------------------

std::string IopCdvdServices::hostPath(int32_t kind) { return m_host.hostPath(static_cast<HostPathKind>(kind)); }
uint64_t IopCdvdServices::discImageOffset() { return m_host.discImageOffset(); }
uint64_t IopCdvdServices::openFile(const std::string& path) { return m_host.openFile(path); }
bool IopCdvdServices::readFile(uint64_t handle, uint64_t offset, void* destination, uint64_t length,
                               uint64_t& bytesRead) {
  return m_host.readFile(handle, offset, destination, length, bytesRead);
}
void IopCdvdServices::closeFile(uint64_t handle) { m_host.closeFile(handle); }
// The test subtracts instead of adding, so a huge length cannot wrap past it: address + bytes
// could overflow 32 bits, while kIopRamBytes - p cannot go negative once p has passed the first
// check. An empty range exactly at the end of RAM counts as inside.
bool IopCdvdServices::isRamRange(uint32_t address, uint32_t bytes) {
  const uint32_t p = iopPhysical(address);
  return p <= kIopRamBytes && bytes <= kIopRamBytes - p;
}
bool IopCdvdServices::copyIn(uint32_t address, const void* source, uint32_t bytes) {
  return m_bus.copyIn(address, source, bytes);
}
std::string IopCdvdServices::readString(uint32_t address, uint32_t maximum) { return m_bus.readString(address, maximum); }
uint8_t IopCdvdServices::read8(uint32_t address) { return m_bus.read8(address); }
uint32_t IopCdvdServices::read32(uint32_t address) { return m_bus.read32(address); }
void IopCdvdServices::write32(uint32_t address, uint32_t value) { m_bus.write32(address, value); }
int32_t IopCdvdServices::createEventFlag(uint32_t attributes, uint32_t option, uint32_t initialBits) {
  return m_threads.createEventFlag(attributes, option, initialBits);
}
bool IopCdvdServices::setEventFlagBits(int32_t id, uint32_t bits) { return m_threads.setEventFlagBits(id, bits); }

}  // namespace velk::iop

namespace velk::iop::detail {
namespace {

// Calls cut at their budget, process-wide (the counter is atomic).
RepeatedWarning budgetWarning{"[IOP] guest call cut at its budget"};

// Stacks of nested guest calls: 8 KB apart from the top of RAM down; deeper
// calls borrow the running context's stack.
constexpr uint32_t kOutermostCallStack = 0x1F'FEE0;
// Depth 0 starts at 0x1F'FEE0, depth 1 at 0x1F'DEE0, and the last level, depth 6, at 0x1F'3EE0, so
// its 8 KB still end above 0x1F'0000.
constexpr uint32_t kCallStackStride = 0x2000;
constexpr uint32_t kCallStackLevels = 7;
constexpr uint32_t kFallbackCallStack = 0x1E'FFE0;

}  // namespace

IopEmulator::Impl::Impl(IopHost& hostInterface)
    : host(hostInterface),
      sysmem(hostInterface, bus),
      threads(bus),
      cdvdServices(hostInterface, bus, threads),
      cdvd(makeVirtualCdvd(cdvdServices)),
      vblank(threads),
      sif(hostInterface, bus, threads),
      sysclib(bus),
      stdio(hostInterface, bus),
      intrman(bus),
      ioman(bus),
      exports(bus),
      loadcore(bus, exports) {
  // The clock is handed over by address, which holds because Impl cannot be copied and cycles
  // lives as long as the object.
  bus.connectClock(&cycles);
  cdvd->setCycleCounter(&cycles);
  // Filled only here and not by reset(), so bus.reset() has to leave both buffers where they are.
  fastMemory = {bus.ram(), bus.writtenMap(), &bus};
  reset();
}

IopEmulator::Impl::~Impl() = default;

// Must not run while a guest call is in progress: callDepth goes to 0 here, and the DepthGuard of
// that call would then decrement it below zero.
void IopEmulator::Impl::reset() {
  bus.reset();
  threads.reset();
  modules.clear();
  exports.reset();
  sif.reset();
  cdvd->reset();
  intrman.reset();
  rootCounters = IopRootCounters{};
  vblank.reset();
  ioman.reset();
  pendingDmaInterrupts.clear();
  nextDmaDeadline = ~uint64_t{0};
  pendingCallbacks.clear();
  // All ones means nothing is due; dispatchImport lowers it with std::min, so the first callback
  // queued sets it.
  nextCallbackDeadline = ~uint64_t{0};
  // The cached bindings point at guest exports of the modules just dropped, so they go together
  // with the export registry.
  stubCache.clear();
  nextModuleId = 1;
  moduleArenaCursor = kModuleArenaBase;
  cycles = instructions = eeCycleCarry = 0;
  currentContext = nullptr;
  inDmaDelivery = inCallbackRun = inSpu2Poll = false;
  callDepth = 0;
  moduleCallbacks = {};
}

uint32_t IopEmulator::Impl::call(uint32_t pc, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp) {
  return callGuestFunction(pc, a0, a1, a2, a3, gp, kGuestCallBudget);
}

// Without this override the base class would drop the budget, and interrupt handlers would run
// with the 2,000,000 of call() instead of their 100,000.
uint32_t IopEmulator::Impl::callWithBudget(uint32_t pc, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                           uint32_t gp, uint32_t budget) {
  return callGuestFunction(pc, a0, a1, a2, a3, gp, budget);
}

// The caller's registers stay untouched because the callee gets a context of its own. The v0 of a
// call that was cut short is returned too, so a caller that must tell the difference passes
// `returned`.
uint32_t IopEmulator::Impl::callGuestFunction(uint32_t pc, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                              uint32_t gp, uint32_t budget, bool* returned) {
  const uint32_t depth = callDepth++;
  struct DepthGuard {
    uint32_t& depth;
    ~DepthGuard() { --depth; }
  } guard{callDepth};
  IopCpuContext c;
  c.pc = pc;
  c.gpr[kIopA0] = a0;
  c.gpr[kIopA1] = a1;
  c.gpr[kIopA2] = a2;
  c.gpr[kIopA3] = a3;
  c.gpr[kIopGp] = gp;
  // The function's final jump to ra lands on this address outside RAM, which is how its return is
  // recognised below.
  c.gpr[kIopRa] = kGuestCallReturnTrap;
  if (depth < kCallStackLevels) {
    c.gpr[kIopSp] = kOutermostCallStack - depth * kCallStackStride;
  } else {
    // Past the last level the new stack starts below the running one, 64 bytes lower and aligned
    // down to 16: an sp of 0x1F'3E58 gives 0x1F'3E10. The bound keeps the result at 0x1F'0000 or
    // above; a lower sp, or no running context, takes the fixed fallback.
    const uint32_t runningSp = currentContext ? currentContext->gpr[kIopSp] : 0;
    c.gpr[kIopSp] = runningSp > 0x1F'0040 ? ((runningSp - 64) & ~15u) : kFallbackCallStack;
  }
  const uint32_t executed = runGuestFrame(c, budget);
  // Halting alone is not enough, since a context can also halt at some other pc.
  const bool cameBack = c.halted && c.pc == kGuestCallReturnTrap;
  if (returned) *returned = cameBack;
  // A call that halted elsewhere or yielded did not run out of budget, so it is not reported as
  // cut.
  if (!cameBack && !c.halted && !c.yieldRequested && executed >= budget) {
    const WarningTurn turn = budgetWarning.take();
    if (turn == WarningTurn::Show || turn == WarningTurn::ShowLast) {
      char text[128];
      std::snprintf(text, sizeof text, "[IOP] guest call 0x%x cut at its budget of %u cycles (pc=0x%x)", pc, budget,
                    c.pc);
      host.log(IopLogLevel::Warning, text);
      if (turn == WarningTurn::ShowLast) budgetWarning.notice();
    }
  }
  return c.gpr[kIopV0];
}

uint32_t IopEmulator::Impl::runGuestFrame(IopCpuContext& context, uint32_t budget) {
  if (abExperimentMode.load(std::memory_order_relaxed) == 107) return runSlowCycles(context, budget);
  return runCycles(context, budget);
}

}  // namespace velk::iop::detail
