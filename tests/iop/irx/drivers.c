/* An IOP module that adds and removes ioman device drivers and uses heaplib,
 * questioned by the EE over RPC (SID 0x80001310). Every answer starts with
 * 0x5EC0DE10 (word 0); the words after it depend on the call:
 *
 * rpc 1, the drivers (each word an answer of AddDrv or DelDrv unless said):
 *   1  a driver without init ("vxa", which has an open routine)
 *   2  a driver whose init answers -5 ("vxf")   3  DelDrv("vxf")
 *   4  the calls its init got
 *   5, 6  two drivers under one name ("vxd": first, then second)
 *   7  DelDrv("VXD")   8  DelDrv("vxd")   9  the device its deinit got is the first
 *   10 DelDrv("vxd")   11 the device that deinit got is the second
 *   12 DelDrv("vxd")   13 the calls init got for "vxd" (2), with the device as argument (1 each)
 *   14 a 70-character name   15 DelDrv of the same 70 characters
 *   16-19 refused records: none, no name, no operations, an empty name
 *   20 drivers added to fill the list ("cap0".."cap14", beside "vxa"): 15
 *   21 the 17th AddDrv   22 the calls the 17th driver's init got (it is not read)
 *   23 DelDrv("cap7"), whose deinit adds a driver   24 what that AddDrv answered
 *   25 AddDrv of that driver after DelDrv returned
 *   26 ioman index 4 (open), which nobody serves
 *   27 the calls vxa's open routine got so far
 *   28 init ran with the module's gp   29 deinit too   30 that gp (not 0)
 * rpc 2, the heaps:
 *   1, 2  two heap handles   3  the second minus the first
 *   4  HeapChunkSize(the first handle)
 *   5  HeapChunkSize(AllocHeapMemory(heap, 0))
 *   6  HeapChunkSize(a 20-byte allocation)  7  at its byte 24
 *   8  the 20 bytes written and read back
 *   9  FreeHeapMemory inside the block   10  HeapChunkSize of it afterwards
 *   11 DeleteHeap   12 HeapChunkSize of the deleted handle
 *   13 HeapChunkSize of the 0-byte allocation after DeleteHeap
 *   14, 15  FreeHeapMemory of the 20-byte block, twice
 *   16 HeapTotalFreeSize equals QueryMaxFreeMemSize
 *   17 heaplib index 11   18 heaplib index 9 (not served)
 *   19 DeleteHeap(0)   20 HeapChunkSize of an address no block holds
 *   21, 22 DeleteHeap of the second heap, FreeHeapMemory of the 0-byte block
 * rpc 3: word 1, the calls vxa's open routine got.
 * rpc 4, a driver whose deinit removes its own name ("vxs"), added after
 * DelDrv("vxe") made room in the list:
 *   1  DelDrv("vxs")   2  what the DelDrv in its deinit answered
 *   3  the calls its deinit got   4  AddDrv of it again (room only if it left) */
#include <sif_rpc_server.h>

#define SERVER_SID 0x80001310
#define MAGIC 0x5EC0DE10

/* drivers_imports.S: heaplib indices the kit has no names for. */
int heaplib_index11(void);
int heaplib_index9(void);
/* drivers_imports.S: ioman's open, which the IOP does not serve. */
int ioman_open(const char* name, int mode);

static uint32_t buffer[64];

static int countingCalls, failingInits, vxdInits, vxdInitDevice, opens;
static iop_device_t* lastDeinit;
static uint32_t initGp, deinitGp;

static uint32_t currentGp(void)
{
    uint32_t gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    return gp;
}
static int addedInDeinit = 0x7777;

static int openRoutine(void* file, const char* name, int mode)
{
    (void)file;
    (void)name;
    (void)mode;
    return ++opens;
}
static int failingInit(iop_device_t* device)
{
    (void)device;
    ++failingInits;
    return -5;
}
static iop_device_t vxd1, vxd2;
static int vxdInit(iop_device_t* device)
{
    ++vxdInits;
    initGp = currentGp();
    if (device == &vxd1 || device == &vxd2) ++vxdInitDevice;
    return 0;
}
static int vxdDeinit(iop_device_t* device)
{
    lastDeinit = device;
    deinitGp = currentGp();
    return 0;
}
static int countingInit(iop_device_t* device)
{
    (void)device;
    return ++countingCalls;
}
static iop_device_t extra;
/* Runs while its record is still in the full list: the add is refused. */
static int addingDeinit(iop_device_t* device)
{
    (void)device;
    addedInDeinit = AddDrv(&extra);
    return 0;
}

static int selfRemovingDeinits, removedInDeinit = 0x7777;
/* Removes its own name while DelDrv removes it: no driver is left to find. */
static int selfRemovingDeinit(iop_device_t* device)
{
    (void)device;
    ++selfRemovingDeinits;
    removedInDeinit = DelDrv("vxs");
    return 0;
}

static iop_device_ops_t noInitOps = {.open = openRoutine};
static iop_device_ops_t failingOps = {.init = failingInit};
static iop_device_ops_t vxdOps = {.init = vxdInit, .deinit = vxdDeinit};
static iop_device_ops_t countingOps = {.init = countingInit};
static iop_device_ops_t addingOps = {.deinit = addingDeinit};
static iop_device_ops_t selfRemovingOps = {.deinit = selfRemovingDeinit};
static iop_device_ops_t plainOps = {.init = 0};

