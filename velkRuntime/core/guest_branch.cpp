// Calls, jumps and loop checkpoints of translated code, and the report and
// policy for a transfer to an address without a host function.
#include "guest_branch.h"
#include "hex_text.h"

#include "function_table.h"
#include "ps2_runtime.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

uint64_t guestYieldCount = 0;
uint64_t guestJumpCount = 0;
int32_t guestCheckpointBatch = kDefaultGuestCheckpointBatch;
int32_t guestCheckpointCredit = kDefaultGuestCheckpointBatch;
uint32_t guestDirectJumpDepth = 0;

namespace {

// Serialises the missing-target report with other multi-line reports of the
// core, so that the line is never interleaved.
std::mutex reportMutex;

bool isCallKind(GuestBranchKind kind) { return kind == DirectCall || kind == IndirectCall; }

// A debugger breakpoint only when a tracer is attached: without one SIGTRAP
// would end the process, so the Trap policy then acts as Continue.
void breakIntoDebugger() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      if (std::strtol(line.c_str() + 10, nullptr, 10) != 0) std::raise(SIGTRAP);
      return;
    }
  }
}

// 16 bytes at a guest address, word by word; a word is readable when guest RAM
// exists and the whole word lies below 64 MB (the address is used unmasked).
struct Peek {
  bool readable = false;
  uint32_t words[4] = {};
};
Peek peekGuest(const uint8_t* rdram, uint32_t address) {
  Peek peek;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint64_t a = static_cast<uint64_t>(address) + 4 * i;
    if (!rdram || a > 0x3FF'FFFCull) return peek;
    std::memcpy(&peek.words[i], rdram + a, 4);
  }
  peek.readable = true;
  return peek;
}

void appendPeek(std::string& line, const char* flagName, const char* prefix, const Peek& peek) {
  static const char* const offsets[4] = {"0", "4", "8", "c"};
  line += std::string(" ") + flagName + "=" + (peek.readable ? "yes" : "no");
  for (int i = 0; i < 4; ++i) line += std::string(" ") + prefix + "[" + offsets[i] + "]=0x" + hexText(peek.words[i]);
}

}  // namespace

const char* guestBranchKindName(GuestBranchKind kind) {
  switch (static_cast<int32_t>(kind)) {
    case 0: return "DirectJump";
    case 1: return "DirectCall";
    case 2: return "IndirectJump";
    case 3: return "IndirectCall";
    case 4: return "Return";
    default: return "Unknown";
  }
}

void setGuestCheckpointBatch(int32_t cycles) {
  guestCheckpointBatch = cycles < 0 ? 0 : cycles;
  guestCheckpointCredit = guestCheckpointBatch;
}

bool PS2Runtime::dispatchGuestBranch(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t sourcePc,
                                     uint32_t returnAddress, GuestBranchKind kind, const char* op) {
  ctx->pc = target;
  // A call costs 8 cycles, taken from the same inline credit as loop back-edges.
  guestCheckpointCredit -= 8;
  if (eeKernel && guestCheckpointCredit <= 0 && eeCheckpoint(*eeKernel, takeGuestCheckpointCycles())) {
    ++guestYieldCount;
    return false;
  }
  if (!isCallKind(kind)) {
    ++guestJumpCount;
    if (!hasGuestFunction(target)) handleMissingTarget(rdram, ctx, target, sourcePc, kind, op);
    ctx->pc = target;
    return false;
  }
  if (!hasGuestFunction(target)) {
    handleMissingTarget(rdram, ctx, target, sourcePc, kind, op);
    switch (missingTargetPolicy) {
      case MissingTargetPolicy::SkipCall:
        ctx->pc = returnAddress;
        return true;
      case MissingTargetPolicy::Continue:
        ctx->pc = target;
        return false;
      default:
        return false;
    }
  }
  const GuestFunction fn = lookupGuestFunction(target);
  const uint32_t enteredPc = ctx->pc;
  const uint64_t yieldsBefore = guestYieldCount;
  const uint64_t jumpsBefore = guestJumpCount;
  fn(rdram, ctx, this);
  if (stopRequested.load(std::memory_order_relaxed)) return false;
  if (ctx->pc == 0) return false;
  if (ctx->pc == enteredPc && guestYieldCount == yieldsBefore && guestJumpCount == jumpsBefore)
    ctx->pc = returnAddress;  // a handler that did not move pc has returned
  return ctx->pc == returnAddress;
}

