// SIF syscalls; the SIF unit owns their behaviour.
// Stubs until that unit arrives: each answers through the unknown-syscall policy.
#include "syscall_stub.h"

namespace ps2_syscalls {

VELK_SYSCALL_STUB(sceSifDmaStat)
VELK_SYSCALL_STUB(sceSifSetDma)
VELK_SYSCALL_STUB(sceSifSetDChain)
VELK_SYSCALL_STUB(sceSifSetReg)
VELK_SYSCALL_STUB(sceSifGetReg)

}  // namespace ps2_syscalls
