// Cache maintenance, memory mode and EE reset: on the console they flush or
// switch hardware that the host does not model, so each answers 0 at once,
// without entering the kernel or touching any other register.
#include "kernel_call_support.h"

using velk::kernel::setResult;

namespace ps2_syscalls {

void ResetEE(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }
void EnableCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }
void DisableCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }
void FlushCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }
void iFlushCache(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }
void SetMemoryMode(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }

}  // namespace ps2_syscalls
