#pragma once
// The EE side of the SIF: the host handlers of the game's SIF library calls
// and the process-wide state they keep. Internal to velkRuntime/iop.
//
// Handlers are guest functions (rdram, ctx, runtime): arguments are the low
// 32 bits of a0-a3 and t0-t3; results go into v0 as 32-bit values
// sign-extended to 64 bits, the upper 64 bits 0. They run on the game thread.
//
// Guest memory: every guest address goes through the checked view of the
// library handlers (ps2_stubs::stubGuestSpan): RAM and the scratchpad; an
// address outside both is invalid and is never read or written.
//
// Process-wide state, each in one named place with its lock:
//   EeSifState (sif_commands.cpp)    registers, command handlers; its mutex
//   SIF DMA ids (sif_dma.cpp)         their own mutex
//   SifRpcState (sif_rpc_state.cpp)   clients, servers, queues, trace ring;
//                                     stateLock, and callLock around a call

#include "iop.h"

#include "core/ps2_memory.h"
#include "core/r5900_context.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PS2Runtime;
namespace velk::iop::sif {

// Argument slots 0-3 are a0-a3, 4-7 t0-t3, each its low 32 bits.
inline uint32_t argument(const R5900Context* ctx, int slot) { return ctx->gpr[kRegA0 + slot].u32[0]; }
// A 32-bit result sign-extended into the low half of v0, the high half 0.
inline void setResult(R5900Context* ctx, int32_t value) {
  ctx->gpr[kRegV0].s64[0] = value;
  ctx->gpr[kRegV0].u64[1] = 0;
}
inline void setResultU32(R5900Context* ctx, uint32_t value) { setResult(ctx, static_cast<int32_t>(value)); }

// --- Guest memory (sif_rpc_state.cpp) -----------------------------------------------

// The host view of [address, address + length), or empty.
GuestSpan eeSpan(uint8_t* rdram, uint32_t address, uint32_t length);
bool eeValid(uint8_t* rdram, uint32_t address);
// A 32-bit word; 0 (and false) when it cannot be read.
uint32_t eeLoadWord(uint8_t* rdram, uint32_t address, bool* ok = nullptr);
bool eeStoreWord(uint8_t* rdram, uint32_t address, uint32_t value);
// Whole ranges between guest and host memory (a range may run on through the
// RAM mirrors); false when a byte of it is outside guest memory, in which case
// a read leaves the rest of the destination as it was.
bool eeRead(uint8_t* rdram, uint32_t address, void* destination, uint64_t length);
bool eeWrite(uint8_t* rdram, uint32_t address, const void* source, uint64_t length);
// Guest-to-guest copy and zero-fill of the whole count, stopping where either
// range leaves guest memory; the bytes done.
uint64_t copyGuestRange(uint8_t* rdram, uint32_t destination, uint32_t source, uint64_t count);
uint64_t zeroGuestRange(uint8_t* rdram, uint32_t destination, uint64_t count);

// --- SIF RPC bookkeeping (sif_rpc_state.cpp) -----------------------------------------

// Guest record layouts (offsets in bytes).
namespace client {
inline constexpr uint32_t kPacket = 0, kRpcId = 4, kSemaphore = 8, kMode = 12, kCommand = 16, kBuffer = 20,
                          kCbuffer = 24, kEndFunction = 28, kEndParam = 32, kServer = 36, kBytes = 40;
}
namespace server {
inline constexpr uint32_t kSid = 0, kFunction = 4, kBuffer = 8, kSize = 12, kCfunction = 16, kCbuffer = 20, kSize2 = 24,
                          kClient = 28, kPacket = 32, kRpcNumber = 36, kReceiveBuffer = 40, kReceiveSize = 44,
                          kReceiveMode = 48, kRid = 52, kLink = 56, kNext = 60, kQueue = 64, kBytes = 68;
}
namespace queue {
inline constexpr uint32_t kThreadId = 0, kActive = 4, kLink = 8, kStart = 12, kEnd = 16, kNext = 20, kBytes = 24;
}

// Flag bits of a "CallRpc" trace entry (the other operations use kRefused only).
enum RpcTraceFlag : uint32_t {
  kTraceNoWait = 0x1,
  kTraceIopHandled = 0x2,
  kTraceEndDispatched = 0x4,
  kTraceRefused = 0x8,
  kTraceCallbackRan = 0x10,
  kTraceUnhandled = 0x40,
  kTraceEchoed = 0x80,
  kTraceZeroFilled = 0x100,
};

struct RpcTraceEntry {
  uint64_t sequence = 0;       // 0: empty slot
  const char* operation = "";  // "InitRpc", "BindRpc", "RegisterRpc", "CallRpc"
  uint32_t pc = 0, ra = 0, thread = 0;
  uint32_t sid = 0, rpcNumber = 0, client = 0, server = 0;
  uint32_t sendAddress = 0, sendSize = 0, receiveAddress = 0, receiveSize = 0, replyAddress = 0;
  uint32_t mode = 0, endFunction = 0, endParam = 0, semaphore = 0;
  uint32_t flags = 0;
  uint32_t sendByteCount = 0, receiveByteCount = 0;
  std::array<uint8_t, 16> sendBytes{}, receiveBytes{};
  int32_t result = 0;
};

struct RpcClientEntry {
  bool busy = false;
  uint32_t lastRpc = 0;
  uint32_t sid = 0;
};

inline constexpr size_t kRpcTraceEntries = 256;

struct SifRpcState {
  bool initialized = false;
  std::unordered_map<uint32_t, uint32_t> servers;        // SID -> server record
  std::unordered_map<uint32_t, RpcClientEntry> clients;  // client record -> entry
  uint32_t nextId = 1;
  // As the EE's SIF RPC library numbers them since SifInitRpc: one packet
  // per bind and per call sent to the IOP, one server slot per SifRegisterRpc.
  uint32_t packetIndex = 0, serverIndex = 0;
  uint32_t activeQueue = 0;  // first SifRpcDataQueue of the EE's queue list
  std::array<RpcTraceEntry, kRpcTraceEntries> ring{};
  uint64_t nextSeq = 0;
  uint64_t unansweredCalls = 0;   // calls neither the IOP side nor an EE server answered
  bool echoUnanswered = false;    // VEXRA_RPC_ECO, read by the first SifInitRpc
  std::mutex stateLock;           // everything above
  // The kinds already reported once (game thread only; kept across SifInitRpc
  // so a game that initialises again is not reported twice).
  std::unordered_set<uint64_t> reportedUnhandledKinds;       // hash of SID, rpc and sizes
  std::unordered_set<uint32_t> reportedMissingEndFunctions;  // end function addresses
  std::recursive_mutex callLock;  // one SifCallRpc at a time (nested calls enter again)
};
SifRpcState& sifRpcState();
// Tests: the library as before the first SifInitRpc (the next one starts the
// numbering, the ring and the servers afresh and reads VEXRA_RPC_ECO again),
// with nothing reported yet.
void resetSifRpcState();

// The ring step, with stateLock held / taking it.
void recordRpcTraceLocked(SifRpcState& state, RpcTraceEntry entry);
void recordRpcTrace(RpcTraceEntry entry);
// One line per kind (SID, rpc, sizes) of unanswered call, at most 128 kinds.
void printUnhandledRpcTrace(const RpcTraceEntry& entry);
// pc, ra and thread of the calling context.
void fillCaller(RpcTraceEntry& entry, PS2Runtime* runtime, const R5900Context* context);
// Whether an unanswered call's receive buffer gets the send data
// (VEXRA_RPC_ECO=1, a diagnostic) instead of zeroes.
bool echoUnansweredRpc();

// For the debugger: copies taken under stateLock.
struct SifRpcSummary {
  bool initialized = false;
  size_t servers = 0, clients = 0;
  uint32_t nextId = 0, packetIndex = 0, serverIndex = 0, activeQueue = 0;
  uint64_t unansweredCalls = 0;
  std::vector<std::pair<uint32_t, uint32_t>> serverRows;  // SID, server record
  std::vector<std::pair<uint32_t, RpcClientEntry>> clientRows;
};
SifRpcSummary sifRpcSnapshot();
std::vector<RpcTraceEntry> sifRpcTraceSnapshot(uint64_t& nextSeq);

}  // namespace velk::iop::sif

