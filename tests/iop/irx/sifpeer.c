/* An IOP module at the other end of the EE's SIF commands and DMA.
 *
 * It registers a handler for the EE's command 0x30 (data word 0xDA7A),
 * which notes what it got, and one for 0x31, whose payload names three EE
 * buffers (A, B, C) and wakes a thread of the module. That thread, running
 * in the IOP's own time (on the IOP's host thread when the IOP has one),
 * then does in this order:
 *   sceSifSetDma of two records: 0x11111111 x 4 to A, 0x22222222 x 4 to B
 *   sceSifSendCmd 0x40, 32 bytes (word 3 0x4444, payload 0xC0DE0040 and the
 *     DMA's id), extra data 0x33333333 x 4 to C
 *   sceSifSetDma of one record: 0x55555555 x 4 to A (the later write)
 *   sceSifSendCmd 0x41, 16 bytes, extra destination 0x12345 with no extra data
 *   sceSifSendCmd 0x44 (the EE has no handler for it)
 *   three refused calls: a 113-byte packet, 33 DMA records, and a DMA from
 *     memory that was freed (nobody's bytes)
 * The RPC server (SID 0x80001320) answers with 0x5EC0DE20 in word 0 and:
 *   rpc 1: what the 0x30 handler saw: 1 calls, 2 its packet's address,
 *          3 its data word, 4-7 the packet's header, 8-11 its payload,
 *          12-15 the extra data at the header's destination when it ran,
 *          16 the IOP address the EE's extra data is to go to
 *   rpc 2: the thread's ids: 1 first DMA, 2 command 0x40, 3 second DMA,
 *          4 command 0x41, 5 command 0x44, 6-8 the refused calls,
 *          9 the thread's passes (1 once it ran)
 *   rpc 3: word 1, the calls the second 0x30 handler got; then it removes
 *          the command's handler
 *   rpc 5: the handler of 0x30 replaced by a second one (data 0xBEEF)
 *   rpc 4: in the call itself (on the EE's thread): sceSifSetDma of
 *          0x66666666 x 4 to the EE buffer in send word 0, then
 *          sceSifSendCmd 0x43; words 1 and 2 their ids */
#include <sif_rpc_server.h>

#define SERVER_SID 0x80001320
#define MAGIC 0x5EC0DE20

static uint32_t buffer[32];
static uint32_t seen[17];
static uint32_t ids[10];
static uint32_t eeBuffers[3];
static uint32_t extraTarget[4] __attribute__((aligned(16)));
static int wake;

static uint32_t a1[4] __attribute__((aligned(16)));
static uint32_t b1[4] __attribute__((aligned(16)));
static uint32_t c1[4] __attribute__((aligned(16)));
static uint32_t a2[4] __attribute__((aligned(16)));
static uint32_t d1[4] __attribute__((aligned(16)));
static uint32_t packet[29] __attribute__((aligned(16)));
static SifDmaTransfer_t records[33];

static void fill(uint32_t* words, uint32_t value)
{
    int i;
    for (i = 0; i < 4; i++) words[i] = value;
}

static void onCommand30(void* data, void* argument)
{
    uint32_t* words = data;
    uint32_t* extra;
    int i;
    seen[1]++;
    seen[2] = (uint32_t)data;
    seen[3] = (uint32_t)argument;
    for (i = 0; i < 8; i++) seen[4 + i] = words[i];
    extra = (uint32_t*)words[1];
    for (i = 0; i < 4; i++) seen[12 + i] = extra[i];
}

static uint32_t secondCalls, secondData;
static void onSecond30(void* data, void* argument)
{
    (void)data;
    secondCalls++;
    secondData = (uint32_t)argument;
}

static void onCommand31(void* data, void* argument)
{
    uint32_t* words = data;
    (void)argument;
    eeBuffers[0] = words[4];
    eeBuffers[1] = words[5];
    eeBuffers[2] = words[6];
    iSignalSema(wake);
}

static void worker(void* argument)
{
    void* unwritten;
    (void)argument;
    WaitSema(wake);
    fill(a1, 0x11111111);
    fill(b1, 0x22222222);
    fill(c1, 0x33333333);
    fill(a2, 0x55555555);
    records[0].src = a1;
    records[0].dest = (void*)eeBuffers[0];
    records[0].size = 16;
    records[0].attr = 0;
    records[1].src = b1;
    records[1].dest = (void*)eeBuffers[1];
    records[1].size = 16;
    records[1].attr = 0;
    ids[1] = sceSifSetDma(records, 2);
    memset(packet, 0, sizeof packet);
    packet[3] = 0x4444;
    packet[4] = 0xC0DE0040;
    packet[5] = ids[1];
    ids[2] = sceSifSendCmd(0x40, packet, 32, c1, (void*)eeBuffers[2], 16);
    records[0].src = a2;
    ids[3] = sceSifSetDma(records, 1);
    packet[4] = 0xC0DE0041;
    ids[4] = sceSifSendCmd(0x41, packet, 16, 0, (void*)0x12345, 0);
    ids[5] = sceSifSendCmd(0x44, packet, 16, 0, 0, 0);
    ids[6] = sceSifSendCmd(0x40, packet, 113, 0, 0, 0);
    ids[7] = sceSifSetDma(records, 33);
    unwritten = AllocSysMemory(0, 64, 0);
    FreeSysMemory(unwritten);
    records[0].src = unwritten;
    ids[8] = sceSifSetDma(records, 1);
    ids[9]++;
    SleepThread();
}

static void* serve(int function, void* data, int size)
{
    uint32_t* words = data;
    uint32_t target = words[0];
    int i;
    (void)size;
    memset(words, 0, sizeof buffer);
    words[0] = MAGIC;
    if (function == 1) {
        for (i = 1; i < 16; i++) words[i] = seen[i];
        words[16] = (uint32_t)extraTarget;
    }
    if (function == 2)
        for (i = 1; i < 10; i++) words[i] = ids[i];
    if (function == 5) sceSifAddCmdHandler(0x30, onSecond30, (void*)0xBEEF);
    if (function == 3) {
        words[1] = secondCalls;
        words[2] = secondData;
        sceSifRemoveCmdHandler(0x30);
    }
    if (function == 4) {
        fill(d1, 0x66666666);
        records[0].src = d1;
        records[0].dest = (void*)target;
        records[0].size = 16;
        words[1] = sceSifSetDma(records, 1);
        packet[4] = 0xC0DE0043;
        words[2] = sceSifSendCmd(0x43, packet, 32, 0, 0, 0);
    }
    return data;
}

static SifRpcService_t service = {SERVER_SID, serve, buffer};

int irx_main(int argc, char** argv)
{
    iop_sema_t sema = {0, 0, 0, 1};
    iop_thread_t thread = {TH_C, 0, worker, 0x800, 30};
    (void)argc;
    (void)argv;
    wake = CreateSema(&sema);
    StartThread(CreateThread(&thread), 0);
    sceSifAddCmdHandler(0x30, onCommand30, (void*)0xDA7A);
    sceSifAddCmdHandler(0x31, onCommand31, 0);
    sifServeRpc(&service, 40);
    return MODULE_RESIDENT_END;
}