bool PS2Runtime::loopCheckpoint(uint32_t cost) {
  if (!eeKernel) return false;
  const bool yield = eeCheckpoint(*eeKernel, cost);
  if (yield) ++guestYieldCount;
  return yield;
}

void PS2Runtime::handleMissingTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t sourcePc,
                                     GuestBranchKind kind, const char* op) {
  const MissingTargetPolicy policy = missingTargetPolicy;
  const bool alreadyReported = missingTargetReported.exchange(true);
  if (!alreadyReported) {
    auto low = [&](uint32_t reg) { return ctx->gpr[reg].u32[0]; };
    std::string line = "[guest-branch:missing-target] kind=";
    line += guestBranchKindName(kind);
    line += " op=";
    line += op ? op : "<unknown>";
    line += " source=0x" + hexText(sourcePc) + " target=0x" + hexText(target) + " pc=0x" + hexText(ctx->pc);
    static const struct {
      const char* name;
      uint32_t reg;
    } snapshot[] = {{"ra", kRegRa}, {"sp", kRegSp}, {"gp", kRegGp}, {"a0", kRegA0}, {"a1", kRegA1},
                    {"a2", kRegA2}, {"a3", kRegA3}, {"s0", kRegS0}, {"s1", kRegS1}, {"v0", kRegV0},
                    {"v1", kRegV1}};
    for (const auto& entry : snapshot) line += std::string(" ") + entry.name + "=0x" + hexText(low(entry.reg));
    const Peek a0 = peekGuest(rdram, low(kRegA0));
    const Peek s0 = peekGuest(rdram, low(kRegS0));
    const Peek record = s0.readable && s0.words[1] != 0 ? peekGuest(rdram, s0.words[1]) : Peek{};
    const Peek vtable = a0.readable && a0.words[0] != 0 ? peekGuest(rdram, a0.words[0]) : Peek{};
    appendPeek(line, "a0Readable", "a0", a0);
    appendPeek(line, "s0Readable", "s0", s0);
    appendPeek(line, "recordReadable", "record", record);
    appendPeek(line, "vtableReadable", "vtbl", vtable);
    line += std::string(" codeRegion=") + (memory.isCodeAddress(target) ? "yes" : "no");
    line += " policy=" + std::to_string(static_cast<int32_t>(policy));
    line += " trace=" + formatGuestCallTrace();
    // Every field is generated here without line breaks; the line is written
    // with one call under the report mutex.
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    {
      std::lock_guard<std::mutex> lock(reportMutex);
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    }
    if (policy == MissingTargetPolicy::Trap) breakIntoDebugger();
  }
  ctx->pc = target;
  if (policy == MissingTargetPolicy::Stop) {
    stopRequested.store(true);
    if (eeKernel) eeWakeDispatcher(*eeKernel);
  }
}

namespace velk::translated {

bool dispatchBranch(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t sourcePc,
                    uint32_t returnAddress, GuestBranchKind kind, const char* op) {
  return runtime->dispatchGuestBranch(rdram, ctx, target, sourcePc, returnAddress, kind, op);
}

bool loopCheckpointSlow(PS2Runtime* runtime) { return runtime->loopCheckpoint(takeGuestCheckpointCycles()); }

bool executeSyscall(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, int32_t number) {
  return runtime->executeSyscall(rdram, ctx, number);
}

void raiseReservedInstruction(PS2Runtime* runtime, R5900Context* ctx) {
  raiseGuestException(runtime, ctx, kExcReservedInstruction);
}

}  // namespace velk::translated

namespace velk::translated {

// VCALLMSR/VCALLMS: the runtime runs the VU0 micro-program with the context's
// VU0 registers and hands them back.
void vu0CallMicroprogram(PS2Runtime* runtime, uint8_t* /*rdram*/, R5900Context* ctx, uint32_t startAddress) {
  ctx->vuTpc = startAddress;
  if (!runtime || !runtime->vu0) return;
  runVu0Microprogram(*runtime->vu0, *ctx, runtime->memory, runtime->gs.get(), startAddress);
}

void vu1StartFromCmsar1(PS2Runtime* runtime, R5900Context* /*ctx*/, uint32_t value) {
  if (!runtime || !runtime->vu1) return;
  const VifRegisterBlock& vif1 = runtime->memory.vifRegisterBlock(1);
  runtime->vu1StartCallback((value & 0xFFFFu) * 8u, vif1.words[kVifTop], vif1.words[kVifItop]);
}

}  // namespace velk::translated
