// Interrupt-handler syscalls: thin wrappers over the kernel's handler lists.
// Stubs until that unit arrives: each answers through the unknown-syscall policy.
#include "syscall_stub.h"

namespace ps2_syscalls {

VELK_SYSCALL_STUB(AddIntcHandler)
VELK_SYSCALL_STUB(RemoveIntcHandler)
VELK_SYSCALL_STUB(AddDmacHandler)
VELK_SYSCALL_STUB(RemoveDmacHandler)
VELK_SYSCALL_STUB(EnableIntc)
VELK_SYSCALL_STUB(DisableIntc)
VELK_SYSCALL_STUB(EnableDmac)
VELK_SYSCALL_STUB(DisableDmac)
VELK_SYSCALL_STUB(iEnableIntc)
VELK_SYSCALL_STUB(iDisableIntc)
VELK_SYSCALL_STUB(iEnableDmac)
VELK_SYSCALL_STUB(iDisableDmac)
VELK_SYSCALL_STUB(enableIntcHandlerEntry)
VELK_SYSCALL_STUB(disableIntcHandlerEntry)
VELK_SYSCALL_STUB(enableDmacHandlerEntry)
VELK_SYSCALL_STUB(disableDmacHandlerEntry)
VELK_SYSCALL_STUB(SetVSyncFlag)

}  // namespace ps2_syscalls
