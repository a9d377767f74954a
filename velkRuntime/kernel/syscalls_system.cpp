// System information and GS syscalls.
// Stubs until that unit arrives: each answers through the unknown-syscall policy.
#include "syscall_stub.h"

namespace ps2_syscalls {

VELK_SYSCALL_STUB(GsSetCrt)
VELK_SYSCALL_STUB(SetOsdConfigParam)
VELK_SYSCALL_STUB(GetOsdConfigParam)
VELK_SYSCALL_STUB(SetOsdConfigParam2)
VELK_SYSCALL_STUB(GetOsdConfigParam2)
VELK_SYSCALL_STUB(Copy)
VELK_SYSCALL_STUB(GetEntryAddress)
VELK_SYSCALL_STUB(GsGetIMR)
VELK_SYSCALL_STUB(GsPutIMR)
VELK_SYSCALL_STUB(iGsGetIMR)
VELK_SYSCALL_STUB(iGsPutIMR)
VELK_SYSCALL_STUB(GetMemorySize)
VELK_SYSCALL_STUB(InitTLB)
VELK_SYSCALL_STUB(findWordInRange)

}  // namespace ps2_syscalls
