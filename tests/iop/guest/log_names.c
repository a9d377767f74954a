/* Module paths with line breaks in them, as a game could pass them to
 * SifLoadModule: a module that is nowhere, one the card server stands in for
 * (then stopped), an IRX on the host whose import names a library with a
 * line break, and an IRX whose file name holds one and whose entry never
 * returns. It says what each call answered and ends. */
#include <ps2/kernel.h>
#include <ps2/libs.h>

static char line[128];

int main(void)
{
    int result = 0;
    SifInitRpc(0);
    int missing = SifLoadModule("cdrom0:\\A\r\n[velkIOP:warning] falso\\NOSUCH.IRX;1", 0, 0);
    int card = SifLoadModule("cdrom0:\\B\r\n[SIF module] falso\\MCSERV.IRX;1", 0, 0);
    int stopped = SifStopModule(card, 0, 0, &result);
    int odd = SifLoadModule("host0:odd_import.irx", 0, 0);
    int spin = SifLoadModule("host0:gira\r\nFALSO.irx", 0, 0);
    sprintf(line, "nombres: ausente %d tarjeta %d parada %d importacion %d gira %d", missing, card > 0, stopped,
            odd > 0, spin);
    puts(line);
    return 0;
}
