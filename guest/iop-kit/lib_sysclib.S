/* Import table of the IOP library sysclib. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(sysclib, 0x0101)
IRX_IMPORT(setjmp, 4)
IRX_IMPORT(longjmp, 5)
IRX_IMPORT(memcmp, 11)
IRX_IMPORT(memcpy, 12)
IRX_IMPORT(memset, 14)
IRX_IMPORT(sprintf, 19)
IRX_IMPORT(strcmp, 22)
IRX_IMPORT(strcpy, 23)
IRX_IMPORT(strlen, 27)
IRX_IMPORT(strncmp, 29)
IRX_IMPORT(vsprintf, 42)
IRX_IMPORT_END
