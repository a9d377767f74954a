/* A DMAC handler for the GIF channel (2), run after a GIF DMA chain
 * cnt(1) -> end(1) completes, waking the main thread.
 *   0       AddDmacHandler's answer (the handler id)
 *   2, 3    the handler's a0 (channel) and a1 (argument)
 *   4       handler calls when the main thread woke
 *   5       the main thread's WaitSema answer   6  the semaphore id
 *   7       GIF CHCR after the chain (STR clear)
 *   8       D_STAT after the chain */
#include "e2e.h"

#define REG(address) (*(volatile uint32_t *)(address))
#define GIF_CHCR 0x1000A000u
#define GIF_QWC 0x1000A020u
#define GIF_TADR 0x1000A030u
#define D_STAT 0x1000E010u

volatile int results[RESULT_WORDS];

static uint32_t chain[4 * 4] __attribute__((aligned(16))) = {
    0x10000001, 0, 0, 0,                      /* cnt, QWC 1 */
    0x11111111, 0x22222222, 0x33333333, 0x44444444,
    0x70000001, 0, 0, 0,                      /* end, QWC 1 */
    0x55555555, 0x66666666, 0x77777777, 0x88888888,
};

static int wake;
static volatile int calls;

static int on_gif(int channel, void *argument)
{
    results[2] = channel;
    results[3] = (int)argument;
    calls = calls + 1;
    iSignalSema(wake);
    return 0;
}

int main(void)
{
    wake = make_sema(0, 1);
    results[6] = wake;
    results[0] = AddDmacHandler(2, on_gif, 0, (void *)0xC1C2);
    EnableDmac(2);
    REG(GIF_QWC) = 0;
    REG(GIF_TADR) = (uint32_t)chain;
    REG(GIF_CHCR) = 0x105; /* STR, chain mode */
    results[7] = REG(GIF_CHCR);
    results[8] = REG(D_STAT);
    results[5] = WaitSema(wake);
    results[4] = calls;
    return 0;
}
