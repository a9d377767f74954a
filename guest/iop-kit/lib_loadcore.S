/* Import table of the IOP library loadcore. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(loadcore, 0x0101)
IRX_IMPORT(RegisterLibraryEntries, 6)
IRX_IMPORT(ReleaseLibraryEntries, 7)
IRX_IMPORT_END
