/* Module paths with line breaks in them, as a game could pass them to
 * SifLoadModule: a module that is nowhere, one the card server stands in for
 * (then stopped), an IRX on the host whose import names a library with a
 * line break, and an IRX whose file name holds one and whose entry never
 * returns. Then the EE's file calls with such texts: a file opened and one
 * refused (its mode holding a break too), a folder made, refused as a file,
 * removed, and one outside the host folder that is neither made nor
 * removed, and a sprintf into the traced window at the foot of the stack
 * area (which no stack reaches here) with breaks in its format and both
 * its strings. It says what each call answered and ends. */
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

    FILE *opened = fopen("host0:abre\r\nFALSO.txt", "w");
    FILE *refused = fopen("host0:../fuera\r\nFALSO.txt", "r\r\nFALSO");
    if (opened) fclose(opened);
    int made = fioMkdir("host0:carpeta\r\nFALSO");
    int notFile = fioRemove("host0:carpeta\r\nFALSO");
    int removed = fioRmdir("host0:carpeta\r\nFALSO");
    int outsideMade = fioMkdir("host0:../fuera\r\nFALSO");
    int outsideRemoved = fioRmdir("host0:../fuera\r\nFALSO");
    sprintf((char *)0x1F00040, "f\r\n%s%s", "s0\r\nFALSO", "s1\r\nFALSO");
    sprintf(line, "archivos: abierto %d rechazado %d", opened != 0, refused != 0);
    puts(line);
    sprintf(line, "carpetas: hecha %d como archivo %d quitada %d fuera %d %d", made, notFile, removed, outsideMade,
            outsideRemoved);
    puts(line);
    return 0;
}
