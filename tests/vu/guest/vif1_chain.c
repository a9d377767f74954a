/* VIF1 as a game drives it, through DMA and the FIFO:
 *   chain A (VIF1 chain mode, TTE): MPG of two instructions, UNPACK V4-32 and
 *     S-16 into VU1 data memory, BASE and OFFSET, MSCAL, FLUSH, MSKPATH3 on,
 *     and a DIRECT of a PACKED packet that sets up a GS image upload;
 *   a GIF DMA packet (PATH3) while PATH3 is masked: held;
 *   transfer B (VIF1 normal mode): a DIRECT packet, then MSKPATH3 off, which
 *     releases the held PATH3 packet behind it;
 *   stream C through the VIF1 FIFO, one quadword per store: a DIRECT whose
 *     IMAGE packet arrives over five stores, then an UNPACK cut across two.
 * The host records the GS packets; the program reads back what it can see.
 *   0      D_STAT after chain A        1, 2, 3  VIF1 STAT, TOP, TOPS after A
 *   4-11   VU1 data quadwords 0x10 and 0x11 (x, y, z, w)
 *   12, 13 VU1 data 0x12.x and 0x13.x (S-16 -2 and 3)
 *   14-17  VU1 micro memory words 0-3 after MPG
 *   18, 19 GIF_STAT after A (PATH3 masked) and after B
 *   20-23  VU1 data quadword 0x40 after the FIFO stream
 *   24     VIF1 MARK after the FIFO stream      25  D_STAT at the end
 *   26     D1_CHCR at the end                   30  0x600DF00D: the end */
#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))
#define VIF1_STAT 0x10003C00u
#define VIF1_MARK 0x10003C30u
#define VIF1_TOPS 0x10003CC0u
#define VIF1_TOP 0x10003CE0u
#define GIF_STAT 0x10003020u
#define D1_CHCR 0x10009000u
#define D1_MADR 0x10009010u
#define D1_QWC 0x10009020u
#define D1_TADR 0x10009030u
#define D2_CHCR 0x1000A000u
#define D2_MADR 0x1000A010u
#define D2_QWC 0x1000A020u
#define D_STAT 0x1000E010u
#define VU1_MICRO 0x11008000u
#define VU1_DATA 0x1100C000u
#define VIF1_FIFO 0x10005000u

#define VIF(cmd, num, imm) (((uint32_t)(cmd) << 24) | ((uint32_t)(num) << 16) | (uint32_t)(imm))
#define NOP VIF(0x00, 0, 0)

volatile int results[64];

/* Chain A: one end tag (ID 7) whose upper half holds the first two codes. */
static uint32_t chainA[] __attribute__((aligned(16))) = {
    0x7000000B, 0, NOP, VIF(0x4A, 2, 0),                      /* tag QWC 11; MPG 2 at 0 */
    0x11111111, 0x22222222, 0x33333333, 0x44444444,           /* the two instructions */
    VIF(0x01, 0, 0x0101), VIF(0x6C, 2, 0x10), 1, 2,           /* STCYCL; UNPACK V4-32 x2 at 0x10 */
    3, 4, 5, 6,
    7, 8, VIF(0x61, 2, 0x12), 0x0003FFFE,                     /* UNPACK S-16 x2 at 0x12 */
    VIF(0x03, 0, 0x20), VIF(0x02, 0, 0x10), VIF(0x14, 0, 0), VIF(0x11, 0, 0), /* BASE, OFFSET, MSCAL, FLUSH */
    VIF(0x06, 0, 0x8000), NOP, NOP, VIF(0x50, 0, 5),          /* MSKPATH3 on; DIRECT 5 */
    0x00008004, 0x10000000, 0x0000000E, 0,                    /* PACKED, NLOOP 4, EOP, NREG 1, A+D */
    0, 0x00010100, 0x50, 0,                                   /* BITBLTBUF: DBP 0x100, DBW 1, PSMCT32 */
    0, 0, 0x51, 0,                                            /* TRXPOS 0, 0 */
    4, 4, 0x52, 0,                                            /* TRXREG 4 x 4 */
    0, 0, 0x53, 0,                                            /* TRXDIR host to local */
};

/* The PATH3 packet: FOGCOL 0x445566. */
static uint32_t path3Packet[] __attribute__((aligned(16))) = {
    0x00008001, 0x10000000, 0x0000000E, 0,
    0x00445566, 0, 0x3D, 0,
};

/* Transfer B: DIRECT of FOGCOL 0x112233, then MSKPATH3 off. */
static uint32_t streamB[] __attribute__((aligned(16))) = {
    NOP, NOP, NOP, VIF(0x50, 0, 2),
    0x00008001, 0x10000000, 0x0000000E, 0,
    0x00112233, 0, 0x3D, 0,
    VIF(0x06, 0, 0), NOP, NOP, NOP,
};

/* Stream C, one FIFO store per quadword. */
static uint32_t streamC[] __attribute__((aligned(16))) = {
    NOP, NOP, NOP, VIF(0x50, 0, 5),
    0x00008004, 0x08000000, 0, 0,                             /* IMAGE, NLOOP 4, EOP */
    0xA0000000, 0xA0000001, 0xA0000002, 0xA0000003,
    0xA0000004, 0xA0000005, 0xA0000006, 0xA0000007,
    0xA0000008, 0xA0000009, 0xA000000A, 0xA000000B,
    0xA000000C, 0xA000000D, 0xA000000E, 0xA000000F,
    VIF(0x01, 0, 0x0101), VIF(0x6C, 1, 0x40), 0x51, 0x52,     /* UNPACK V4-32 x1 at 0x40, cut */
    0x53, 0x54, VIF(0x07, 0, 0x5A5A), NOP,                    /* MARK */
};

static void fifoStore(const uint32_t *quadword)
{
    __asm__ volatile("lq $12, 0(%0)\n\tsq $12, 0(%1)\n" : : "r"(quadword), "r"(VIF1_FIFO) : "$12", "memory");
}

int main(void)
{
    int i;
    REG(D1_TADR) = (uint32_t)chainA;
    REG(D1_CHCR) = 0x145; /* STR, TTE, chain */
    results[0] = (int)REG(D_STAT);
    results[1] = (int)REG(VIF1_STAT);
    results[2] = (int)REG(VIF1_TOP);
    results[3] = (int)REG(VIF1_TOPS);
    for (i = 0; i < 8; ++i) results[4 + i] = (int)REG(VU1_DATA + 0x100 + 4 * i);
    results[12] = (int)REG(VU1_DATA + 0x120);
    results[13] = (int)REG(VU1_DATA + 0x130);
    for (i = 0; i < 4; ++i) results[14 + i] = (int)REG(VU1_MICRO + 4 * i);
    results[18] = (int)REG(GIF_STAT);

    REG(D2_MADR) = (uint32_t)path3Packet;
    REG(D2_QWC) = 2;
    REG(D2_CHCR) = 0x101;

    REG(D1_MADR) = (uint32_t)streamB;
    REG(D1_QWC) = 4;
    REG(D1_CHCR) = 0x101; /* STR, normal */
    results[19] = (int)REG(GIF_STAT);

    for (i = 0; i < (int)(sizeof streamC / 16); ++i) fifoStore(streamC + 4 * i);
    for (i = 0; i < 4; ++i) results[20 + i] = (int)REG(VU1_DATA + 0x400 + 4 * i);
    results[24] = (int)REG(VIF1_MARK);
    results[25] = (int)REG(D_STAT);
    results[26] = (int)REG(D1_CHCR);
    results[30] = 0x600DF00D;
    return 0;
}
