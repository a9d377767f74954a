/* Import table of the IOP library intrman. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(intrman, 0x0102)
IRX_IMPORT(RegisterIntrHandler, 4)
IRX_IMPORT(ReleaseIntrHandler, 5)
IRX_IMPORT(EnableIntr, 6)
IRX_IMPORT(DisableIntr, 7)
IRX_IMPORT(CpuInvokeInKmode, 14)
IRX_IMPORT(CpuSuspendIntr, 17)
IRX_IMPORT(CpuResumeIntr, 18)
IRX_IMPORT_END
