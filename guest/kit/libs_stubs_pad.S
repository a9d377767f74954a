/* Guest bodies of library functions the runtime answers on the host by
 * name: Pad library.
 * Each returns 0 here; the runtime replaces it by its name. */
#include "stub_macros.h"
        .set    noreorder
        .set    noat
        .text

KIT_STUB(scePadEnd)
KIT_STUB(scePadEnterPressMode)
KIT_STUB(scePadExitPressMode)
KIT_STUB(scePadGetButtonMask)
KIT_STUB(scePadGetDmaStr)
KIT_STUB(scePadGetFrameCount)
KIT_STUB(scePadGetModVersion)
KIT_STUB(scePadGetPortMax)
KIT_STUB(scePadGetReqState)
KIT_STUB(scePadGetSlotMax)
KIT_STUB(scePadGetState)
KIT_STUB(scePadInfoAct)
KIT_STUB(scePadInfoComb)
KIT_STUB(scePadInfoMode)
KIT_STUB(scePadInfoPressMode)
KIT_STUB(scePadInit)
KIT_STUB(scePadInit2)
KIT_STUB(scePadPortClose)
KIT_STUB(scePadPortOpen)
KIT_STUB(scePadRead)
KIT_STUB(scePadReqIntToStr)
KIT_STUB(scePadSetActAlign)
KIT_STUB(scePadSetActDirect)
KIT_STUB(scePadSetButtonInfo)
KIT_STUB(scePadSetMainMode)
KIT_STUB(scePadSetReqState)
KIT_STUB(scePadSetVrefParam)
KIT_STUB(scePadSetWarningLevel)
KIT_STUB(scePadStateIntToStr)
