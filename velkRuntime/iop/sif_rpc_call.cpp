// SifCallRpc: one RPC call from the EE. The call goes to the IOP side (a
// guest IRX server, else the active high-level service of its SID); a server
// registered on the EE, or a callback the IOP side names, runs as a guest
// invocation. The call then completes on the EE: the reply lands in the
// receive buffer, the end function runs as a further invocation (or the
// call's semaphore is signalled), and the trace ring records it. Everything
// finishes before the calling thread goes on, in the order callback,
// completion, end function; SifCheckStatRpc answers 1 until the last step.
#include "sif_ee.h"

#include "host_adapter.h"

#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <cstdio>
#include <mutex>
#include <unordered_set>

using namespace velk::iop::sif;
using velk::iop::IopRpcRequest;
using velk::iop::IopRpcResult;
using velk::iop::RpcArgumentCandidates;
using velk::iop::RpcArgumentLayout;

namespace {

constexpr uint32_t kMaximumPlausibleSize = 0x200'0000;
constexpr size_t kMissingEndFunctionReports = 32;

// One call from the IOP side's answer to its completion (captured by value
// in the completion of the callback's invocation): the request the IOP side
// was given, its answer, and what the EE side adds.
struct PendingRpcCall {
  IopRpcRequest request;
  IopRpcResult answer;
  uint32_t defaultReply = 0;
  uint8_t* rdram = nullptr;
  PS2Runtime* runtime = nullptr;
  uint32_t semaphore = 0;
  bool callbackRan = false;
};

// What the completion hands to the trace (captured by value in the end
// function's completion).
struct RpcCallSummary {
  PendingRpcCall call;
  uint32_t replyAddress = 0;
  bool handled = false, echoed = false, zeroFilled = false;
};

bool plausibleAddress(uint32_t address) {
  const uint32_t low = address & 0x1FFF'FFFFu;
  return address == 0 || (low >= 0x1'0000 && low <= 0x1FF'FFFF);
}

bool plausible(const RpcArgumentLayout& layout) {
  return layout.sendSize <= kMaximumPlausibleSize && layout.receiveSize <= kMaximumPlausibleSize &&
         plausibleAddress(layout.receiveAddress) && plausibleAddress(layout.endFunction);
}

// The caller's layout: the IOP side's opinion first, else the registers
// unless only the stack words are plausible (and the register end function
// is not a plausible address while the stack one is not either).
const RpcArgumentLayout& chooseLayout(PS2Runtime* runtime, const RpcArgumentCandidates& candidates) {
  const int32_t opinion = runtime ? runtime->iopRpcArgumentLayout(candidates) : 0;
  if (opinion == 2) return candidates.stackLayout;
  if (opinion != 0) return candidates.registerLayout;
  const RpcArgumentLayout& r = candidates.registerLayout;
  const RpcArgumentLayout& s = candidates.stackLayout;
  if (r.plausible || !s.plausible) return r;
  const bool registerEndLooksReal = r.endFunction != 0 && plausibleAddress(r.endFunction);
  const bool stackEndLooksReal = s.endFunction != 0 && plausibleAddress(s.endFunction);
  if (registerEndLooksReal && !stackEndLooksReal) return r;
  return s;
}

void signalSemaphore(PS2Runtime* runtime, uint32_t semaphore) {
  if (!runtime || !runtime->kernel() || semaphore < 1 || semaphore > 0xFFFF) return;
  eeSignalSema(*runtime->kernel(), static_cast<int32_t>(semaphore), true);
}

// A guest range the call touches as a whole: one piece of EE RAM or the
// scratchpad, or nothing at all. A range that runs past the end of RAM is
// never walked through the mirrors.
bool rangeFits(uint8_t* rdram, uint32_t address, uint32_t size) {
  return size == 0 || static_cast<bool>(eeSpan(rdram, address, size));
}

void reportRangeRefused(const char* what, uint32_t address, uint32_t size, uint32_t rpcNumber) {
  std::fprintf(stderr, "[SifCallRpc] rpc 0x%x: %s 0x%x (+0x%x) no cabe en la memoria del EE; no se escribe nada\n",
               rpcNumber, what, address, size);
}

void setLow(R5900Context& context, int reg, uint32_t value) { context.gpr[reg].s64[0] = static_cast<int32_t>(value); }

void captureBytes(uint8_t* rdram, uint32_t address, uint32_t size, std::array<uint8_t, 16>& out, uint32_t& count) {
  count = 0;
  if (address == 0 || size == 0) return;
  const uint32_t wanted = std::min<uint32_t>(size, 16);
  for (; count < wanted; ++count) {
    const GuestSpan byte = eeSpan(rdram, address + count, 1);
    if (!byte) break;
    out[count] = byte.data[0];
  }
}

// The "CallRpc" trace entry of a call, as far as the call itself tells it.
RpcTraceEntry callTraceEntry(const PendingRpcCall& c, const R5900Context* context) {
  RpcTraceEntry entry;
  entry.operation = "CallRpc";
  fillCaller(entry, c.runtime, context);
  const IopRpcRequest& r = c.request;
  entry.client = r.clientAddress;
  entry.server = r.serverAddress;
  entry.sid = r.sid;
  entry.rpcNumber = r.rpcNumber;
  entry.mode = r.mode;
  entry.sendAddress = r.sendAddress;
  entry.sendSize = r.sendSize;
  entry.receiveAddress = r.receiveAddress;
  entry.receiveSize = r.receiveSize;
  entry.endFunction = r.endFunction;
  entry.endParam = r.endParam;
  entry.semaphore = c.semaphore;
  return entry;
}

void finishRpcCall(const RpcCallSummary& summary, const R5900Context* context, bool endDispatched) {
  const PendingRpcCall& c = summary.call;
  const IopRpcRequest& r = c.request;
  SifRpcState& state = sifRpcState();
  {
    std::lock_guard<std::mutex> hold(state.stateLock);
    state.clients[r.clientAddress].busy = false;
  }
  RpcTraceEntry entry = callTraceEntry(c, context);
  entry.replyAddress = summary.replyAddress;
  if (r.mode & 1) entry.flags |= kTraceNoWait;
  if (c.answer.handled) entry.flags |= kTraceIopHandled;
  if (endDispatched) entry.flags |= kTraceEndDispatched;
  if (c.callbackRan) entry.flags |= kTraceCallbackRan;
  if (!summary.handled) entry.flags |= kTraceUnhandled;
  if (summary.echoed) entry.flags |= kTraceEchoed;
  if (summary.zeroFilled) entry.flags |= kTraceZeroFilled;
  captureBytes(c.rdram, r.sendAddress, r.sendSize, entry.sendBytes, entry.sendByteCount);
  captureBytes(c.rdram, r.receiveAddress, r.receiveSize, entry.receiveBytes, entry.receiveByteCount);
  if (entry.flags & kTraceUnhandled) printUnhandledRpcTrace(entry);
  recordRpcTrace(entry);
}

// An end function without translated code is not run (no guess at a
// neighbouring address): the call's semaphore is signalled in its place and
// the address is reported, once each.
void reportMissingEndFunction(uint32_t function, uint32_t semaphore) {
  std::unordered_set<uint32_t>& reported = sifRpcState().reportedMissingEndFunctions;
  if (reported.size() >= kMissingEndFunctionReports || !reported.insert(function).second) return;
  if (semaphore >= 1 && semaphore <= 0xFFFF)
    std::fprintf(stderr,
                 "[SifCallRpc] la funcion final 0x%x no tiene codigo traducido: no se ejecuta; se senala el semaforo %d\n",
                 function, static_cast<int32_t>(semaphore));
  else
    std::fprintf(stderr,
                 "[SifCallRpc] la funcion final 0x%x no tiene codigo traducido: no se ejecuta; ningun semaforo que "
                 "senalar (0x%x)\n",
                 function, semaphore);
}

void completeRpcCall(const PendingRpcCall& call, const R5900Context* finalContext, R5900Context& thread) {
  const IopRpcRequest& r = call.request;
  RpcCallSummary summary;
  summary.call = call;
  summary.handled = call.answer.handled;
  uint32_t reply = call.answer.replyAddress;
  if (finalContext) {
    summary.handled = true;
    reply = finalContext->gpr[kRegV0].u32[0];
    if (reply == 0) reply = call.defaultReply;
  }
  summary.replyAddress = reply;
  if (!summary.handled) {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> hold(state.stateLock);
    ++state.unansweredCalls;
  }
  if (r.receiveAddress != 0 && r.receiveSize != 0) {
    if (summary.handled) {
      if (reply != 0 && reply != r.receiveAddress) {
        if (rangeFits(call.rdram, reply, r.receiveSize))
          copyGuestRange(call.rdram, r.receiveAddress, reply, r.receiveSize);
        else
          reportRangeRefused("la respuesta", reply, r.receiveSize, r.rpcNumber);
      }
    } else if (echoUnansweredRpc() && r.sendAddress != 0 && r.sendSize != 0 && r.sendAddress != r.receiveAddress) {
      // A diagnostic only: the send data stand in for a reply nobody gave.
      copyGuestRange(call.rdram, r.receiveAddress, r.sendAddress, std::min(r.receiveSize, r.sendSize));
      summary.echoed = true;
    } else {
      // Nobody answered: the reply buffer holds no stale or invented data.
      zeroGuestRange(call.rdram, r.receiveAddress, r.receiveSize);
      summary.zeroFilled = true;
    }
  }
  thread.gpr[kRegV0].u64[0] = 0;
  thread.gpr[kRegV0].u64[1] = 0;

  const uint32_t f = r.endFunction;
  if (f == 0) return finishRpcCall(summary, &thread, false);
  if (call.answer.endFunctionDone == 1) return finishRpcCall(summary, &thread, true);
  EeKernel* kernel = call.runtime ? call.runtime->kernel() : nullptr;
  if (!kernel || !call.runtime->hasGuestFunction(f)) {
    reportMissingEndFunction(f, call.semaphore);
    signalSemaphore(call.runtime, call.semaphore);
    return finishRpcCall(summary, &thread, false);
  }
  EeInvocation invocation;
  invocation.kind = EeInvocationKind::LibraryCallback;
  invocation.context = thread;
  invocation.context.pc = f;
  setLow(invocation.context, kRegA0, r.endParam);
  setLow(invocation.context, kRegSp, eeInvocationStack(*kernel));
  invocation.context.gpr[kRegRa].u64[0] = 0;
  invocation.completion = [summary](const R5900Context&, R5900Context& resumed) {
    finishRpcCall(summary, &resumed, true);
  };
  eePushInvocation(*kernel, std::move(invocation));
}

}  // namespace

