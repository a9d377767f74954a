/* Import table of the IOP library vblank. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(vblank, 0x0101)
IRX_IMPORT(WaitVblankStart, 4)
IRX_IMPORT(WaitVblankEnd, 5)
IRX_IMPORT(WaitVblank, 6)
IRX_IMPORT(WaitNonVblank, 7)
IRX_IMPORT(RegisterVblankHandler, 8)
IRX_IMPORT(ReleaseVblankHandler, 9)
IRX_IMPORT_END
