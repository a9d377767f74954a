/* Calls a library function that the host may answer (scePadRead): once by
 * JAL from a loop and once as a tail call (J) that GCC makes of readPad. */
#include <ps2/libs.h>
#include <stdint.h>

static unsigned char pad[32];

__attribute__((noinline)) int readPad(int port) { return scePadRead(port, 0, pad); }

void kernel_replaced(uint32_t* out)
{
    uint32_t sum = 0;
    for (int i = 0; i < 3; ++i) sum = sum * 10u + (uint32_t)scePadRead(i, 1, pad);
    out[0] = sum;
    out[1] = (uint32_t)readPad(7);
    out[2] = pad[0];
}
