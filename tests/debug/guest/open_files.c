/* Holds three files open through fio, as a game holds its data files while
 * it plays: a file of the disc, a memory-card file and a host0: file. It
 * says which descriptors it got, then spins until the window is closed, so
 * that the debugger's File/CD tab can be read while they are open. */
#include <ps2/libs.h>

volatile int counter;
static char line[96];

int main(void)
{
    int disc = fioOpen("cdrom0:\\DATA\\PISTA.BIN;1", 0x0001);  /* read */
    int card = fioOpen("mc0:abierto.txt", 0x0602);            /* write, create, truncate */
    int host = fioOpen("host0:registro.txt", 0x0602);
    sprintf(line, "archivos abiertos: disco %d tarjeta %d host %d", disc, card, host);
    puts(line);
    for (;;)
        counter++;
    return 0;
}
