// The IOP machine in its least form: memory, the SIF end with nothing
// registered on it, and the clock.
#include "iop_machine.h"

namespace velk::iop {

bool IopSif::deliverCommand(int32_t, const uint8_t*, int32_t) { return false; }

IopRpcResult IopSif::callGuestRpcServer(const IopRpcRequest&) { return {}; }

bool IopSif::hasGuestRpcServer(uint32_t) const { return false; }

void IopSif::releaseRange(uint32_t, uint32_t) {}

}  // namespace velk::iop

namespace velk::iop::detail {

IopEmulator::Impl::Impl(IopHost& hostInterface) : host(hostInterface), sif(hostInterface, bus) { reset(); }

void IopEmulator::Impl::reset() {
  bus.reset();
  sif.reset();
  nextModuleId = 1;
  moduleArenaCursor = 0x1'0000;
  cycles = 0;
  instructions = 0;
  eeCycleCarry = 0;
}

void IopEmulator::Impl::advanceByEeCycles(uint64_t eeCycles) {
  const uint64_t total = eeCycles + eeCycleCarry;
  cycles += total / 8;
  eeCycleCarry = total % 8;
}

IopModuleLoadResult IopEmulator::Impl::loadIrxFile(std::string_view, const uint8_t*, int32_t) { return {}; }

IopModuleLoadResult IopEmulator::Impl::loadIrxBuffer(uint32_t, const uint8_t*, int32_t) { return {}; }

bool IopEmulator::Impl::unloadModule(int32_t, int32_t*) { return false; }

}  // namespace velk::iop::detail
