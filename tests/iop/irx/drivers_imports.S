/* The imports of drivers.c that the kit has no names for: heaplib's indices
 * 9 and 11, and ioman's open (index 4). */
#include "irx_tables.h"
IRX_IMPORT_TABLE_AS(heaplib_more, heaplib, 0x0101)
IRX_IMPORT(heaplib_index9, 9)
IRX_IMPORT(heaplib_index11, 11)
IRX_IMPORT_END
IRX_IMPORT_TABLE_AS(ioman_more, ioman, 0x0102)
IRX_IMPORT(ioman_open, 4)
IRX_IMPORT_END
