/* The demo's IOP: what a game does with it before anything else. It waits
 * until the IOP says it has booted (SIF register 4, bit 0x20000), starts the
 * SIF RPC library, loads the modules it needs (the kernel's own by their rom0:
 * names, the memory-card server and dbcman from the disc, where the host
 * stands in for them when their IRX files are missing) and asks dbcman for
 * its version through an RPC call. One line says how it went. */
#include "demo.h"

#include <ps2/kernel.h>
#include <ps2/libs.h>

#define DBCMAN_SID 0x80001300
#define DBCMAN_CHECK_VERSION 0x80001363

static sceSifClientData dbcman;
static uint32_t version[4] __attribute__((aligned(64)));

void iop_start(void)
{
    char line[96];
    while ((sceSifGetReg(4) & 0x20000) == 0) {
    }
    SifInitRpc(0);
    int loaded = 0;
    static const char *const modules[] = {"rom0:SIO2MAN", "rom0:PADMAN", "cdrom0:\\MODULES\\MCSERV.IRX;1",
                                          "cdrom0:\\MODULES\\DBCMAN.IRX;1"};
    for (unsigned i = 0; i < sizeof modules / sizeof modules[0]; ++i)
        if (SifLoadModule(modules[i], 0, 0) > 0)
            ++loaded;
    /* A bind succeeds once the server is up; the game binds until it is. */
    for (int tries = 0; tries < 100 && dbcman.server == 0; ++tries)
        SifBindRpc(&dbcman, DBCMAN_SID, 0);
    SifCallRpc(&dbcman, DBCMAN_CHECK_VERSION, 0, 0, 0, version, sizeof version, 0, 0);
    sprintf(line, "demo: IOP listo, %d modulos, dbcman version 0x%x", loaded, (unsigned)version[0]);
    puts(line);
}
