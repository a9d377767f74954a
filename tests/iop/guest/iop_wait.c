/* A program that starts as a game does: it waits for the IOP to say it has
 * booted (SIF register 4, bit 0x20000) before anything else. Then it makes
 * three calls the host answers with a warning 20,000 times each (a syscall
 * number nobody implements, a library call that is only reported, strlen of
 * an address outside guest memory), and says how long the wait took. */
#include <ps2/kernel.h>
#include <ps2/libs.h>

int unknown_syscall(void); /* unknown_syscall.S: syscall 200 */
void sceSifCmdIntrHdlr(void);

int main(void)
{
    char line[64];
    int passes = 0, i;
    const char *volatile outside = (const char *)0x40000000;
    while ((sceSifGetReg(4) & 0x20000) == 0)
        passes++;
    for (i = 0; i < 20000; i++) {
        unknown_syscall();
        sceSifCmdIntrHdlr();
        strlen(outside);
    }
    sprintf(line, "el IOP responde tras %d vueltas", passes + 1);
    puts(line);
    return 0;
}
