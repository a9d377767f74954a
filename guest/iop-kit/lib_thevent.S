/* Import table of the IOP library thevent. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(thevent, 0x0101)
IRX_IMPORT(CreateEventFlag, 4)
IRX_IMPORT(DeleteEventFlag, 5)
IRX_IMPORT(SetEventFlag, 6)
IRX_IMPORT(iSetEventFlag, 7)
IRX_IMPORT(ClearEventFlag, 8)
IRX_IMPORT(WaitEventFlag, 10)
IRX_IMPORT(PollEventFlag, 11)
IRX_IMPORT_END