namespace ps2_stubs {

// --- sif_commands.cpp ------------------------------------------------------------------
// An IOP-to-EE command: runs the EE handler registered for the command id as
// an invocation, with a0 = a 16-byte aligned heap copy of the packet (freed
// when the handler returns) and a1 = its argument. False, logged, when it is
// lost (bad packet, no handler, handler not translated, heap exhausted).
bool dispatchSifCommand(uint8_t* rdram, PS2Runtime* runtime, uint32_t commandId, const void* packet, uint64_t size);
bool logLostIopCommand(uint32_t commandId, uint64_t size, const char* reason);

void sceSifAddCmdHandler(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifRemoveCmdHandler(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifSetCmdBuffer(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifSetSysCmdBuffer(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifGetDataTable(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifInitCmd(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifExitCmd(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifSetReg(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifGetReg(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifSetSreg(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifGetSreg(uint8_t*, R5900Context*, PS2Runtime*);

// --- sif_dma.cpp ---------------------------------------------------------------------------
// True when the whole range lies in RAM (0-0x3FFF'FFFF, 0x8000'0000-
// 0xBFFF'FFFF) or in the scratchpad at 0x7000'0000 while it exists.
bool isEeRangeValid(uint8_t* rdram, uint32_t address, uint64_t length);
void sceSifSetDma(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifDmaStat(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifSetDChain(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifStopDma(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifGetOtherData(uint8_t*, R5900Context*, PS2Runtime*);

// --- sif_library.cpp -----------------------------------------------------------------------
void sceSifAllocIopHeap(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifAllocSysMemory(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifFreeIopHeap(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifLoadIopHeap(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifGetIopAddr(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifSetIopAddr(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifIsAliveIop(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifSyncIop(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifResetIop(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifLoadFileReset(uint8_t*, R5900Context*, PS2Runtime*);
// sceSifRpcLoop, sceSifExitRpc, sceSifExecRequest, sceSifGetNextRequest,
// sceSifWriteBackDCache: nothing to do, v0 = 0.
void sifAnswerZero(uint8_t*, R5900Context*, PS2Runtime*);

}  // namespace ps2_stubs

namespace ps2_syscalls {

// --- sif_rpc_client.cpp, sif_rpc_call.cpp ----------------------------------------------
void SifInitRpc(uint8_t*, R5900Context*, PS2Runtime*);
void SifBindRpc(uint8_t*, R5900Context*, PS2Runtime*);
void SifCallRpc(uint8_t*, R5900Context*, PS2Runtime*);
void SifCheckStatRpc(uint8_t*, R5900Context*, PS2Runtime*);

// --- sif_rpc_servers.cpp -------------------------------------------------------------------
void SifRegisterRpc(uint8_t*, R5900Context*, PS2Runtime*);
void SifSetRpcQueue(uint8_t*, R5900Context*, PS2Runtime*);
void SifRemoveRpc(uint8_t*, R5900Context*, PS2Runtime*);
void SifRemoveRpcQueue(uint8_t*, R5900Context*, PS2Runtime*);
void sceRpcGetPacket(uint8_t*, R5900Context*, PS2Runtime*);

// --- sif_modules.cpp -----------------------------------------------------------------------
void SifLoadModule(uint8_t*, R5900Context*, PS2Runtime*);
void SifStopModule(uint8_t*, R5900Context*, PS2Runtime*);

// --- sif_commands.cpp: the command send (also bound by its library name) -----------------
void sceSifSendCmd(uint8_t*, R5900Context*, PS2Runtime*);

}  // namespace ps2_syscalls
