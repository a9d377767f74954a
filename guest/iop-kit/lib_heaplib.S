/* Import table of the IOP library heaplib. */
#include "irx_tables.h"
IRX_IMPORT_TABLE(heaplib, 0x0101)
IRX_IMPORT(CreateHeap, 4)
IRX_IMPORT(DeleteHeap, 5)
IRX_IMPORT(AllocHeapMemory, 6)
IRX_IMPORT(FreeHeapMemory, 7)
IRX_IMPORT(HeapTotalFreeSize, 8)
IRX_IMPORT(HeapChunkSize, 15)
IRX_IMPORT_END
