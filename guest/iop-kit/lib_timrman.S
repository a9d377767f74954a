/* Import table of the IOP library timrman. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(timrman, 0x0103)
IRX_IMPORT(AllocHardTimer, 4)
IRX_IMPORT(FreeHardTimer, 6)
IRX_IMPORT_END
