#pragma once
// The body of a syscall handler whose unit has not filled it in yet: it
// answers as the unknown-syscall policy does (report, then v0 per policy).
#include "ee_kernel.h"

#define VELK_SYSCALL_STUB(name)                                                              \
  void name(uint8_t* rdram, R5900Context* ctx, PS2Runtime* /*runtime*/) {                    \
    answerUnknownSyscall(rdram, ctx, 0, static_cast<int32_t>(ctx->gpr[kRegV1].u32[0]));      \
  }
