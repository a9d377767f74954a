// Semaphore syscalls.
// Stubs until that unit arrives: each answers through the unknown-syscall policy.
#include "syscall_stub.h"

namespace ps2_syscalls {

VELK_SYSCALL_STUB(CreateSema)
VELK_SYSCALL_STUB(DeleteSema)
VELK_SYSCALL_STUB(SignalSema)
VELK_SYSCALL_STUB(iSignalSema)
VELK_SYSCALL_STUB(WaitSema)
VELK_SYSCALL_STUB(PollSema)
VELK_SYSCALL_STUB(iPollSema)
VELK_SYSCALL_STUB(ReferSemaStatus)
VELK_SYSCALL_STUB(iReferSemaStatus)
VELK_SYSCALL_STUB(deleteSemaFromInterrupt)

}  // namespace ps2_syscalls
