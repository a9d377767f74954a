// PS2Runtime's IOP forwarders and the core's neighbour functions of the IOP:
// every EE-side call into the IOP passes here. A forwarder passes the IOP
// host thread's barrier (held to its end, so no slice starts under a call
// from another thread), holds the adapter's call guard where IOP code can
// run, makes the one facade call and passes its answer on unchanged.
#include "host_adapter.h"
#include "iop_facade.h"

#include "core/neighbour_services.h"
#include "core/ps2_runtime.h"

using velk::iop::IopCallGuard;
using velk::iop::IopModuleLoadResult;
using velk::iop::IopRpcRequest;
using velk::iop::IopRpcResult;

// The delete has to stand where PS2IopHostAdapter is a complete type, as host_adapter.h makes it
// here; through a mere forward declaration the destructor would not be run reliably.
template <>
void NeighbourDelete<PS2IopHostAdapter>::operator()(PS2IopHostAdapter* object) const noexcept {
  delete object;
}
template <>
void NeighbourDelete<IopFacade>::operator()(IopFacade* object) const noexcept {
  delete object;
}

Owned<PS2IopHostAdapter> makeIopHostAdapter(PS2Runtime* runtime) {
  return Owned<PS2IopHostAdapter>(new PS2IopHostAdapter(runtime));
}
Owned<IopFacade> makeIopFacade(PS2IopHostAdapter& adapter) { return Owned<IopFacade>(new IopFacade(adapter)); }
bool iopSyncWithIopThread(PS2IopHostAdapter& adapter) { return adapter.syncWithIopThread(); }
void iopStartSlice(PS2IopHostAdapter& adapter, IopFacade& iop, uint64_t eeCycles) {
  adapter.startIopSlice(iop, eeCycles);
}
void iopStopIopThread(PS2IopHostAdapter& adapter) { adapter.stopIopThread(); }
// The counters are filled by position, so the order in the braces must follow the field order of
// IopThreadCounters; a swap of two counts would still compile.
IopThreadCounters iopTakeThreadStats(PS2IopHostAdapter& adapter) {
  const auto taken = adapter.takeThreadStats();
  return {taken.slicesHandedOver, taken.ownerWaits, taken.ownerWaitNs, taken.iopWorkNs, taken.foreignCalls,
          taken.deliveriesHeld};
}
using Barrier = velk::iop::IopBarrierHold;

// Holds the barrier itself, so a caller such as resetIop takes none of its own.
void iopFacadeReset(PS2IopHostAdapter* adapter, IopFacade& iop) {
  const Barrier barrier(adapter);
  iop.reset();
}

void PS2Runtime::advanceIop(uint64_t eeCycles) {
  // Taken before iop is tested and, as a local, released only on return, so both the test and the
  // advance run under it. The short forwarders below follow the same pattern.
  const Barrier barrier(iopHost.get());
  if (iop) iop->advance(eeCycles);
}

uint32_t PS2Runtime::allocIopMemory(uint32_t size, uint32_t alignment) {
  const Barrier barrier(iopHost.get());
  // 0 is the answer when there is no facade, so a caller cannot tell that case from a facade that
  // answers 0.
  return iop ? iop->allocIopMemory(size, alignment) : 0;
}

bool PS2Runtime::freeIopMemory(uint32_t address) {
  const Barrier barrier(iopHost.get());
  return iop && iop->freeIopMemory(address);
}

bool PS2Runtime::readIopMemory(uint32_t address, void* destination, uint64_t length) {
  const Barrier barrier(iopHost.get());
  return iop && iop->readIopMemory(address, destination, length);
}

bool PS2Runtime::writeIopMemory(uint32_t address, const void* source, uint64_t length) {
  const Barrier barrier(iopHost.get());
  return iop && iop->writeIopMemory(address, source, length);
}

bool PS2Runtime::zeroIopMemory(uint32_t address, uint64_t length) {
  const Barrier barrier(iopHost.get());
  return iop && iop->zeroIopMemory(address, length);
}

// The check is a static function of IopFacade and reads no facade object, so it goes without the
// barrier. iop is tested only so that a runtime without an IOP calls no range valid, not even an
// empty one.
bool PS2Runtime::isIopRangeValid(uint32_t address, uint64_t length) const {
  return iop && IopFacade::isIopRangeValid(address, length);
}

bool PS2Runtime::iopServesSid(uint32_t sid) {
  const Barrier barrier(iopHost.get());
  return iop && iop->isSidServed(sid);
}

int32_t PS2Runtime::iopRpcArgumentLayout(const velk::iop::RpcArgumentCandidates& candidates) {
  const Barrier barrier(iopHost.get());
  return iop ? iop->rpcArgumentLayout(candidates) : 0;
}

IopRpcResult PS2Runtime::callIopRpc(uint8_t* rdram, R5900Context* context, IopRpcRequest& request) {
  // Both pointers are tested up front because the guard dereferences iopHost and the call
  // dereferences iop; the default result goes back without the barrier being taken.
  if (!iop || !iopHost) return {};
  const Barrier barrier(iopHost.get());
  // Declared after the barrier and therefore destroyed before it: the call guard ends while the
  // barrier is still held. Swapping the two lines would reverse that.
  IopCallGuard guard(*iopHost, context, rdram);
  // The id exists only once the guard is built and must be in the request before callRpc sees it.
  // The request is the caller's own object, so the id stays readable there afterwards.
  request.callId = guard.callId();
  return iop->callRpc(request);
}

IopModuleLoadResult PS2Runtime::loadIopModule(std::string_view path, const uint8_t* arguments, int32_t length) {
  if (!iop || !iopHost) return {};
  const Barrier barrier(iopHost.get());
  // A module load is given no EE context, hence the null; guest memory comes from the runtime
  // itself, whereas callIopRpc takes both from its caller.
  IopCallGuard guard(*iopHost, nullptr, memory.getRDRAM());
  return iop->loadModule(path, arguments, length);
}

IopModuleLoadResult PS2Runtime::loadIopModuleBuffer(uint32_t address, const uint8_t* arguments, int32_t length) {
  if (!iop || !iopHost) return {};
  const Barrier barrier(iopHost.get());
  IopCallGuard guard(*iopHost, nullptr, memory.getRDRAM());
  return iop->loadModuleBuffer(address, arguments, length);
}

bool PS2Runtime::stopIopModule(int32_t id, int32_t* stopResult) {
  // Without an IOP the answer is false and *stopResult is left as the caller had it.
  if (!iop || !iopHost) return false;
  const Barrier barrier(iopHost.get());
  IopCallGuard guard(*iopHost, nullptr, memory.getRDRAM());
  return iop->stopModule(id, stopResult);
}

// sceSifSetDma calls this before and after each copy. Barrier and guard last for one notice only,
// so they are not held across the copy between the two.
void PS2Runtime::notifyIopTransfer(uint8_t* rdram, const velk::iop::SifTransferNotice& notice) {
  if (!iop || !iopHost) return;
  const Barrier barrier(iopHost.get());
  IopCallGuard guard(*iopHost, nullptr, rdram);
  iop->notifyEeTransfer(notice);
}

velk::iop::IopStatusSnapshot PS2Runtime::iopStatusSnapshot() {
  const Barrier barrier(iopHost.get());
  return iop ? iop->statusSnapshot() : velk::iop::IopStatusSnapshot{};
}

void PS2Runtime::resetIop() {
  if (iop) iopFacadeReset(iopHost.get(), *iop);
}
