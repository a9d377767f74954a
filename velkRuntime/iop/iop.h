#pragma once
// The IOP unit: the SIF link between the EE and the I/O processor, and the
// IOP behind it.
//
// The EE side answers the game's SIF library calls (RPC, commands, SIF DMA,
// registers, module loading, the IOP heap) with host handlers. The IOP side
// is reached only through IopFacade, which PS2Runtime owns; the IOP reaches
// the EE side and the host only through velk::iop::IopHost, which
// PS2IopHostAdapter implements. Calls that no IOP module serves are answered
// by the high-level services (velk::iop::detail::IopService) of the
// memory-card server, the sound library's remote-call server and dbcman,
// once one of their modules is loaded.
//
// This header holds the interfaces and the records that cross them. The rest
// of the unit, by the file that implements each block:
//   host_adapter.h             PS2IopHostAdapter, IopCallGuard
//     host_adapter.cpp           construction, call guard, log, memory cards, commands to the EE
//     host_adapter_memory.cpp    EE memory, EE address translation, IOP memory, scratch rings, heap
//     host_adapter_files.cpp     host folders, confined path resolution, file handles
//   iop_facade.h               IopFacade, IopEmulator (services, SID map, catalog, messages)
//     iop_facade.cpp             construction, SID map, RPC routing, memory, reset, snapshot
//     module_loading.cpp         loading and stopping modules, the module messages
//   module_catalog.h/.cpp      PS2 path classes, module keys, IopModuleCatalog
//   iop_machine.h/.cpp         the IOP machine (memory, the IOP end of the SIF link, clock)
//   iop_bus.h/.cpp             IOP RAM, its written-byte map and the block allocator
//   hle_services.h             the three high-level services
//     dbcman_service.cpp, libsd_service.cpp, mcserv_service.cpp, service_reply.cpp
//   sif_ee.h                   the EE side's SIF state, shared by the sif_*.cpp files
//     sif_commands.cpp           SIF registers, command handlers, commands both ways
//     sif_dma.cpp                SIF DMA (EE to IOP, IOP to EE)
//     sif_library.cpp            the IOP heap and the small SIF library calls
//     sif_rpc_state.cpp          the RPC bookkeeping, guest copies, the trace ring
//     sif_rpc_client.cpp         SifInitRpc, SifBindRpc, SifCheckStatRpc
//     sif_rpc_call.cpp           SifCallRpc and its completion
//     sif_rpc_servers.cpp        RPC servers and queues registered on the EE
//     sif_modules.cpp            SifLoadModule, SifStopModule and the ELF/module forwarders
//     sif_handlers.cpp           installSifHandlers
//   runtime_iop.cpp            PS2Runtime's IOP forwarders and the core's neighbour functions
//
// Threading: the EE side runs on the game thread. The IOP is entered by one
// host thread at a time: every PS2Runtime forwarder passes the IOP host
// thread's barrier first, and the calls that can run IOP code hold the
// adapter's recursive call lock (IopCallGuard) for the facade call.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::iop {

// --- Records of the EE-IOP link -------------------------------------------------

// Any other value is logged as Info.
enum class IopLogLevel : int32_t { Info = 1, Warning = 2, Error = 3 };

// Which configured folder or file IopHost::hostPath answers.
enum class HostPathKind : uint32_t {
  BaseFolder = 0,  // the booted ELF's folder (also every unknown kind)
  CdRoot = 1,      // serves cdrom0: while no disc image is mounted
  DiscImage = 2,
  HostRoot = 3,  // host0: and host:
  MemoryCardRoot = 4,
  ModsFolder = 5,
};

// A range of EE memory, passed by value.
struct EeBufferRange {
  uint32_t address = 0;
  uint32_t size = 0;
};

// One memory-card library operation run on the host: operation 0-15 (init,
// get info, open, close, seek, read, write, flush, chdir, getdir, set file
// info, delete, format, unformat, mkdir, get entry space) and its arguments,
// as a0-a3, t0 and t1 of the library call.
struct McCommandRequest {
  int32_t operation = 0;
  int32_t arguments[6] = {0, 0, 0, 0, 0, 0};
};

