/* A kit program driving the EE hardware registers the way a game does: a
 * GIF DMA chain cnt(2) -> end(1), the D_STAT status and mask bits, GIF_STAT,
 * an SPR_TO transfer across the scratchpad's end, and the CHCR read rule.
 * Every value read back goes to the result block, which the host test reads.
 */
#include <stdint.h>

#define RESULTS ((volatile uint32_t*)0x00F00000)
#define REG(address) (*(volatile uint32_t*)(address))

#define GIF_CHCR 0x1000A000u
#define GIF_QWC 0x1000A020u
#define GIF_TADR 0x1000A030u
#define GIF_CTRL 0x10003000u
#define GIF_MODE 0x10003010u
#define GIF_STAT 0x10003020u
#define SPR_TO_CHCR 0x1000D400u
#define SPR_TO_MADR 0x1000D410u
#define SPR_TO_QWC 0x1000D420u
#define SPR_TO_SADR 0x1000D480u
#define SIF0_CHCR 0x1000C000u
#define D_STAT 0x1000E010u

/* cnt(2): two quadwords of data; end(1), with bits 16-27 of the end tag set
 * to 0xABC so that CHCR's TAG field shows it. */
static uint32_t chain[4 * 5] __attribute__((aligned(16))) = {
    0x10000002, 0, 0, 0,                      /* cnt, QWC 2 */
    0x11111111, 0x22222222, 0x33333333, 0x44444444,
    0x55555555, 0x66666666, 0x77777777, 0x88888888,
    0x7ABC0001, 0, 0, 0,                      /* end, QWC 1 */
    0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC,
};

static uint32_t image[8] __attribute__((aligned(16))) = {
    1, 2, 3, 4, 5, 6, 7, 8,
};

int main(void)
{
    REG(GIF_QWC) = 7;
    REG(GIF_TADR) = (uint32_t)chain;
    REG(GIF_CHCR) = 0x105; /* STR, chain mode */
    RESULTS[0] = REG(GIF_CHCR);
    RESULTS[1] = REG(GIF_QWC);
    RESULTS[2] = REG(GIF_TADR);
    RESULTS[3] = REG(D_STAT);
    RESULTS[4] = (uint32_t)chain;

    REG(D_STAT) = 0x00040000; /* mask bit 2 on: the line rises */
    RESULTS[5] = REG(D_STAT);
    REG(D_STAT) = 0x00000004; /* status bit 2 cleared: the line falls */
    RESULTS[6] = REG(D_STAT);
    REG(D_STAT) = 0x00040000; /* mask toggled off */
    RESULTS[7] = REG(D_STAT);

    REG(GIF_MODE) = 0x5;
    REG(GIF_CTRL) = 0x8;
    RESULTS[8] = REG(GIF_STAT);

    REG(SPR_TO_MADR) = (uint32_t)image;
    REG(SPR_TO_QWC) = 2;
    REG(SPR_TO_SADR) = 0x3FF0;
    REG(SPR_TO_CHCR) = 0x100;
    RESULTS[9] = REG(SPR_TO_SADR);
    RESULTS[10] = *(volatile uint32_t*)0x70003FF0u;
    RESULTS[11] = *(volatile uint32_t*)0x70000000u;
    RESULTS[12] = REG(D_STAT);

    REG(SIF0_CHCR) = 0x101;
    RESULTS[13] = REG(SIF0_CHCR);
    RESULTS[14] = 0x600DF00D;
    return 0;
}
