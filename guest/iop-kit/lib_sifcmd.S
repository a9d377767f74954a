/* Import table of the IOP library sifcmd. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(sifcmd, 0x0101)
IRX_IMPORT(sceSifAddCmdHandler, 10)
IRX_IMPORT(sceSifRemoveCmdHandler, 11)
IRX_IMPORT(sceSifSendCmd, 12)
IRX_IMPORT(sceSifInitRpc, 14)
IRX_IMPORT(sceSifRegisterRpc, 17)
IRX_IMPORT(sceSifSetRpcQueue, 19)
IRX_IMPORT(sceSifRpcLoop, 22)
IRX_IMPORT_END
