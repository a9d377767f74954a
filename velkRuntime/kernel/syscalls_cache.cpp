// Cache, memory-mode and reset syscalls.
// Stubs until that unit arrives: each answers through the unknown-syscall policy.
#include "syscall_stub.h"

namespace ps2_syscalls {

VELK_SYSCALL_STUB(ResetEE)
VELK_SYSCALL_STUB(EnableCache)
VELK_SYSCALL_STUB(DisableCache)
VELK_SYSCALL_STUB(FlushCache)
VELK_SYSCALL_STUB(iFlushCache)
VELK_SYSCALL_STUB(SetMemoryMode)

}  // namespace ps2_syscalls