static iop_device_t vxa = {"vxa", 0x10, 1, "no init", &noInitOps};
static iop_device_t vxf = {"vxf", 0x10, 1, "init fails", &failingOps};
static iop_device_t vxd1 = {"vxd", 0x10, 1, "first", &vxdOps};
static iop_device_t vxd2 = {"vxd", 0x10, 1, "second", &vxdOps};
static iop_device_t longName = {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefgh", 0x10, 1, "",
                                &plainOps};
static iop_device_t noName = {0, 0x10, 1, "", &plainOps};
static iop_device_t noOps = {"vxn", 0x10, 1, "", 0};
static iop_device_t emptyName = {"", 0x10, 1, "", &plainOps};
static iop_device_t counting = {"vxc", 0x10, 1, "", &countingOps};
static iop_device_t extra = {"vxe", 0x10, 1, "", &plainOps};
static iop_device_t selfRemoving = {"vxs", 0x10, 1, "", &selfRemovingOps};
static char capNames[15][8];
static iop_device_t caps[15];

static void drivers(uint32_t* w)
{
    int i;
    w[1] = AddDrv(&vxa);
    w[2] = AddDrv(&vxf);
    w[3] = DelDrv("vxf");
    w[4] = failingInits;
    w[5] = AddDrv(&vxd1);
    w[6] = AddDrv(&vxd2);
    w[7] = DelDrv("VXD");
    w[8] = DelDrv("vxd");
    w[9] = lastDeinit == &vxd1;
    w[10] = DelDrv("vxd");
    w[11] = lastDeinit == &vxd2;
    w[12] = DelDrv("vxd");
    w[13] = vxdInits * 16 + vxdInitDevice;
    w[14] = AddDrv(&longName);
    w[15] = DelDrv(longName.name);
    w[16] = AddDrv(0);
    w[17] = AddDrv(&noName);
    w[18] = AddDrv(&noOps);
    w[19] = AddDrv(&emptyName);
    w[20] = 0;
    for (i = 0; i < 15; i++) {
        capNames[i][0] = 'c';
        capNames[i][1] = 'a';
        capNames[i][2] = 'p';
        capNames[i][3] = (char)(i < 10 ? '0' + i : '1');
        capNames[i][4] = (char)(i < 10 ? 0 : '0' + i - 10);
        caps[i].name = capNames[i];
        caps[i].ops = i == 7 ? &addingOps : &plainOps;
        if (AddDrv(&caps[i]) == 0) w[20]++;
    }
    w[21] = AddDrv(&counting);
    w[22] = countingCalls;
    w[23] = DelDrv("cap7");
    w[24] = addedInDeinit;
    w[25] = AddDrv(&extra);
    w[26] = ioman_open("vxa:file", 1);
    w[27] = opens;
    w[28] = initGp == currentGp();
    w[29] = deinitGp == currentGp();
    w[30] = currentGp();
}

static void selfRemoval(uint32_t* w)
{
    DelDrv("vxe");
    AddDrv(&selfRemoving);
    w[1] = DelDrv("vxs");
    w[2] = removedInDeinit;
    w[3] = selfRemovingDeinits;
    w[4] = AddDrv(&selfRemoving);
}

static void heaps(uint32_t* w)
{
    uint8_t* bytes;
    void *heap, *second, *empty;
    int i, same = 1;
    heap = CreateHeap(1024, 0);
    second = CreateHeap(1024, 0);
    w[1] = (uint32_t)heap;
    w[2] = (uint32_t)second;
    w[3] = (uint32_t)second - (uint32_t)heap;
    w[4] = HeapChunkSize(heap);
    empty = AllocHeapMemory(heap, 0);
    w[5] = HeapChunkSize(empty);
    bytes = AllocHeapMemory(heap, 20);
    w[6] = HeapChunkSize(bytes);
    w[7] = HeapChunkSize(bytes + 24);
    for (i = 0; i < 20; i++) bytes[i] = (uint8_t)(0xA0 + i);
    for (i = 0; i < 20; i++)
        if (bytes[i] != (uint8_t)(0xA0 + i)) same = 0;
    w[8] = same;
    w[9] = FreeHeapMemory(heap, bytes + 4);
    w[10] = HeapChunkSize(bytes);
    w[11] = DeleteHeap(heap);
    w[12] = HeapChunkSize(heap);
    w[13] = HeapChunkSize(empty);
    w[14] = FreeHeapMemory(second, bytes);
    w[15] = FreeHeapMemory(second, bytes);
    w[16] = HeapTotalFreeSize(second) == QueryMaxFreeMemSize();
    w[17] = heaplib_index11();
    w[18] = heaplib_index9();
    w[19] = DeleteHeap(0);
    w[20] = HeapChunkSize((void*)0x1F0000);
    w[21] = DeleteHeap(second);
    w[22] = FreeHeapMemory(second, empty);
}

static void* serve(int function, void* data, int size)
{
    uint32_t* words = data;
    (void)size;
    memset(words, 0, sizeof buffer);
    words[0] = MAGIC;
    if (function == 1) drivers(words);
    if (function == 2) heaps(words);
    if (function == 3) words[1] = opens;
    if (function == 4) selfRemoval(words);
    return data;
}

static SifRpcService_t service = {SERVER_SID, serve, buffer};

int irx_main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    sifServeRpc(&service, 40);
    return MODULE_RESIDENT_END;
}
