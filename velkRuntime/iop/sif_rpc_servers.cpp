// RPC servers the game registers on the EE, and their queues. The guest's
// server and queue records are linked as the PS2 library links them (a
// queue's link names its first server, each server's link the next; the
// queues form one list from SifRpcState::activeQueue); a registered server
// enters the server table, so SifCallRpc runs its function directly when a
// client calls its SID. No loop serves the queues.
#include "sif_ee.h"

#include "core/ps2_runtime.h"
#include "core/runtime_log.h"

#include <cstdio>

using namespace velk::iop::sif;

namespace {

constexpr uint32_t kMaximumWalk = 1024;

void recordRegistration(PS2Runtime* runtime, const R5900Context* ctx, uint32_t record, uint32_t sid, uint32_t buffer,
                        uint32_t cfunction, uint32_t cbuffer, uint32_t queueRecord, bool refused) {
  RpcTraceEntry entry;
  entry.operation = "RegisterRpc";
  fillCaller(entry, runtime, ctx);
  entry.sid = sid;
  entry.server = record;
  entry.sendAddress = buffer;
  entry.receiveAddress = cbuffer;
  entry.replyAddress = queueRecord;
  entry.endFunction = cfunction;
  entry.flags = refused ? uint32_t{kTraceRefused} : 0u;
  entry.result = refused ? -1 : 0;
  recordRpcTrace(entry);
}

// Appends `item` behind the last element of the chain that starts at `first`
// (links at `linkOffset`), unless it is already in it. Stops without change
// at an invalid address or after kMaximumWalk steps.
void appendToChain(uint8_t* rdram, uint32_t first, uint32_t item, uint32_t linkOffset) {
  uint32_t at = first;
  for (uint32_t steps = 0; steps < kMaximumWalk && at != item; ++steps) {
    bool ok = false;
    const uint32_t next = eeLoadWord(rdram, at + linkOffset, &ok);
    if (!ok) return;
    if (next == 0) {
      eeStoreWord(rdram, at + linkOffset, item);
      return;
    }
    at = next;
  }
}

}  // namespace

namespace ps2_syscalls {

// a0 server record, a1 SID, a2 function, a3 buffer; cfunction, cbuffer and
// the queue record in the stack words at sp+16, sp+20 and sp+24, as the PS2
// library's callers pass its fifth to seventh arguments.
void SifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t record = argument(ctx, 0), sid = argument(ctx, 1), function = argument(ctx, 2);
  const uint32_t buffer = argument(ctx, 3), sp = ctx->gpr[kRegSp].u32[0];
  const uint32_t cfunction = eeLoadWord(rdram, sp + 16), cbuffer = eeLoadWord(rdram, sp + 20);
  const uint32_t queueRecord = eeLoadWord(rdram, sp + 24);
  if (!eeSpan(rdram, record, server::kBytes)) {
    recordRegistration(runtime, ctx, record, sid, buffer, cfunction, cbuffer, queueRecord, true);
    return setResult(ctx, -1);
  }
  eeStoreWord(rdram, record + server::kSid, sid);
  eeStoreWord(rdram, record + server::kFunction, function);
  eeStoreWord(rdram, record + server::kBuffer, buffer);
  eeStoreWord(rdram, record + server::kCfunction, cfunction);
  eeStoreWord(rdram, record + server::kCbuffer, cbuffer);
  for (uint32_t field :
       {server::kSize, server::kSize2, server::kClient, server::kPacket, server::kRpcNumber, server::kReceiveBuffer,
        server::kReceiveSize, server::kReceiveMode, server::kRid, server::kLink})
    eeStoreWord(rdram, record + field, 0);
  eeStoreWord(rdram, record + server::kQueue, queueRecord);
  SifRpcState& state = sifRpcState();
  {
    std::lock_guard<std::mutex> hold(state.stateLock);
    if (queueRecord != 0 && eeSpan(rdram, queueRecord, queue::kBytes)) {
      const uint32_t first = eeLoadWord(rdram, queueRecord + queue::kLink);
      if (first == 0)
        eeStoreWord(rdram, queueRecord + queue::kLink, record);
      else
        appendToChain(rdram, first, record, server::kLink);
    }
    state.servers[sid] = record;
    ++state.serverIndex;
    for (const auto& [clientRecord, entry] : state.clients) {
      if (entry.sid != sid || !eeSpan(rdram, clientRecord, client::kBytes)) continue;
      eeStoreWord(rdram, clientRecord + client::kServer, record);
      eeStoreWord(rdram, clientRecord + client::kBuffer, buffer);
      eeStoreWord(rdram, clientRecord + client::kCbuffer, cbuffer);
    }
  }
  char line[80];
  std::snprintf(line, sizeof line, "[SifRegisterRpc] sid=0x%x sd=0x%x", sid, record);
  logRuntime(line);
  recordRegistration(runtime, ctx, record, sid, buffer, cfunction, cbuffer, queueRecord, false);
  setResult(ctx, 0);
}

