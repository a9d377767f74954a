#pragma once
// What every kernel-call file shares: the argument registers and the result
// convention (a 32-bit result sign-extended into the low 64 bits of v0, the
// high 64 bits zero).
#include "core/ps2_runtime.h"
#include "ee_kernel.h"

namespace velk::kernel {

inline uint32_t argument(const R5900Context* ctx, uint32_t index) { return ctx->gpr[kRegA0 + index].u32[0]; }
inline int32_t signedArgument(const R5900Context* ctx, uint32_t index) { return ctx->gpr[kRegA0 + index].s32[0]; }
inline void setResult(R5900Context* ctx, int32_t value) { eeSetRegister(*ctx, kRegV0, value); }

// A call made without a runtime or its kernel has no host behaviour to give:
// it is answered as an unknown syscall is (report, then v0 by the policy).
// True when it was answered so.
inline bool withoutKernel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime && runtime->kernel()) return false;
  answerUnknownSyscall(rdram, ctx, 0, static_cast<int32_t>(ctx->gpr[kRegV1].u32[0]));
  return true;
}

// The kernel the runtime owns, entered for the caller.
inline EeKernel& enterKernel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeKernel& kernel = *runtime->kernel();
  eeEnterKernel(kernel, ctx, rdram);
  return kernel;
}

}  // namespace velk::kernel