// The arguments of a SifCallRpc after the send address, as one of the two
// layouts a caller may have used (registers t0-t3 and the word at sp, or the
// stack words at sp+16..sp+32).
struct RpcArgumentLayout {
  uint32_t sendSize = 0;
  uint32_t receiveAddress = 0;
  uint32_t receiveSize = 0;
  uint32_t endFunction = 0;
  uint32_t endParam = 0;
  bool plausible = false;
};

struct RpcArgumentCandidates {
  uint32_t sid = 0;  // 0 when the client has never been bound
  uint32_t rpcNumber = 0;
  RpcArgumentLayout registerLayout;
  RpcArgumentLayout stackLayout;
};

// One SIF RPC call as the IOP side sees it. Server fields are those of the
// server record the client is bound to (0 when none).
struct IopRpcRequest {
  uint64_t callId = 0;  // the IopCallGuard id of the call, set by PS2Runtime::callIopRpc
  uint32_t clientAddress = 0;
  uint32_t serverAddress = 0;
  uint32_t serverFunction = 0;
  uint32_t serverBuffer = 0;
  uint32_t sid = 0;
  uint32_t rpcNumber = 0;
  uint32_t mode = 0;
  uint32_t sendAddress = 0;
  uint32_t sendSize = 0;
  uint32_t receiveAddress = 0;
  uint32_t receiveSize = 0;
  uint32_t endFunction = 0;
  uint32_t endParam = 0;
};

// The IOP side's answer; all zero when nobody answered. A high-level service
// sets only `handled` and `replyAddress`; a guest IRX server also the two
// signal flags and servedByIopServer.
struct IopRpcResult {
  bool handled = false;
  uint32_t replyAddress = 0;
  uint8_t signalIfNoWait = 0;
  uint8_t signalClient = 0;
  uint32_t endFunctionDone = 0;    // 1: the end function must not run on the EE
  uint32_t servedByIopServer = 0;  // 1: a guest IRX server answered
  uint32_t eeCallback = 0;         // EE function to run before completion, 0 = none
  uint32_t callbackArgs[4] = {0, 0, 0, 0};
  uint32_t callbackReply = 0;  // reply address when the callback answers 0
};

// A SIF DMA transfer between EE and IOP memory, told to the IOP side before
// (phase 0) and after (phase 1) the copy.
struct SifTransferNotice {
  uint32_t direction = 0;  // 0 EE to IOP (sceSifSetDma), 1 IOP to EE (sceSifGetOtherData)
  uint32_t phase = 0;
  uint32_t source = 0;
  uint32_t destination = 0;
  uint32_t size = 0;
};

// The answer of a module load: handled in every answer of the IOP side; a
// module counts as loaded when its id is 1 or more.
struct IopModuleLoadResult {
  bool handled = true;
  int32_t moduleId = -1;
  int32_t startResult = -1;
};

// One named counter of a service for the debug view.
struct ServiceDiagnostic {
  std::string name;
  uint64_t value = 0;
  bool hex = false;
};

struct IopServiceStatus {
  std::string name;
  std::vector<uint32_t> sids;
  bool active = false;
  std::vector<ServiceDiagnostic> diagnostics;
};

struct IopStatusSnapshot {
  uint64_t iopCycles = 0;
  uint64_t instructions = 0;
  uint32_t loadedModules = 0;
  uint32_t threads = 0;
  uint32_t rpcServers = 0;
  std::vector<IopServiceStatus> services;
  std::vector<std::string> messages;
};

// --- IopHost: how the IOP reaches the EE side and the host --------------------------

// The operations are listed in their slot order. The host side resolves the
// paths given to openFile, and only inside the configured folders (see
// host_adapter.h).
class IopHost {
 public:
  virtual ~IopHost() = default;

