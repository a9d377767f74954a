#pragma once
// IopFacade: the runtime's only way into the emulated IOP. Behind it stands
// IopEmulator: the high-level services, the map from SIF RPC ids to the
// service that answers them, the module catalog, the module messages and the
// IOP machine (iop_machine.h).
//
// An RPC goes to a guest RPC server registered on the IOP first, then to the
// active service that owns its SID; a service is active while one of its
// modules is loaded. Nothing here takes a lock: the callers make sure one
// host thread at a time is inside (the runtime's forwarders, iop/runtime_iop.cpp).

#include "iop.h"
#include "module_catalog.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velk::iop::detail {

class IopEmulator {
 public:
  class Impl;  // the machine, iop_machine.h

  explicit IopEmulator(IopHost& host);
  ~IopEmulator();
  IopEmulator(const IopEmulator&) = delete;
  IopEmulator& operator=(const IopEmulator&) = delete;

  // --- iop_facade.cpp -------------------------------------------------------------
  void registerServiceModules();
  // Maps the SIDs of the active services; a SID claimed twice maps nothing
  // and leaves the reason in sidMapError.
  void rebuildSidMap();
  bool isServiceActive(const IopService& service) const;

  // --- module_loading.cpp -----------------------------------------------------------
  // One message per module text (until the next reset), at most 32 in all.
  void logModuleFallback(std::string_view moduleText, bool fallback);

  IopHost& host;
  std::vector<std::unique_ptr<IopService>> services;  // memory card, dbcman, libsd
  std::unordered_map<uint32_t, IopService*> sidMap;
  std::vector<std::string> messages;
  std::unordered_set<std::string> loggedModules;
  std::string sidMapError;
  IopModuleCatalog catalog;
  std::unique_ptr<Impl> impl;
};

}  // namespace velk::iop::detail

class IopFacade {
 public:
  explicit IopFacade(velk::iop::IopHost& host);
  ~IopFacade();
  IopFacade(const IopFacade&) = delete;
  IopFacade& operator=(const IopFacade&) = delete;

  // --- iop_facade.cpp: memory (alignment of the SIF heap calls: 64) -------------------
  uint32_t allocIopMemory(uint32_t size, uint32_t alignment);
  bool freeIopMemory(uint32_t address);
  // In one of the RAM's three 2 MB windows (0, 0x8000'0000, 0xA000'0000);
  // length 0 passes anywhere inside a window.
  static bool isIopRangeValid(uint32_t address, uint64_t length);
  bool readIopMemory(uint32_t address, void* destination, uint64_t length);
  bool writeIopMemory(uint32_t address, const void* source, uint64_t length);
  bool zeroIopMemory(uint32_t address, uint64_t length);

  // --- iop_facade.cpp: the SIF link ----------------------------------------------------
  bool isSidServed(uint32_t sid) const;
  velk::iop::IopRpcResult callRpc(const velk::iop::IopRpcRequest& request);
  int32_t rpcArgumentLayout(const velk::iop::RpcArgumentCandidates& candidates) const;
  // True when a guest command handler on the IOP took the packet (1-112 bytes).
  bool sendCommandToIop(int32_t commandId, const uint8_t* packet, int32_t size);
  void notifyEeTransfer(const velk::iop::SifTransferNotice& notice);

  // --- module_loading.cpp ------------------------------------------------------------
  velk::iop::IopModuleLoadResult loadModule(std::string_view path, const uint8_t* arguments, int32_t length);
  velk::iop::IopModuleLoadResult loadModuleBuffer(uint32_t eeAddress, const uint8_t* arguments, int32_t length);
  bool stopModule(int32_t id, int32_t* stopResult);

  // --- iop_facade.cpp: time, reset, status -----------------------------------------------
  void advance(uint64_t eeCycles);
  // Back to the state right after construction: no module loaded, every
  // service inactive, the machine reset.
  void reset();
  velk::iop::IopStatusSnapshot statusSnapshot() const;

  velk::iop::detail::IopEmulator& emulator() { return *m_emulator; }

 private:
  std::unique_ptr<velk::iop::detail::IopEmulator> m_emulator;
};
