/* ioman device drivers and heaplib, from an IOP module of our own
 * (tests/iop/irx/drivers.c) that the EE loads and questions over RPC.
 *   0      SifLoadModule host0:drivers.irx
 *   1      calls made until the module's server answered
 *   2-32   the module's answer to rpc 1 (the drivers), words 0-30
 *   33     fioOpen("vxa:file") on the EE while the driver is added
 *   34     fioOpen("vxa:new") to create
 *   35     rpc 3: the calls the driver's open routine got after those
 *   36-58  the module's answer to rpc 2 (the heaps), words 0-22
 *   59-62  its answer to rpc 4 (a driver that removes itself), words 1-4
 *   63     done */
#include "iop_e2e.h"

volatile int results[RESULT_WORDS];

static sceSifClientData client;
static uint32_t reply[64] __attribute__((aligned(64)));

static void ask(int function)
{
    reply[0] = 0;
    SifCallRpc(&client, function, 0, 0, 0, reply, sizeof reply, 0, 0);
}

int main(void)
{
    int i;
    SifInitRpc(0);
    results[0] = SifLoadModule("host0:drivers.irx", 0, 0);
    SifBindRpc(&client, 0x80001310, 0);
    results[1] = iop_call_until_answered(&client, 0, 0, 0, reply, sizeof reply, 0x5EC0DE10);
    ask(1);
    for (i = 0; i < 31; i++) results[2 + i] = reply[i];
    /* The EE's file calls are the host's: a device that a module added on
     * the IOP is no device of theirs. */
    results[33] = fioOpen("vxa:file", 1);
    results[34] = fioOpen("vxa:new", 0x200 | 2);
    ask(3);
    results[35] = reply[1];
    ask(2);
    for (i = 0; i < 23; i++) results[36 + i] = reply[i];
    ask(4);
    for (i = 0; i < 4; i++) results[59 + i] = reply[1 + i];
    results[63] = 1;
    return 0;
}
