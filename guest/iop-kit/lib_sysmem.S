/* Import table of the IOP library sysmem. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(sysmem, 0x0101)
IRX_IMPORT(AllocSysMemory, 4)
IRX_IMPORT(FreeSysMemory, 5)
IRX_IMPORT(QueryMaxFreeMemSize, 7)
IRX_IMPORT(QueryTotalFreeMemSize, 8)
IRX_IMPORT(Kprintf, 14)
IRX_IMPORT_END