namespace ps2_syscalls {

// a0 client record, a1 rpc number, a2 mode (bit 0: no wait), a3 send
// address; send size, receive address, receive size, end function and end
// parameter in t0-t3 and the word at sp, or in the stack words sp+16..sp+32.
void SifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  SifRpcState& state = sifRpcState();
  std::unique_lock<std::recursive_mutex> callHold(state.callLock);
  const uint32_t client = argument(ctx, 0), rpcNumber = argument(ctx, 1), mode = argument(ctx, 2);
  const uint32_t sendAddress = argument(ctx, 3), sp = ctx->gpr[kRegSp].u32[0];

  RpcArgumentCandidates candidates;
  candidates.rpcNumber = rpcNumber;
  candidates.registerLayout = {argument(ctx, 4), argument(ctx, 5),      argument(ctx, 6),
                               argument(ctx, 7), eeLoadWord(rdram, sp), false};
  candidates.stackLayout = {eeLoadWord(rdram, sp + 16), eeLoadWord(rdram, sp + 20), eeLoadWord(rdram, sp + 24),
                            eeLoadWord(rdram, sp + 28), eeLoadWord(rdram, sp + 32), false};
  candidates.registerLayout.plausible = plausible(candidates.registerLayout);
  candidates.stackLayout.plausible = plausible(candidates.stackLayout);
  {
    std::lock_guard<std::mutex> hold(state.stateLock);
    if (const auto it = state.clients.find(client); it != state.clients.end()) candidates.sid = it->second.sid;
  }
  const RpcArgumentLayout layout = chooseLayout(runtime, candidates);