// a0 queue record, a1 thread id.
void SifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t queueRecord = argument(ctx, 0);
  if (!eeSpan(rdram, queueRecord, queue::kBytes)) return setResult(ctx, -1);
  eeStoreWord(rdram, queueRecord + queue::kThreadId, argument(ctx, 1));
  for (uint32_t field : {queue::kActive, queue::kLink, queue::kStart, queue::kEnd, queue::kNext})
    eeStoreWord(rdram, queueRecord + field, 0);
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  if (state.activeQueue == 0)
    state.activeQueue = queueRecord;
  else
    appendToChain(rdram, state.activeQueue, queueRecord, queue::kNext);
  setResult(ctx, 0);
}

// a0 server record, a1 queue record: v0 = the server when it was unlinked, else 0.
void SifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t record = argument(ctx, 0), queueRecord = argument(ctx, 1);
  if (record == 0 || !eeSpan(rdram, queueRecord, queue::kBytes)) return setResult(ctx, 0);
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  const uint32_t after = eeLoadWord(rdram, record + server::kLink);  // 0 when the record is invalid
  if (eeLoadWord(rdram, queueRecord + queue::kLink) == record) {
    eeStoreWord(rdram, queueRecord + queue::kLink, after);
    eeStoreWord(rdram, record + server::kLink, 0);
    return setResultU32(ctx, record);
  }
  uint32_t at = eeLoadWord(rdram, queueRecord + queue::kLink);
  for (uint32_t steps = 0; steps < kMaximumWalk && at != 0; ++steps) {
    bool ok = false;
    const uint32_t next = eeLoadWord(rdram, at + server::kLink, &ok);
    if (!ok) break;
    if (next == record) {
      eeStoreWord(rdram, at + server::kLink, after);
      eeStoreWord(rdram, record + server::kLink, 0);
      return setResultU32(ctx, record);
    }
    at = next;
  }
  setResult(ctx, 0);
}

// a0 queue record: v0 = the queue when it was unlinked, else 0.
void SifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t queueRecord = argument(ctx, 0);
  if (queueRecord == 0) return setResult(ctx, 0);
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  const uint32_t after = eeLoadWord(rdram, queueRecord + queue::kNext);
  if (state.activeQueue == queueRecord) {
    state.activeQueue = after;
    return setResultU32(ctx, queueRecord);
  }
  uint32_t at = state.activeQueue;
  for (uint32_t steps = 0; steps < kMaximumWalk && at != 0; ++steps) {
    bool ok = false;
    const uint32_t next = eeLoadWord(rdram, at + queue::kNext, &ok);
    if (!ok) break;
    if (next == queueRecord) {
      eeStoreWord(rdram, at + queue::kNext, after);
      return setResultU32(ctx, queueRecord);
    }
    at = next;
  }
  setResult(ctx, 0);
}

void sceRpcGetPacket(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultU32(ctx, argument(ctx, 0)); }

}  // namespace ps2_syscalls
