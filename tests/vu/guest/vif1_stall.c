/* A VIF1 interrupt stall as a game meets it: a VIF1 DMA chain whose first VIF
 * code (NOP) carries the interrupt bit, followed by a DIRECT of one GIF
 * packet. VIF1 stops behind the NOP and raises its INTC cause; the handler
 * sees the stall, then restarts VIF1 with FBRST.STC, which lets the DIRECT
 * through and completes the DMA channel, whose DMAC handler runs after.
 *   0, 1    AddIntcHandler's and AddDmacHandler's answers
 *   2, 3    VIF1 handler: its a0 (cause), its place in the handler order
 *   4       VIF1 handler: VIF1_STAT on entry (VIS, INT)
 *   5, 6    VIF1 handler: D1_QWC and D_STAT on entry (channel not complete)
 *   7, 8, 9 VIF1 handler: VIF1_STAT, D1_QWC and D_STAT after FBRST.STC
 *   10      VIF1 handler: DMAC handler calls right after FBRST.STC
 *   11      VIF1 handler: its a1
 *   12, 13  DMAC handler: its a0 (channel), its place in the handler order
 *   14, 15  DMAC handler: its a1, D_STAT
 *   16      WaitSema's answer      17  the semaphore id
 *   18      handler calls in all   19  D1_CHCR at the end
 *   20      the chain's address    21  0x600DF00D: the program ran to its end */
#include <kit/threads.h>
#include <ps2/kernel.h>
#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))
#define VIF1_STAT 0x10003C00u
#define VIF1_FBRST 0x10003C10u
#define D1_CHCR 0x10009000u
#define D1_QWC 0x10009020u
#define D1_TADR 0x10009030u
#define D_STAT 0x1000E010u

#define FBRST_STC 0x8u

volatile int results[64];

/* One end tag with QWC 2; with TTE its upper half is the two VIF codes: NOP
 * with the interrupt bit, then DIRECT of 2 quadwords. The data is one GIF
 * packet: a PACKED GIFtag (NLOOP 1, EOP, NREG 1, A+D) and its A+D quadword. */
static uint32_t chain[4 * 3] __attribute__((aligned(16))) = {
    0x70000002, 0,          0x80000000, 0x50000002,
    0x00008001, 0x10000000, 0x0000000E, 0x00000000,
    0x12345678, 0x00ABCDEF, 0x00000061, 0x00000000,
};

static int wake;
static volatile int order;
static volatile int dmacCalls;
static volatile int calls;

static int on_vif1(int cause, void *argument)
{
    calls = calls + 1;
    order = order + 1;
    results[2] = cause;
    results[3] = order;
    results[4] = (int)REG(VIF1_STAT);
    results[5] = (int)REG(D1_QWC);
    results[6] = (int)REG(D_STAT);
    REG(VIF1_FBRST) = FBRST_STC;
    results[7] = (int)REG(VIF1_STAT);
    results[8] = (int)REG(D1_QWC);
    results[9] = (int)REG(D_STAT);
    results[10] = dmacCalls;
    results[11] = (int)argument;
    return 0;
}

static int on_vif1_dma(int channel, void *argument)
{
    calls = calls + 1;
    dmacCalls = dmacCalls + 1;
    order = order + 1;
    results[12] = channel;
    results[13] = order;
    results[14] = (int)argument;
    results[15] = (int)REG(D_STAT);
    iSignalSema(wake);
    return 0;
}

int main(void)
{
    wake = kit_make_sema(0, 1);
    results[17] = wake;

    results[0] = AddIntcHandler(INTC_VIF1, on_vif1, 0, (void *)0xA1A2);
    EnableIntc(INTC_VIF1);
    results[1] = AddDmacHandler(1, on_vif1_dma, 0, (void *)0xD1D2);
    EnableDmac(1);

    /* A chain leaves QWC alone; the channel's completion sets it to 0. */
    REG(D1_QWC) = 5;
    REG(D1_TADR) = (uint32_t)chain;
    results[20] = (int)(uint32_t)chain;
    REG(D1_CHCR) = 0x145; /* STR, TTE, chain mode */

    results[16] = WaitSema(wake);
    results[18] = calls;
    results[19] = (int)REG(D1_CHCR);
    results[21] = 0x600DF00D;
    return 0;
}
