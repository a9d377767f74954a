/* Import table of the IOP library timrman. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(timrman, 0x0103)
IRX_IMPORT(AllocHardTimer, 4)
IRX_IMPORT(FreeHardTimer, 6)
IRX_IMPORT(GetTimerCounter, 10)
IRX_IMPORT(SetTimerHandler, 20)
IRX_IMPORT(SetupHardTimer, 22)
IRX_IMPORT(StartHardTimer, 23)
IRX_IMPORT(StopHardTimer, 24)
IRX_IMPORT_END
