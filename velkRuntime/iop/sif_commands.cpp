// SIF registers and SIF commands on the EE: the register maps, the EE's
// command handler table, commands the IOP sends to the EE (run as
// invocations of the game's handlers) and commands the EE sends to the IOP.
#include "sif_ee.h"

#include "host_adapter.h"
#include "iop_facade.h"

#include "core/ps2_runtime.h"
#include "core/runtime_log.h"
#include "kernel/ee_kernel.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

using namespace velk::iop::sif;

namespace {

struct EeCommandHandler {
  uint32_t handler = 0;   // EE address of the guest function
  uint32_t argument = 0;  // passed to it in a1
};

// The EE side's SIF registers and command handlers: process-wide, `lock`
// guards every member. Cleared at process start, when a run starts and by
// sceSifExitCmd; an IOP reset leaves it alone.
struct EeSifState {
  std::mutex lock;
  std::unordered_map<uint32_t, uint32_t> registers;
  std::unordered_map<uint32_t, uint32_t> softwareRegisters;
  std::unordered_map<uint32_t, EeCommandHandler> commandHandlers;
  uint32_t commandBuffer = 0;
  uint32_t systemCommandBuffer = 0;
};

// With the lock held. Register 4 holds the IOP's boot status: 0x20000 says
// the IOP has finished starting, which programs wait for before using it.
void clearSifState(EeSifState& state) {
  state.registers.clear();
  state.softwareRegisters.clear();
  state.commandHandlers.clear();
  state.commandBuffer = 0;
  state.systemCommandBuffer = 0;
  state.registers[4] = 0x2'0000;
  state.registers[0x8000'0000] = 0;
  state.registers[0x8000'0001] = 0;
  state.registers[0x8000'0002] = 0;
}

EeSifState& eeSifState() {
  static EeSifState state;
  static const bool cleared = (clearSifState(state), true);
  (void)cleared;
  return state;
}

constexpr uint32_t kLostCommandLines = 50;
constexpr uint32_t kSendCommandLines = 5;
constexpr uint32_t kMinimumPacket = 16;
constexpr uint32_t kMaximumPacket = 112;

// Message counters; the handlers run on the game thread.
uint32_t lostCommandLines = 0;
uint32_t sendCommandLines = 0;

uint32_t exchangeValue(std::unordered_map<uint32_t, uint32_t>& map, uint32_t key, uint32_t value) {
  const auto it = map.find(key);
  const uint32_t previous = it == map.end() ? 0 : it->second;
  map[key] = value;
  return previous;
}

uint32_t valueOf(const std::unordered_map<uint32_t, uint32_t>& map, uint32_t key) {
  const auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

}  // namespace

void resetSifRegisters() {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  clearSifState(state);
}

namespace ps2_stubs {

bool logLostIopCommand(uint32_t commandId, uint64_t size, const char* reason) {
  if (lostCommandLines < kLostCommandLines) {
    ++lostCommandLines;
    std::fprintf(stderr, "[sif:ee] comando del IOP perdido cid=0x%x tam=%llu (%s)\n", commandId,
                 static_cast<unsigned long long>(size), reason);
  }
  return false;
}

bool dispatchSifCommand(uint8_t* rdram, PS2Runtime* runtime, uint32_t commandId, const void* packet, uint64_t size) {
  if (!rdram || !runtime || !packet || size < kMinimumPacket || size > kMaximumPacket)
    return logLostIopCommand(commandId, size, "paquete no valido");
  EeCommandHandler entry;
  {
    EeSifState& state = eeSifState();
    std::lock_guard<std::mutex> hold(state.lock);
    const auto it = state.commandHandlers.find(commandId);
    if (it == state.commandHandlers.end() || it->second.handler == 0)
      return logLostIopCommand(commandId, size, "sin manejador en el EE");
    entry = it->second;
  }
  if (!runtime->hasGuestFunction(entry.handler))
    return logLostIopCommand(commandId, size, "manejador sin funcion recompilada");
  EeKernel* kernel = runtime->kernel();
  if (!kernel) return logLostIopCommand(commandId, size, "sin nucleo del EE");
  const uint32_t copy = runtime->guestMalloc(static_cast<uint32_t>(size), 16);
  if (copy == 0) return logLostIopCommand(commandId, size, "guestMalloc agotado");
  const GuestSpan bytes = eeSpan(rdram, copy, static_cast<uint32_t>(size));
  if (!bytes) {
    runtime->guestFree(copy);
    return logLostIopCommand(commandId, size, "copia fuera de la memoria del EE");
  }
  std::memcpy(bytes.data, packet, size);

  EeInvocation invocation;
  invocation.kind = EeInvocationKind::SifCommandHandler;
  invocation.key = commandId;
  invocation.context = runtime->mainContext;
  invocation.context.pc = entry.handler;
  eeSetRegister(invocation.context, kRegA0, static_cast<int32_t>(copy));
  eeSetRegister(invocation.context, kRegA1, static_cast<int32_t>(entry.argument));
  for (int reg : {kRegA2, kRegA3, kRegSp, kRegRa}) invocation.context.gpr[reg].u64[0] = 0;
  invocation.completion = [runtime, copy](const R5900Context&, R5900Context&) { runtime->guestFree(copy); };
  eeQueueInvocation(*kernel, std::move(invocation));
  return true;
}

void sceSifAddCmdHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.commandHandlers[argument(ctx, 0)] = EeCommandHandler{argument(ctx, 1), argument(ctx, 2)};
  setResult(ctx, 0);
}

void sceSifRemoveCmdHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.commandHandlers.erase(argument(ctx, 0));
  setResult(ctx, 0);
}

void sceSifSetCmdBuffer(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  setResultU32(ctx, std::exchange(state.commandBuffer, argument(ctx, 0)));
}

void sceSifSetSysCmdBuffer(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  setResultU32(ctx, std::exchange(state.systemCommandBuffer, argument(ctx, 0)));
}

void sceSifGetDataTable(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  setResultU32(ctx, state.commandBuffer);
}

void sceSifInitCmd(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }

void sceSifExitCmd(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  resetSifRegisters();
  setResult(ctx, 0);
}

void sceSifSetReg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  setResultU32(ctx, exchangeValue(state.registers, argument(ctx, 0), argument(ctx, 1)));
}

void sceSifGetReg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  setResultU32(ctx, valueOf(state.registers, argument(ctx, 0)));
}

void sceSifSetSreg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  setResultU32(ctx, exchangeValue(state.softwareRegisters, argument(ctx, 0), argument(ctx, 1)));
}

