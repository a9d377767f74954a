#pragma once
// IopSif: the IOP's two SIF kernel libraries, sifcmd (commands and RPC
// servers) and sifman (SIF DMA), as the IRX modules see them, and the IOP
// end of the EE-IOP link for the facade: it delivers the EE's commands to the
// handlers modules registered and runs the guest RPC servers when the EE
// calls their SID. Commands towards the EE leave through
// IopHost::sendSifCommandToEe.
//
// No SIF hardware is emulated: transfers are copies between IOP RAM and EE
// memory made at once, and their ids count as complete.

#include "iop.h"
#include "iop_guest_executor.h"
#include "r3000.h"

#include <cstdint>
#include <unordered_map>

namespace velk::iop {

class IopBus;
class IopThreadManager;

struct GuestRpcServer {
  uint32_t sid = 0;
  uint32_t serverRecord = 0;
  uint32_t function = 0;
  uint32_t gp = 0;
  uint32_t buffer = 0;
  uint32_t cfunction = 0;  // stored, never used
  uint32_t cbuffer = 0;
  uint32_t queue = 0;
};

struct GuestCommandHandler {
  uint32_t handler = 0;
  uint32_t data = 0;
  uint32_t gp = 0;
};

class IopSif {
 public:
  IopSif(IopHost& host, IopBus& bus, IopThreadManager& threads) : host(host), bus(bus), threads(threads) {}

  bool dispatchSifcmd(uint16_t index, IopCpuContext& context);
  bool dispatchSifman(uint16_t index, IopCpuContext& context);
  // An EE-to-IOP command: true when a guest handler took the packet (1-112 bytes).
  bool deliverCommand(int32_t commandId, const uint8_t* packet, int32_t size, detail::IopGuestExecutor& executor);
  // An RPC from the EE; unhandled (all zero) when no guest server serves the SID.
  IopRpcResult callGuestRpcServer(const IopRpcRequest& request, detail::IopGuestExecutor& executor);
  bool hasGuestRpcServer(uint32_t sid) const;
  uint32_t rpcServerCount() const { return static_cast<uint32_t>(rpcServers.size()); }
  // Forgets the RPC servers whose function lies in an unloaded module.
  void releaseRange(uint32_t base, uint32_t size);
  void onTransferNotice(const SifTransferNotice&) {}
  void reset();

  IopHost& host;
  IopBus& bus;
  IopThreadManager& threads;
  std::unordered_map<uint32_t, GuestRpcServer> rpcServers;
  std::unordered_map<uint32_t, GuestCommandHandler> commandHandlers;
  uint32_t commandBuffer = 0;
  uint32_t nextId = 1;
  bool sifInitialized = false;

 private:
  uint32_t takeId();
  int32_t sendCommand(IopCpuContext& context);
  int32_t setDma(uint32_t records, uint32_t count);
};

}  // namespace velk::iop
