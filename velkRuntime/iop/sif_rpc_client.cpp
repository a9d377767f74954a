// The client half of the EE's SIF RPC library: SifInitRpc, SifBindRpc and
// SifCheckStatRpc. The guest's client records are filled the way the PS2
// library fills them; the real bookkeeping is SifRpcState.
#include "sif_ee.h"

#include "host_adapter.h"

#include "core/ps2_runtime.h"
#include "core/runtime_log.h"

#include <cstdio>
#include <cstdlib>

using namespace velk::iop::sif;

namespace {

constexpr uint32_t kShadowBytes = 128;
bool shadowFailureReported = false;  // game thread

// An EE-side server record for a SID that only the IOP serves: the client's
// server field must name one for the game to see the bind done. It lives in
// the guest heap for the rest of the run, as the server table keeps it.
uint32_t makeServerShadow(uint8_t* rdram, PS2Runtime* runtime, uint32_t sid) {
  const uint32_t shadow = runtime->guestMalloc(kShadowBytes, 16);
  if (shadow == 0) {
    if (!shadowFailureReported) {
      shadowFailureReported = true;
      std::fprintf(stderr,
                   "[SifBindRpc] sin sitio en el monton para el servidor de sid=0x%x; el cliente queda sin "
                   "enlazar\n",
                   sid);
    }
    return 0;
  }
  zeroGuestRange(rdram, shadow, kShadowBytes);
  eeStoreWord(rdram, shadow + server::kSid, sid);
  return shadow;
}

}  // namespace

namespace ps2_syscalls {

void SifInitRpc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  SifRpcState& state = sifRpcState();
  {
    std::lock_guard<std::mutex> hold(state.stateLock);
    if (!state.initialized) {
      state.servers.clear();
      state.clients.clear();
      state.nextId = 1;
      state.packetIndex = 0;
      state.serverIndex = 0;
      state.activeQueue = 0;
      state.nextSeq = 0;
      state.ring.fill(RpcTraceEntry{});
      state.unansweredCalls = 0;
      const char* echo = std::getenv("VEXRA_RPC_ECO");
      state.echoUnanswered = echo && echo[0] == '1';
      state.initialized = true;
      if (runtime && runtime->iopHost) runtime->iopHost->resetScratchRings();
      logRuntime("[SifInitRpc] Initialized");
    }
    RpcTraceEntry entry;
    entry.operation = "InitRpc";
    fillCaller(entry, runtime, ctx);
    recordRpcTraceLocked(state, entry);
  }
  setResult(ctx, 0);
}

// a0 client record, a1 SID, a2 mode.
void SifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t client = argument(ctx, 0), sid = argument(ctx, 1), mode = argument(ctx, 2);
  RpcTraceEntry entry;
  entry.operation = "BindRpc";
  entry.client = client;
  entry.sid = sid;
  entry.mode = mode;
  fillCaller(entry, runtime, ctx);
  if (!eeSpan(rdram, client, client::kBytes)) {
    entry.flags = kTraceRefused;
    entry.result = -1;
    recordRpcTrace(entry);
    return setResult(ctx, -1);
  }
  for (uint32_t field : {client::kCommand, client::kBuffer, client::kCbuffer, client::kEndFunction, client::kEndParam,
                         client::kServer, client::kPacket})
    eeStoreWord(rdram, client + field, 0);
  eeStoreWord(rdram, client + client::kSemaphore, 0xFFFF'FFFFu);
  eeStoreWord(rdram, client + client::kMode, mode);

  SifRpcState& state = sifRpcState();
  uint32_t serverRecord = 0;
  {
    std::lock_guard<std::mutex> hold(state.stateLock);
    eeStoreWord(rdram, client + client::kRpcId, state.nextId++);
    ++state.packetIndex;
    if (const auto it = state.servers.find(sid); it != state.servers.end()) serverRecord = it->second;
    state.clients[client] = RpcClientEntry{false, 0, sid};
  }
  if (serverRecord == 0 && runtime && runtime->iopServesSid(sid)) {
    serverRecord = makeServerShadow(rdram, runtime, sid);
    if (serverRecord) {
      std::lock_guard<std::mutex> hold(state.stateLock);
      state.servers[sid] = serverRecord;
    }
  }
  if (serverRecord != 0) {
    eeStoreWord(rdram, client + client::kServer, serverRecord);
    eeStoreWord(rdram, client + client::kBuffer, eeLoadWord(rdram, serverRecord + server::kBuffer));
    eeStoreWord(rdram, client + client::kCbuffer, eeLoadWord(rdram, serverRecord + server::kCbuffer));
  }
  entry.server = serverRecord;
  recordRpcTrace(entry);
  setResult(ctx, 0);
}

void SifCheckStatRpc(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  const auto it = state.clients.find(argument(ctx, 0));
  setResult(ctx, it != state.clients.end() && it->second.busy ? 1 : 0);
}

}  // namespace ps2_syscalls