  PendingRpcCall call;
  call.rdram = rdram;
  call.runtime = runtime;
  IopRpcRequest& request = call.request;
  request.clientAddress = client;
  request.rpcNumber = rpcNumber;
  request.mode = mode;
  request.sendAddress = sendAddress;
  request.sendSize = layout.sendSize;
  request.receiveAddress = layout.receiveAddress;
  request.receiveSize = layout.receiveSize;
  request.endFunction = layout.endFunction;
  request.endParam = layout.endParam;
  request.sid = candidates.sid;

  const bool receiveFits = request.receiveAddress == 0 || rangeFits(rdram, request.receiveAddress, request.receiveSize);
  if (!receiveFits) reportRangeRefused("el bufer de recepcion", request.receiveAddress, request.receiveSize, rpcNumber);
  if (!receiveFits || !eeSpan(rdram, client, client::kBytes)) {
    RpcTraceEntry entry = callTraceEntry(call, ctx);
    entry.flags = (mode & 1) | kTraceRefused;
    entry.result = -1;
    recordRpcTrace(entry);
    return setResult(ctx, -1);
  }
  eeStoreWord(rdram, client + client::kCommand, rpcNumber);
  eeStoreWord(rdram, client + client::kEndFunction, request.endFunction);
  eeStoreWord(rdram, client + client::kEndParam, request.endParam);
  eeStoreWord(rdram, client + client::kMode, mode);
  {
    std::lock_guard<std::mutex> hold(state.stateLock);
    ++state.packetIndex;
    RpcClientEntry& entry = state.clients[client];
    entry.busy = true;
    entry.lastRpc = rpcNumber;
    request.sid = entry.sid;
    if (request.sid != 0)
      if (const auto it = state.servers.find(request.sid); it != state.servers.end() && it->second != 0)
        eeStoreWord(rdram, client + client::kServer, it->second);
  }

