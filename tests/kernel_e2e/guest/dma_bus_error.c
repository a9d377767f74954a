/* A GIF transfer in normal mode from an address outside guest memory, then a
 * valid one on the same channel, each waited for on a semaphore that the
 * channel's DMAC handler signals.
 *   0       AddDmacHandler's answer (the handler id)
 *   1       the WaitSema answer after the transfer from outside memory
 *   2       handler calls by then        3  D_STAT the handler read then
 *   4       GIF CHCR after that transfer 5  GIF QWC after it
 *   6       the WaitSema answer after the valid transfer
 *   7       handler calls by then        8  D_STAT the handler read then
 *   9       GIF CHCR after that transfer 10 D_STAT at the end
 *   11      the handler's a0 (the channel)
 *   12      the semaphore id (WaitSema's answer when woken) */
#include "e2e.h"

#define REG(address) (*(volatile uint32_t *)(address))
#define GIF_CHCR 0x1000A000u
#define GIF_MADR 0x1000A010u
#define GIF_QWC 0x1000A020u
#define D_STAT 0x1000E010u
#define OUTSIDE_MEMORY 0x05000000u /* past the end of RAM */

volatile int results[RESULT_WORDS];

/* One GIFtag with NLOOP 0 and EOP: a packet that draws nothing. */
static uint32_t packet[4] __attribute__((aligned(16))) = {0x00008000, 0, 0, 0};

static int wake;
static volatile int calls;

static int on_gif(int channel, void *argument)
{
    (void)argument;
    results[11] = channel;
    calls = calls + 1;
    results[calls == 1 ? 3 : 8] = REG(D_STAT);
    iSignalSema(wake);
    return 0;
}

int main(void)
{
    wake = make_sema(0, 1);
    results[12] = wake;
    results[0] = AddDmacHandler(2, on_gif, 0, 0);
    EnableDmac(2);

    REG(GIF_MADR) = OUTSIDE_MEMORY;
    REG(GIF_QWC) = 2;
    REG(GIF_CHCR) = 0x101; /* STR, normal mode */
    results[1] = WaitSema(wake);
    results[2] = calls;
    results[4] = REG(GIF_CHCR);
    results[5] = REG(GIF_QWC);
    REG(D_STAT) = 0x8000 | (1 << 2); /* acknowledge BEIS and the channel's bit */

    REG(GIF_MADR) = (uint32_t)packet;
    REG(GIF_QWC) = 1;
    REG(GIF_CHCR) = 0x101;
    results[6] = WaitSema(wake);
    results[7] = calls;
    results[9] = REG(GIF_CHCR);
    results[10] = REG(D_STAT);
    return 0;
}
