/* Guest bodies of library functions the runtime answers on the host by
 * name: Debug channel (DECI2), TTY console and the remaining entries.
 * Each returns 0 here; the runtime replaces it by its name. */
#include "stub_macros.h"
        .set    noreorder
        .set    noat
        .text

KIT_STUB(sceDeci2Close)
KIT_STUB(sceDeci2ExLock)
KIT_STUB(sceDeci2ExRecv)
KIT_STUB(sceDeci2ExReqSend)
KIT_STUB(sceDeci2ExSend)
KIT_STUB(sceDeci2ExUnLock)
KIT_STUB(sceDeci2Open)
KIT_STUB(sceDeci2Poll)
KIT_STUB(sceDeci2ReqSend)
KIT_STUB(scePrintf)
KIT_STUB(sceResetttyinit)
KIT_STUB(sceTtyHandler)
KIT_STUB(sceTtyInit)
KIT_STUB(sceTtyRead)
KIT_STUB(sceTtyWrite)
KIT_STUB(sceSetBrokenLink)
KIT_STUB(sceSetPtm)