  const uint32_t serverRecord = eeLoadWord(rdram, client + client::kServer);
  const bool serverValid = serverRecord != 0 && eeSpan(rdram, serverRecord, server::kBytes);
  uint32_t serverFunction = 0, serverBuffer = 0;
  request.serverAddress = serverRecord;
  if (serverValid) {
    serverFunction = eeLoadWord(rdram, serverRecord + server::kFunction);
    serverBuffer = eeLoadWord(rdram, serverRecord + server::kBuffer);
    eeStoreWord(rdram, serverRecord + server::kClient, client);
    eeStoreWord(rdram, serverRecord + server::kPacket, eeLoadWord(rdram, client + client::kPacket));
    eeStoreWord(rdram, serverRecord + server::kRpcNumber, rpcNumber);
    eeStoreWord(rdram, serverRecord + server::kSize, request.sendSize);
    eeStoreWord(rdram, serverRecord + server::kReceiveBuffer, request.receiveAddress);
    eeStoreWord(rdram, serverRecord + server::kReceiveSize, request.receiveSize);
    eeStoreWord(rdram, serverRecord + server::kReceiveMode, (mode & 1) && request.endFunction == 0 ? 0 : 1);
    eeStoreWord(rdram, serverRecord + server::kRid, 0);
    if (serverBuffer && sendAddress && request.sendSize && rangeFits(rdram, serverBuffer, request.sendSize) &&
        rangeFits(rdram, sendAddress, request.sendSize))
      copyGuestRange(rdram, serverBuffer, sendAddress, request.sendSize);
  }
  call.semaphore = eeLoadWord(rdram, client + client::kSemaphore);
  if (call.semaphore == 0xFFFF'FFFFu || call.semaphore == 0) call.semaphore = request.endParam;

  request.serverFunction = serverValid ? serverFunction : 0;
  request.serverBuffer = serverValid ? serverBuffer : 0;
  call.answer = runtime ? runtime->callIopRpc(rdram, ctx, request) : IopRpcResult{};

  if (call.answer.signalIfNoWait && (mode & 1)) signalSemaphore(runtime, call.semaphore);
  if (call.answer.signalClient) signalSemaphore(runtime, call.semaphore);

  uint32_t callback = 0;
  uint32_t callbackArguments[4] = {0, 0, 0, 0};
  if (call.answer.eeCallback != 0) {
    callback = call.answer.eeCallback;
    for (int i = 0; i < 4; ++i) callbackArguments[i] = call.answer.callbackArgs[i];
    call.defaultReply = call.answer.callbackReply;
  } else if (serverValid && serverFunction != 0 && call.answer.servedByIopServer != 1) {
    // A server the game registered on the EE.
    callback = serverFunction;
    callbackArguments[0] = rpcNumber;
    callbackArguments[1] = serverBuffer;
    callbackArguments[2] = request.sendSize;
    callbackArguments[3] = call.answer.callbackArgs[3];
    call.defaultReply = serverBuffer ? serverBuffer : request.receiveAddress;
  } else {
    call.defaultReply = call.answer.callbackReply;
  }
  EeKernel* kernel = runtime ? runtime->kernel() : nullptr;
  call.callbackRan = callback != 0 && kernel && runtime->hasGuestFunction(callback);

  if (call.callbackRan) {
    EeInvocation invocation;
    invocation.kind = EeInvocationKind::LibraryCallback;
    invocation.context = *ctx;
    invocation.context.pc = callback;
    for (int i = 0; i < 4; ++i) setLow(invocation.context, kRegA0 + i, callbackArguments[i]);
    setLow(invocation.context, kRegSp, eeInvocationStack(*kernel));
    invocation.context.gpr[kRegRa].u64[0] = 0;
    invocation.completion = [call](const R5900Context& finished, R5900Context& resumed) {
      completeRpcCall(call, &finished, resumed);
    };
    eePushInvocation(*kernel, std::move(invocation));  // leaves for the scheduler; callHold unlocks on the way
  }
  callHold.unlock();
  completeRpcCall(call, nullptr, *ctx);
}

}  // namespace ps2_syscalls
