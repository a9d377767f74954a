// Alarm syscalls (alarms fire as timed events of the kernel).
// Stubs until that unit arrives: each answers through the unknown-syscall policy.
#include "syscall_stub.h"

namespace ps2_syscalls {

VELK_SYSCALL_STUB(SetAlarm)
VELK_SYSCALL_STUB(CancelAlarm)
VELK_SYSCALL_STUB(iSetAlarm)
VELK_SYSCALL_STUB(iCancelAlarm)

}  // namespace ps2_syscalls
