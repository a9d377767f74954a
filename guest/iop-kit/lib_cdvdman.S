/* Import table of the IOP library cdvdman. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(cdvdman, 0x0101)
IRX_IMPORT(sceCdInit, 4)
IRX_IMPORT(sceCdStandby, 5)
IRX_IMPORT(sceCdRead, 6)
IRX_IMPORT(sceCdSeek, 7)
IRX_IMPORT(sceCdGetError, 8)
IRX_IMPORT(sceCdSearchFile, 10)
IRX_IMPORT(sceCdSync, 11)
IRX_IMPORT(sceCdGetDiskType, 12)
IRX_IMPORT(sceCdDiskReady, 13)
IRX_IMPORT(sceCdStatus, 28)
IRX_IMPORT(sceCdCallback, 37)
IRX_IMPORT(sceCdMmode, 75)
IRX_IMPORT_END
