#pragma once
// A kernel call the game reaches as a function (a jal to a kernel-library
// stub rather than a SYSCALL) returns to ra. Its binding names ra as the
// resume point before the handler runs, so a handler that blocks, yields or
// leaves through a guest invocation resumes the caller there, exactly as a
// SYSCALL resumes after its instruction.

#include "r5900_context.h"

template <GuestFunction Handler>
void asLibraryCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = ctx->gpr[kRegRa].u32[0];
  Handler(rdram, ctx, runtime);
}
