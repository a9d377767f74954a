// IopFacade and IopEmulator: construction, the SID map, RPC routing, IOP
// memory, time, reset and the status snapshot.
#include "iop_facade.h"

#include "hle_services.h"
#include "iop_machine.h"

#include <cstdio>

namespace velk::iop::detail {

// Owns the services and the IOP machine, and directs each outside request to one or both of them.
// The SID map is a snapshot of which services were active when it was last built, so it has to be
// rebuilt after the catalog's loaded modules change. RPC calls consult that map, while argument
// layouts and transfer notices ask the catalog about activity each time. Memory calls check the
// address range before they touch the bus.
IopEmulator::IopEmulator(IopHost& hostInterface) : host(hostInterface), impl(std::make_unique<Impl>(hostInterface)) {
  services.push_back(makeMcservService(host));
  services.push_back(makeDbcmanService(host));
  services.push_back(makeLibSdService(host));
  registerServiceModules();
  rebuildSidMap();
}

// Defaulted here, where iop_machine.h is included, because destroying the unique_ptr needs Impl to
// be a complete type.
IopEmulator::~IopEmulator() = default;

// Names come from inactive services too, since the catalog's answer about activity depends on
// them.
void IopEmulator::registerServiceModules() {
  std::vector<std::string_view> names;
  for (const auto& service : services)
    for (std::string_view name : service->moduleNames()) names.push_back(name);
  catalog.setServiceModules(std::move(names));
}

bool IopEmulator::isServiceActive(const IopService& service) const {
  return catalog.isServiceActive(service.moduleNames());
}

void IopEmulator::rebuildSidMap() {
  sidMap.clear();
  sidMapError.clear();
  for (const auto& service : services) {
    if (!isServiceActive(*service)) continue;
    for (uint32_t sid : service->sids()) {
      // One clash empties the whole map, including SIDs already entered, so no service answers
      // RPCs until a rebuild succeeds; guest servers still do. A service that lists the same SID
      // twice clashes with itself.
      if (sidMap.count(sid)) {
        char text[64];
        // The longest text is 45 characters, with eight hex digits, so it fits the buffer.
        std::snprintf(text, sizeof text, "duplicate IOP SID 0x%x in core services", sid);
        sidMapError = text;
        sidMap.clear();
        return;
      }
      sidMap[sid] = service.get();
    }
  }
}

}  // namespace velk::iop::detail

using velk::iop::IopRpcRequest;
using velk::iop::IopRpcResult;

IopFacade::IopFacade(velk::iop::IopHost& host) : m_emulator(std::make_unique<velk::iop::detail::IopEmulator>(host)) {}

IopFacade::~IopFacade() = default;

uint32_t IopFacade::allocIopMemory(uint32_t size, uint32_t alignment) {
  return m_emulator->impl->bus.allocate(size, alignment);
}

bool IopFacade::freeIopMemory(uint32_t address) { return m_emulator->impl->bus.free(address); }