void sceSifGetSreg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  EeSifState& state = eeSifState();
  std::lock_guard<std::mutex> hold(state.lock);
  setResultU32(ctx, valueOf(state.softwareRegisters, argument(ctx, 0)));
}

}  // namespace ps2_stubs

namespace ps2_syscalls {

// a0 command id, a1 packet, a2 packet size, a3 extra data source (EE),
// t0 extra destination (IOP), t1 extra size. v0 = 1 when the packet went to
// the IOP; 0 when the extra data could not be copied or the packet was
// absent, of a size outside 16-112 or unreadable, so nothing was sent.
void sceSifSendCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t commandId = argument(ctx, 0), packet = argument(ctx, 1), size = argument(ctx, 2);
  const uint32_t extraSource = argument(ctx, 3), extraDestination = argument(ctx, 4), extraSize = argument(ctx, 5);
  if (extraSize && extraSource && extraDestination) {
    const GuestSpan extra = eeSpan(rdram, extraSource, extraSize);
    if (!extra || !runtime || !runtime->writeIopMemory(extraDestination, extra.data, extraSize))
      return setResult(ctx, 0);
  }
  bool sent = false, delivered = false;
  if (packet != 0 && size >= kMinimumPacket && size <= kMaximumPacket && runtime && runtime->iop && runtime->iopHost) {
    if (const GuestSpan bytes = eeSpan(rdram, packet, size)) {
      uint8_t buffer[kMaximumPacket] = {};
      std::memcpy(buffer, bytes.data, size);
      const uint32_t header[3] = {(size & 0xFF) | (extraSize << 8), extraDestination, commandId};
      std::memcpy(buffer, header, sizeof header);
      runtime->iopHost->syncWithIopThread();
      velk::iop::IopCallGuard guard(*runtime->iopHost, ctx, rdram);
      delivered = runtime->iop->sendCommandToIop(static_cast<int32_t>(commandId), buffer, static_cast<int32_t>(size));
      sent = true;
    }
  }
  if (sendCommandLines < kSendCommandLines) {
    ++sendCommandLines;
    char line[160];
    std::snprintf(line, sizeof line, "[sceSifSendCmd] cid=0x%x packet=0x%x psize=0x%x extra=0x%x iopHandler=%s",
                  commandId, packet, size, extraDestination, delivered ? "yes" : "no");
    logRuntime(line);
  }
  setResult(ctx, sent ? 1 : 0);
}

}  // namespace ps2_syscalls
