/* SIF commands and DMA between the EE and an IOP module of our own
 * (tests/iop/irx/sifpeer.c).
 *   0      SifLoadModule host0:sifpeer.irx     1  calls until its server answered
 *   2      sceSifSendCmd 0x30 to the IOP, 32 bytes and 16 of extra data
 *   3-18   rpc 1: what the module's 0x30 handler saw (its words 1-16)
 *   19     sceSifSendCmd 0x31, naming the buffers A, B, C: it wakes the
 *          module's thread, which sends DMA and commands back on its own time
 *   20     1 when the 0x41 handler ran while the program kept running (the
 *          IOP runs on the EE's time, on its own host thread when it has
 *          one), 2 when it ran only once the program waited for it (the
 *          IOP's host thread was late)
 *   21-24  the 0x40 handler: a0 & 15, a1, calls, B[0] and C[0] when it ran
 *   25-32  its packet's words 0-7
 *   33-39  the 0x41 handler: a0 & 15, a1, calls, A[0], A[3], B[3], C[3] when it ran
 *   40-43  its packet's words 0-3 (a 16-byte packet)
 *   45-53  rpc 2: the module thread's ids and passes (its words 1-9)
 *   54     rpc 4: the module's sceSifSetDma id in the call  55  its sceSifSendCmd id
 *   56     D[0] right after the call returned    57  WaitSema woken by the 0x43 handler
 *   58     the 0x43 handler's payload word 0     59  the handlers' calls
 *   60     the address of C
 *   61     0x30 sent with the module's handler replaced, then once more after
 *          the module removed it: the calls of the first handler (rpc 1's
 *          word 1) * 16 + those of the second (rpc 3's word 1)
 *   62     the second handler's data word
 *   63     done
 * At the end every word is also printed, "[sifpeer] <word> <value in hex>",
 * for a run as the real program. */
#include "iop_e2e.h"

volatile int results[RESULT_WORDS];

static sceSifClientData client;
static uint32_t reply[32] __attribute__((aligned(64)));
static uint32_t send[4] __attribute__((aligned(64)));
static uint32_t bufferA[4] __attribute__((aligned(64)));
static uint32_t bufferB[4] __attribute__((aligned(64)));
static uint32_t bufferC[4] __attribute__((aligned(64)));
static uint32_t bufferD[4] __attribute__((aligned(64)));
static uint32_t packet[8] __attribute__((aligned(16)));
static uint32_t extra[4] __attribute__((aligned(16))) = {0xE0E0E0E0, 0xE1E1E1E1, 0xE2E2E2E2, 0xE3E3E3E3};
static int sema, calls40, calls41, calls43;
static volatile int arrived41;

static void ask(int function)
{
    reply[0] = 0;
    SifCallRpc(&client, function, 0, send, sizeof send, reply, sizeof reply, 0, 0);
}

static void on40(void *data, void *argument)
{
    uint32_t *words = data;
    int i;
    calls40++;
    results[21] = (uint32_t)data & 15;
    results[22] = (int)argument;
    results[23] = bufferB[0];
    results[24] = bufferC[0];
    for (i = 0; i < 8; i++) results[25 + i] = words[i];
}

static void on41(void *data, void *argument)
{
    uint32_t *words = data;
    int i;
    calls41++;
    results[33] = (uint32_t)data & 15;
    results[34] = (int)argument;
    results[35] = calls40 * 16 + calls41;
    results[36] = bufferA[0];
    results[37] = bufferA[3];
    results[38] = bufferB[3];
    results[39] = bufferC[3];
    for (i = 0; i < 4; i++) results[40 + i] = words[i];
    arrived41 = 1;
    iSignalSema(sema);
}

static void on43(void *data, void *argument)
{
    uint32_t *words = data;
    (void)argument;
    calls43++;
    results[58] = words[4];
    iSignalSema(sema);
}

int main(void)
{
    int i, calls;
    sema = kit_make_sema(0, 1);
    sceSifAddCmdHandler(0x40, on40, (void *)0x4040);
    sceSifAddCmdHandler(0x41, on41, (void *)0x4141);
    sceSifAddCmdHandler(0x43, on43, (void *)0x4343);
    SifInitRpc(0);
    results[0] = SifLoadModule("host0:sifpeer.irx", 0, 0);
    SifBindRpc(&client, 0x80001320, 0);
    results[1] = iop_call_until_answered(&client, 0, send, sizeof send, reply, sizeof reply, 0x5EC0DE20);

    /* To the IOP: the module's handler runs inside the call. */
    ask(1);
    packet[3] = 0x3333;
    packet[4] = 0xEE000030;
    packet[5] = 0xEE000031;
    results[2] = sceSifSendCmd(0x30, packet, 32, extra, reply[16], 16);
    ask(1);
    for (i = 0; i < 16; i++) results[3 + i] = reply[1 + i];

    /* From the IOP, on its own time. */
    packet[4] = (uint32_t)bufferA;
    packet[5] = (uint32_t)bufferB;
    packet[6] = (uint32_t)bufferC;
    results[19] = sceSifSendCmd(0x31, packet, 32, 0, 0, 0);
    for (calls = 0; calls < 20000000 && !arrived41; calls++)
        ;
    results[20] = arrived41 ? 1 : 2;
    WaitSema(sema);
    ask(2);
    for (i = 0; i < 9; i++) results[45 + i] = reply[1 + i];

    /* From the IOP inside an EE call. */
    send[0] = (uint32_t)bufferD;
    ask(4);
    results[54] = reply[1];
    results[55] = reply[2];
    results[56] = bufferD[0];
    results[57] = WaitSema(sema) == sema;
    results[59] = calls40 * 256 + calls41 * 16 + calls43;
    results[60] = (uint32_t)bufferC;

    /* A handler replaced, then removed. */
    ask(5);
    sceSifSendCmd(0x30, packet, 32, 0, 0, 0);
    ask(3);
    results[62] = reply[2];
    sceSifSendCmd(0x30, packet, 32, 0, 0, 0);
    ask(3);
    i = reply[1];
    ask(1);
    results[61] = reply[1] * 16 + i;
    results[63] = 1;
    for (i = 0; i < RESULT_WORDS; i++) {
        char line[32];
        sprintf(line, "[sifpeer] %d %08x", i, (uint32_t)results[i]);
        puts(line);
    }
    return 0;
}