bool IopFacade::isIopRangeValid(uint32_t address, uint64_t length) {
  constexpr uint32_t kWindows[] = {0x0000'0000, 0x8000'0000, 0xA000'0000};
  for (uint32_t window : kWindows) {
    // The subtraction wraps for addresses below the window, so one comparison checks both ends.
    // 0x8010'0000 fails the first window, then gives 0x10'0000 in the second.
    if (address - window < velk::iop::kIopRamBytes) {
      const uint32_t offset = address & 0x1FFF'FFFFu;
      // Comparing against the room left, instead of adding length to offset, keeps a huge 64-bit
      // length from overflowing. At offset 0x10'0000 up to 0x10'0000 bytes pass.
      return length <= velk::iop::kIopRamBytes - offset;
    }
  }
  return false;
}

bool IopFacade::readIopMemory(uint32_t address, void* destination, uint64_t length) {
  return isIopRangeValid(address, length) && m_emulator->impl->bus.copyOut(address, destination, length);
}

bool IopFacade::writeIopMemory(uint32_t address, const void* source, uint64_t length) {
  return isIopRangeValid(address, length) && m_emulator->impl->bus.copyIn(address, source, length);
}

bool IopFacade::zeroIopMemory(uint32_t address, uint64_t length) {
  return isIopRangeValid(address, length) && m_emulator->impl->bus.zeroFill(address, length);
}

bool IopFacade::isSidServed(uint32_t sid) const {
  return m_emulator->sidMap.count(sid) != 0 || m_emulator->impl->sif.hasGuestRpcServer(sid);
}

IopRpcResult IopFacade::callRpc(const IopRpcRequest& request) {
  const auto found = m_emulator->sidMap.find(request.sid);
  velk::iop::detail::IopService* service = found == m_emulator->sidMap.end() ? nullptr : found->second;
  // A guest server registered by a loaded module always answers first.
  IopRpcResult answer = m_emulator->impl->sif.callGuestRpcServer(request, *m_emulator->impl);
  // With no service for the SID, the guest side's unhandled answer goes back unchanged, which
  // tells the caller that nobody took the request.
  if (answer.handled || !service) return answer;
  return service->handleRpc(request);
}

int32_t IopFacade::rpcArgumentLayout(const velk::iop::RpcArgumentCandidates& candidates) const {
  for (const auto& service : m_emulator->services) {
    if (!m_emulator->isServiceActive(*service)) continue;
    // 0 means the service does not recognise the candidates; the first nonzero layout wins, so the
    // order in which the services were added decides between two that do.
    if (const int32_t layout = service->rpcArgumentLayout(candidates)) return layout;
  }
  return 0;
}

bool IopFacade::sendCommandToIop(int32_t commandId, const uint8_t* packet, int32_t size) {
  return m_emulator->impl->sif.deliverCommand(commandId, packet, size, *m_emulator->impl);
}

void IopFacade::notifyEeTransfer(const velk::iop::SifTransferNotice& notice) {
  // Active services see the notice before the SIF link does.
  for (const auto& service : m_emulator->services)
    if (m_emulator->isServiceActive(*service)) service->onEvent(notice);
  m_emulator->impl->sif.onTransferNotice(notice);
}

void IopFacade::advance(uint64_t eeCycles) { m_emulator->impl->advanceByEeCycles(eeCycles); }

void IopFacade::reset() {
  velk::iop::detail::IopEmulator& e = *m_emulator;
  // The catalog is reset first and the map rebuilt last, because the rebuild asks the catalog
  // which services are active. Rebuilding earlier would map services by the modules loaded before
  // the reset.
  e.catalog.reset();
  e.messages.clear();
  e.loggedModules.clear();
  for (const auto& service : e.services) service->reset();
  e.impl->reset();
  e.registerServiceModules();
  e.rebuildSidMap();
}

velk::iop::IopStatusSnapshot IopFacade::statusSnapshot() const {
  const velk::iop::detail::IopEmulator& e = *m_emulator;
  velk::iop::IopStatusSnapshot snapshot;
  snapshot.iopCycles = e.impl->cycles;
  snapshot.instructions = e.impl->instructions;
  snapshot.loadedModules = e.impl->loadedModuleCount();
  snapshot.threads = e.impl->threadCount();
  snapshot.rpcServers = e.impl->sif.rpcServerCount();
  snapshot.messages = e.messages;
  // The error is added to the snapshot's copy, not to the emulator's own list, so repeated
  // snapshots do not pile it up.
  if (!e.sidMapError.empty()) snapshot.messages.push_back(e.sidMapError);
  for (const auto& service : e.services) {
    velk::iop::IopServiceStatus status;
    status.name = std::string(service->name());
    const auto sids = service->sids();
    status.sids.assign(sids.begin(), sids.end());
    // Inactive services are listed as well, with their SIDs, so a listed SID is not necessarily
    // one that gets answered.
    status.active = e.isServiceActive(*service);
    service->diagnostics(status.diagnostics);
    snapshot.services.push_back(std::move(status));
  }
  return snapshot;
}
