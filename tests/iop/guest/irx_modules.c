/* IOP modules from IRX files: the EE loads the fixture modules built with
 * tools/iop-cc and talks to the one that serves RPC.
 *   0     SifLoadModule rom0:DBCMAN (the high-level server of SID 0x80001300)
 *   1     SifLoadModule host0:broken.irx (a relocation the loader cannot apply)
 *   2     SifLoadModule host0:mathsrv.irx with the arguments "alpha", "beta"
 *   3     SifLoadModule cdrom0:\IMPORTER.IRX;1 with the argument "xyz"
 *   4     SifBindRpc of SID 0x80001300
 *   5     calls made until the module's server answered (it starts on its
 *         own IOP thread; the high-level server answers before that)
 *   8-19  the server's report words (see tests/iop/irx/mathsrv.c)
 *   20-35 its argument text
 *   36    a second call's served count
 *   37    SifCallRpc of the module's server without waiting
 *   38    polls of SifCheckStatRpc that still saw that call busy
 *   39    the served count in its reply once the status said done
 *   40, 41  SifStopModule of mathsrv: v0 and the module's result
 *   42    word 0 of a call to the SID after the stop (the module's server
 *         and its thread are gone)
 *   43    sceSifResetIop
 *   44    SifLoadModule host0:mathsrv.irx after the reset
 *   45    calls made until the new module's server answered
 *   46    word 3 of that answer (the calls the new module served)
 *   47    SifStopModule of the importer's id from before the reset: v0
 *   63    done */
#include "iop_e2e.h"

volatile int results[RESULT_WORDS];

static sceSifClientData client;
static uint32_t reply[28] __attribute__((aligned(64)));
static const char mathArguments[] = "alpha\0beta";

/* Calls the SID until the module's own server answers (the high-level
 * server answers before that): the calls made. */
static int callUntilTheModuleAnswers(void)
{
    return iop_call_until_answered(&client, 1, 0, 0, reply, sizeof reply, 0x5EC0DE01);
}

int main(void)
{
    int i, calls;
    SifInitRpc(0);
    results[0] = SifLoadModule("rom0:DBCMAN", 0, 0);
    results[1] = SifLoadModule("host0:broken.irx", 0, 0);
    results[2] = SifLoadModule("host0:mathsrv.irx", sizeof mathArguments, mathArguments);
    results[3] = SifLoadModule("cdrom0:\\IMPORTER.IRX;1", 4, "xyz");
    results[4] = SifBindRpc(&client, 0x80001300, 0);
    results[5] = callUntilTheModuleAnswers();
    for (i = 0; i < 28; i++) results[8 + i] = reply[i];
    SifCallRpc(&client, 1, 0, 0, 0, reply, sizeof reply, 0, 0);
    results[36] = reply[3];
    /* A call that does not wait, polled the way a game polls it. The IOP
     * side answers inside the call, so the first poll already sees it done:
     * a poll that waited on the IOP's host thread would count here. */
    reply[3] = 0;
    results[37] = SifCallRpc(&client, 1, 1, 0, 0, reply, sizeof reply, 0, 0);
    for (calls = 0; calls < 100000 && SifCheckStatRpc(&client); calls++)
        ;
    results[38] = calls;
    results[39] = reply[3];

    /* The physical module stopped: its server thread, its RPC server and its
     * library go with it. */
    i = 0x55;
    results[40] = SifStopModule(results[2], 0, 0, &i);
    results[41] = i;
    reply[0] = 0;
    SifCallRpc(&client, 1, 0, 0, 0, reply, sizeof reply, 0, 0);
    results[42] = reply[0];

    /* After a reset nothing of the old IOP is left: module ids start again
     * from 1, and the module loaded anew serves from its first call. */
    results[43] = sceSifResetIop();
    SifInitRpc(0);
    results[44] = SifLoadModule("host0:mathsrv.irx", sizeof mathArguments, mathArguments);
    SifBindRpc(&client, 0x80001300, 0);
    results[45] = callUntilTheModuleAnswers();
    results[46] = reply[3];
    results[47] = SifStopModule(results[3], 0, 0, 0);
    results[63] = 1;
    return 0;
}
