/* Import table of the IOP library thsemap. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(thsemap, 0x0101)
IRX_IMPORT(CreateSema, 4)
IRX_IMPORT(DeleteSema, 5)
IRX_IMPORT(SignalSema, 6)
IRX_IMPORT(iSignalSema, 7)
IRX_IMPORT(WaitSema, 8)
IRX_IMPORT(PollSema, 9)
IRX_IMPORT_END
