// Event-flag syscalls.
// Stubs until that unit arrives: each answers through the unknown-syscall policy.
#include "syscall_stub.h"

namespace ps2_syscalls {

VELK_SYSCALL_STUB(CreateEventFlag)
VELK_SYSCALL_STUB(DeleteEventFlag)
VELK_SYSCALL_STUB(SetEventFlag)
VELK_SYSCALL_STUB(iSetEventFlag)
VELK_SYSCALL_STUB(ClearEventFlag)
VELK_SYSCALL_STUB(iClearEventFlag)
VELK_SYSCALL_STUB(WaitEventFlag)
VELK_SYSCALL_STUB(PollEventFlag)
VELK_SYSCALL_STUB(iPollEventFlag)
VELK_SYSCALL_STUB(ReferEventFlagStatus)
VELK_SYSCALL_STUB(iReferEventFlagStatus)

}  // namespace ps2_syscalls
