/* Kernel-library entries that have no syscall number of their own: the
 * runtime answers them by name. Where the PS2 library routes one to a
 * syscall, the guest body does the same, so the program also works when the
 * name is not replaced. */
#include "stub_macros.h"
        .set    noreorder
        .set    noat
        .text

KIT_SYSCALL(SetGsCrt, 2)
KIT_SYSCALL(AddIntcHandler2, 16)
KIT_SYSCALL(AddDmacHandler2, 18)
KIT_SYSCALL(ReleaseAlarm, 25)
KIT_SYSCALL(iReleaseAlarm, -31)
KIT_RETURN(InitThread, 1)
KIT_STUB(InitAlarm)
KIT_STUB(RegisterExitHandler)
KIT_STUB(GsSetVideoMode)
KIT_STUB(QueryBootMode)
KIT_STUB(GetThreadTLS)
