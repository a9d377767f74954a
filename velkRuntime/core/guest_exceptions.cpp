// The guest context's reset values, exception entry and interrupt delivery.
//
// Guest exceptions never enter a guest exception vector here: the entry is
// recorded in EPC, Cause and Status and pc, and translated code goes on with
// the next instruction.

#include "ps2_runtime.h"
#include "r5900_context.h"

#include <cstring>

void resetR5900Context(R5900Context& ctx) {
  std::memset(&ctx, 0, sizeof ctx);
  ctx.vf[0].f32[3] = 1.0f;
  ctx.vuQ = 1.0f;
  for (float& lane : ctx.vuR) lane = 1.0f;
  ctx.cop0[kCop0Random] = kResetRandom;
  ctx.cop0[kCop0Status] = kResetStatus;
  ctx.cop0[kCop0PRId] = kResetPRId;
}

void raiseR5900Exception(R5900Context* ctx, uint32_t code, bool refill) {
  uint32_t& cause = ctx->cop0[kCop0Cause];
  const uint32_t excCode = (code & 0x1F) << 2;
  if (ctx->inDelaySlot) {
    ctx->cop0[kCop0Epc] = ctx->branchPc;
    cause = (cause & ~0x7Cu) | excCode | 0x8000'0000u;  // BD
  } else {
    ctx->cop0[kCop0Epc] = ctx->pc;
    cause = (cause & ~(0x7Cu | 0x8000'0000u)) | excCode;
  }
  ctx->cop0[kCop0Status] |= 2;  // EXL
  ctx->inDelaySlot = 0;
  if (ctx->cop0[kCop0Status] & (1u << 22)) {  // BEV
    ctx->pc = kVectorBootstrap;
  } else {
    ctx->pc = refill ? kVectorRefill : kVectorCommon;
  }
}

void raiseGuestException(PS2Runtime*, R5900Context* ctx, uint32_t code) {
  raiseR5900Exception(ctx, code, code == kExcTlbLoad);
}

void raiseBreakpointException(PS2Runtime*, uint8_t*, R5900Context* ctx) {
  raiseR5900Exception(ctx, kExcBreakpoint, false);
}

void raiseOverflowException(PS2Runtime*, R5900Context* ctx) { raiseR5900Exception(ctx, kExcOverflow, false); }

void raiseTrapException(PS2Runtime*, uint8_t*, R5900Context* ctx) { raiseR5900Exception(ctx, kExcTrap, false); }

uint32_t eretClearWord(PS2Runtime*, R5900Context* ctx) {
  ctx->eretClearedWord = 0;
  return 0;
}

void PS2Runtime::deliverPendingInterrupts(uint8_t* /*rdram*/) {
  std::vector<uint32_t> pending = memory.takePendingInterrupts();
  if (pending.empty() || !eeKernel) return;
  for (uint32_t entry : pending) {
    if (entry & 0x8000'0000u) {
      eeRaiseInterrupt(*eeKernel, 0, entry & 0x7FFF'FFFFu);
    } else {
      raiseDmacInterrupt(*eeKernel, entry);
    }
  }
}
