// Thread syscalls and exit handlers (created, started, ended, slept, woken, suspended threads).
// Stubs until that unit arrives: each answers through the unknown-syscall policy.
#include "syscall_stub.h"

namespace ps2_syscalls {

VELK_SYSCALL_STUB(ExitThread)
VELK_SYSCALL_STUB(CreateThread)
VELK_SYSCALL_STUB(DeleteThread)
VELK_SYSCALL_STUB(StartThread)
VELK_SYSCALL_STUB(ExitDeleteThread)
VELK_SYSCALL_STUB(TerminateThread)
VELK_SYSCALL_STUB(ChangeThreadPriority)
VELK_SYSCALL_STUB(iChangeThreadPriority)
VELK_SYSCALL_STUB(RotateThreadReadyQueue)
VELK_SYSCALL_STUB(iRotateThreadReadyQueue)
VELK_SYSCALL_STUB(ReleaseWaitThread)
VELK_SYSCALL_STUB(iReleaseWaitThread)
VELK_SYSCALL_STUB(GetThreadId)
VELK_SYSCALL_STUB(ReferThreadStatus)
VELK_SYSCALL_STUB(iReferThreadStatus)
VELK_SYSCALL_STUB(SleepThread)
VELK_SYSCALL_STUB(WakeupThread)
VELK_SYSCALL_STUB(iWakeupThread)
VELK_SYSCALL_STUB(CancelWakeupThread)
VELK_SYSCALL_STUB(iCancelWakeupThread)
VELK_SYSCALL_STUB(SuspendThread)
VELK_SYSCALL_STUB(ResumeThread)

}  // namespace ps2_syscalls