  virtual bool readEeMemory(uint32_t address, void* destination, uint64_t length) = 0;
  virtual bool writeEeMemory(uint32_t address, const void* source, uint64_t length) = 0;
  virtual bool zeroEeMemory(uint32_t address, uint64_t length) = 0;
  // The EE RAM offset of an address, without touching memory; false for the
  // scratchpad (offset 0).
  virtual bool translateEeAddress(uint32_t address, uint32_t& offset) = 0;

  virtual bool readIopMemory(uint32_t /*address*/, void* /*destination*/, uint64_t /*length*/) { return false; }
  virtual bool writeIopMemory(uint32_t /*address*/, const void* /*source*/, uint64_t /*length*/) { return false; }
  virtual bool zeroIopMemory(uint32_t /*address*/, uint64_t /*length*/) { return false; }
  virtual bool translateIopAddress(uint32_t /*address*/, uint32_t& physical) {
    physical = 0;
    return false;
  }

  // A zero-filled block of EE memory for SIF bookkeeping: kind 1 a 64-byte
  // block, any other kind a 128-byte one; 0 when none can be had.
  virtual uint32_t allocEeScratch(int32_t kind) = 0;
  virtual uint32_t allocEeHeap(uint32_t size, uint32_t alignment) = 0;
  virtual void freeEeHeap(uint32_t address) = 0;

  virtual void onSoundRemoteCall(uint32_t sid, uint32_t rpcNumber, EeBufferRange send, EeBufferRange receive) = 0;

  virtual std::string hostPath(HostPathKind kind) = 0;
  virtual uint64_t discImageOffset() { return 0; }
  // The host file of a host0:, cdrom0: or mc0: path below its folder; empty
  // when the path names nothing there.
  virtual std::string resolveHostPath(std::string_view ps2Path) = 0;
  // A PS2 path, or a host path the host configured (the disc image, files of
  // the extracted disc or the mods folder); handle, 0 on failure.
  virtual uint64_t openFile(std::string_view path) = 0;
  virtual bool fileSize(uint64_t handle, uint64_t& size) = 0;
  virtual bool readFile(uint64_t handle, uint64_t offset, void* destination, uint64_t length, uint64_t& bytesRead) = 0;
  virtual void closeFile(uint64_t handle) = 0;

  virtual int32_t memoryCardCommand(const McCommandRequest& request) = 0;
  virtual bool hasEeFunction(uint32_t address) = 0;
  virtual bool reservedCall(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, int32_t* value) = 0;
  // A SIF command packet for the EE's command handlers.
  virtual bool sendSifCommandToEe(uint32_t /*commandId*/, const void* /*packet*/, uint64_t /*size*/) { return false; }
  virtual void log(IopLogLevel level, std::string_view message) = 0;
};

namespace detail {

// --- IopService: a high-level RPC service (hle_services.h) ----------------------------

// Answers the EE's calls to its SIDs while one of its modules is loaded and no
// guest RPC server on the IOP answers them first.
class IopService {
 public:
  virtual ~IopService() = default;
  virtual std::string_view name() const = 0;
  virtual std::span<const uint32_t> sids() const = 0;
  virtual std::span<const std::string_view> moduleNames() const { return {}; }
  virtual void reset() = 0;
  // 0 no opinion, 1 register layout, 2 stack layout.
  virtual int32_t rpcArgumentLayout(const RpcArgumentCandidates& /*candidates*/) const { return 0; }
  virtual IopRpcResult handleRpc(const IopRpcRequest& request) = 0;
  virtual void onEvent(const SifTransferNotice& /*notice*/) {}
  virtual void diagnostics(std::vector<ServiceDiagnostic>& /*out*/) const {}
};

}  // namespace detail

// --- sif_handlers.cpp ----------------------------------------------------------------
// Binds the EE-side SIF handlers to their rows of the library-name table;
// returns how many rows took one. Call once at start-up, before the guest
// functions the table answers are bound.
size_t installSifHandlers();

}  // namespace velk::iop
