#pragma once
// The IOP machine as one object, IopEmulator::Impl: IOP memory, the IOP end
// of the SIF link, the loaded physical modules and the IOP clock.
//
// Least form until the R3000A interpreter arrives: memory and the allocator
// are real (the EE's SIF DMA, command extra data and IOP heap calls use
// them), the clock counts the cycles the EE hands over (one IOP cycle per
// eight EE cycles, the remainder carried), and no IRX image can run, so no
// physical module loads and no guest RPC server or command handler exists.
// The members and operations keep the names the full machine uses, so that
// the interpreter, the IRX loader and the IOP kernel libraries fill them in.

#include "iop.h"
#include "iop_bus.h"
#include "iop_facade.h"

#include <cstdint>
#include <string_view>

namespace velk::iop {

// The IOP end of the SIF link: the RPC servers and command handlers that
// guest modules register through the IOP's sifcmd library.
class IopSif {
 public:
  IopSif(IopHost& host, IopBus& bus) : m_host(host), m_bus(bus) {}
  // True when a guest handler took the packet.
  bool deliverCommand(int32_t commandId, const uint8_t* packet, int32_t size);
  // Unhandled (all zero) when no guest server serves the SID.
  IopRpcResult callGuestRpcServer(const IopRpcRequest& request);
  bool hasGuestRpcServer(uint32_t sid) const;
  uint32_t rpcServerCount() const { return 0; }
  void releaseRange(uint32_t base, uint32_t size);
  void onTransferNotice(const SifTransferNotice&) {}
  void reset() {}

 private:
  [[maybe_unused]] IopHost& m_host;
  [[maybe_unused]] IopBus& m_bus;
};

}  // namespace velk::iop

namespace velk::iop::detail {

class IopEmulator::Impl {
 public:
  explicit Impl(IopHost& host);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Clock 0, memory cleared, no modules; the next physical module would get
  // id 1 and be placed from the arena's start.
  void reset();
  // The IOP runs for the IOP cycles of these EE cycles.
  void advanceByEeCycles(uint64_t eeCycles);

  // A module from an IRX file or from an image in EE memory: id -1 while no
  // image can run (the catalog then stands in for the module).
  IopModuleLoadResult loadIrxFile(std::string_view path, const uint8_t* arguments, int32_t length);
  IopModuleLoadResult loadIrxBuffer(uint32_t eeAddress, const uint8_t* arguments, int32_t length);
  bool unloadModule(int32_t id, int32_t* stopResult);

  uint32_t loadedModuleCount() const { return 0; }
  uint32_t threadCount() const { return 0; }

  IopHost& host;
  IopBus bus;
  IopSif sif;
  uint32_t nextModuleId = 1;
  uint32_t moduleArenaCursor = 0x1'0000;
  uint64_t cycles = 0;        // 36,864,000 per second
  uint64_t instructions = 0;  // executed instructions and traps
  uint64_t eeCycleCarry = 0;  // EE cycles not yet a whole IOP cycle (0-7)
};

}  // namespace velk::iop::detail
