/* IOP module loading from the EE: kernel modules by rom0: name, a module
 * file that is not there, the memory-card server standing in for its missing
 * IRX (which makes its two SIDs served), and stopping modules.
 *   0-2     SifLoadModule of rom0:XSIO2MAN, rom0:SIO2MAN, rom0:XSIO2MAN again
 *   3, 4    SifLoadModule of a missing unknown module, twice
 *   5, 6    SifBindRpc of the card server's SID before it is loaded, its server field
 *   7       SifLoadModule of the card server's IRX (not on the disc)
 *   8, 9    binds of the card server's two SIDs: server fields set
 *   10, 11  SifStopModule of the first id: v0 and the module's result
 *   12, 13  SifStopModule of an id nobody knows: v0 and the result word
 *   14      SifLoadModule with an argument block above 64 KB
 *   15      done */
#include "iop_e2e.h"

volatile int results[RESULT_WORDS];

static sceSifClientData early, card, card2;
static char arguments[16];

int main(void)
{
    int result;
    SifInitRpc(0);
    results[0] = SifLoadModule("rom0:XSIO2MAN", 0, 0);
    results[1] = SifLoadModule("rom0:SIO2MAN", 0, 0);
    results[2] = SifLoadModule("rom0:XSIO2MAN", 0, 0);
    results[3] = SifLoadModule("cdrom0:\\MODULES\\NOSUCH.IRX;1", 0, 0);
    results[4] = SifLoadModule("cdrom0:\\MODULES\\NOSUCH.IRX;1", 0, 0);
    results[5] = SifBindRpc(&early, 0x80000400, 0);
    results[6] = (int)early.server;
    results[7] = SifLoadModule("cdrom0:\\MODULES\\MCSERV.IRX;1", 0, 0);
    SifBindRpc(&card, 0x80000400, 0);
    SifBindRpc(&card2, 0x80000480, 0);
    results[8] = card.server != 0;
    results[9] = card2.server != 0 && card2.server != card.server;
    result = 0x55;
    results[10] = SifStopModule(results[0], 0, 0, &result);
    results[11] = result;
    result = 0x55;
    results[12] = SifStopModule(0x12345, 0, 0, &result);
    results[13] = result;
    results[14] = SifLoadModule("rom0:SIO2MAN", 0x10001, arguments);
    results[15] = 1;
    return 0;
}
