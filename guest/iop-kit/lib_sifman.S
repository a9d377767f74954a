/* Import table of the IOP library sifman. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(sifman, 0x0101)
IRX_IMPORT(sceSifInit, 5)
IRX_IMPORT(sceSifSetDma, 7)
IRX_IMPORT(sceSifCheckInit, 29)
IRX_IMPORT_END
