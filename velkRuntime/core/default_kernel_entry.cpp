// Stand-ins for the kernel entry points that dispatch and SYSCALL reach
// (declared in guest_branch.h), until the kernel unit replaces this file. Kept
// apart from default_kernel.cpp on purpose: a program that links its own
// definitions of these (the translator's test kernel) must not pull this
// archive member in.
#include "guest_branch.h"
#include "ps2_runtime.h"

#include <cstdio>

bool eeCheckpoint(EeKernel&, uint32_t) { return false; }
bool dispatchSyscall(int32_t, uint8_t*, R5900Context*, PS2Runtime*) { return false; }
bool handleUnknownSyscall(uint8_t*, R5900Context* ctx, PS2Runtime*, int32_t number) {
  std::fprintf(stderr, "[ee:syscall] llamada al sistema %d sin manejador\n", number);
  ctx->gpr[kRegV0].u64[0] = 0;
  ctx->gpr[kRegV0].u64[1] = 0;
  return true;
}
uint64_t eeVblankCount(EeKernel&) { return 0; }
void eeWaitForVBlank(EeKernel&, uint64_t, int32_t, uint32_t resumePc) {
  (void)resumePc;
  throw EeDispatcherTransfer{};
}
