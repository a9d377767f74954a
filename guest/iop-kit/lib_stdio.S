/* Import table of the IOP library stdio. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(stdio, 0x0102)
IRX_IMPORT(printf, 4)
IRX_IMPORT(puts, 7)
IRX_IMPORT_END
