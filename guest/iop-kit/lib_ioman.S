/* Import table of the IOP library ioman (its device-driver calls). */
#include "irx_tables.h"
IRX_IMPORT_TABLE(ioman, 0x0102)
IRX_IMPORT(AddDrv, 20)
IRX_IMPORT(DelDrv, 21)
IRX_IMPORT_END
