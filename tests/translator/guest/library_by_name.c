/* Library functions the host answers by name where plain RAM is not the whole
 * story: block writes aimed at the VU memories, a font whose file happens to
 * hold a heap address, a path wait that only the guest's own interrupt
 * handler can end, and a file-library call with no work to do.
 *
 * Results, from out[0]:
 *   0-1    VU0 data memory after memcpy: words 0 and 7, read by guest loads
 *   2-5    VU0 data memory quadword 1 as VU0 itself reads it (VLQI)
 *   6-7    the RAM under the VU0 window after memcpy: its two marks
 *   8      VU0 micro memory word 0x40 after memcpy (guest load)
 *   9      its RAM under the window
 *   10     VU1 data memory word 0 after memset
 *   11-12  VU1 data memory: sprintf's answer and the text it stored (4 bytes)
 *   13     the RAM under VU1 data memory: the word under memset's
 *   14-16  VU0 data memory 0x40 after sceVu0UnitMatrix: m[0][0], m[0][1], m[3][3]
 *   17     the RAM under that matrix
 *   18     cvFsSetDefDev's answer
 *   19     the live block whose address the font file holds
 *   20     vornFontLoadFont's answer   21  vornFontClose's answer
 *   22     sceGsSyncPath(0)'s answer   23  VIF1 handler calls before it returned
 *   24     VIF1 handler calls in all   25  D1_CHCR after the wait
 *   26     0x600DF00D: the program ran to its end
 *   27     the RAM under VU1 data memory: the word under sprintf's text */
#include <ps2/kernel.h>
#include <ps2/libs.h>
#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))
#define VU0_MICRO 0x11000000u
#define VU0_DATA 0x11004000u
#define VU1_DATA 0x1100C000u
#define RAM_WINDOW_MASK 0x03FFFFFFu /* where RAM would take the VU addresses */
#define VIF1_FBRST 0x10003C10u
#define D1_CHCR 0x10009000u
#define D1_MADR 0x10009010u
#define D1_QWC 0x10009020u
#define RAM_MARK 0x5EED0000u

void sceVu0UnitMatrix(float m[4][4]);
int vornFontLoadFont(void *file, int slot, int spaceAdvance, int textureBase);
int vornFontClose(int slot);

/* The guest's own version answers what the host never gives. */
__attribute__((noinline)) int cvFsSetDefDev(int device) { return 0x5A + device; }

static const uint32_t pattern[8] __attribute__((aligned(16))) = {
    0xA0A1A2A3, 0xB0B1B2B3, 0xC0C1C2C3, 0xD0D1D2D3, 0xE0E1E2E3, 0xF0F1F2F3, 0x01020304, 0x05060708,
};

static void markRam(uint32_t vuAddress, uint32_t words)
{
    for (uint32_t i = 0; i < words; ++i) REG((vuAddress & RAM_WINDOW_MASK) + 4 * i) = RAM_MARK + i;
}

static void vuBlockWrites(uint32_t *out)
{
    static uint32_t quad[4] __attribute__((aligned(16)));
    markRam(VU0_DATA, 8);
    memcpy((void *)VU0_DATA, pattern, sizeof pattern);
    out[0] = REG(VU0_DATA);
    out[1] = REG(VU0_DATA + 28);
    __asm__ volatile(
        "ctc2    %1, $vi1\n"
        "vlqi.xyzw $vf1, ($vi1++)\n"
        "sqc2    $vf1, 0(%0)\n"
        :
        : "r"(quad), "r"(1)
        : "memory");
    for (int i = 0; i < 4; ++i) out[2 + i] = quad[i];
    out[6] = REG(VU0_DATA & RAM_WINDOW_MASK);
    out[7] = REG((VU0_DATA & RAM_WINDOW_MASK) + 28);

    markRam(VU0_MICRO + 0x40, 1);
    memcpy((void *)(VU0_MICRO + 0x40), pattern + 4, 4);
    out[8] = REG(VU0_MICRO + 0x40);
    out[9] = REG((VU0_MICRO + 0x40) & RAM_WINDOW_MASK);

    markRam(VU1_DATA, 2);
    memset((void *)VU1_DATA, 0xAB, 4);
    out[10] = REG(VU1_DATA);
    out[11] = (uint32_t)sprintf((char *)(VU1_DATA + 4), "vu%d", 1);
    out[12] = REG(VU1_DATA + 4);
    out[13] = REG(VU1_DATA & RAM_WINDOW_MASK);
    out[27] = REG((VU1_DATA & RAM_WINDOW_MASK) + 4);

    markRam(VU0_DATA + 0x40, 16);
    sceVu0UnitMatrix((float(*)[4])(VU0_DATA + 0x40));
    out[14] = REG(VU0_DATA + 0x40);
    out[15] = REG(VU0_DATA + 0x44);
    out[16] = REG(VU0_DATA + 0x7C);
    out[17] = REG((VU0_DATA + 0x40) & RAM_WINDOW_MASK);
}

/* A font without a pair table (bit 30 of header word 2), no texels; its glyph
 * block's pair-table word (file offset 16 + 8192) holds a live block's
 * address by chance. Closing the font must leave that block alone. */
static uint32_t fontFile[(16 + 8208) / 4] __attribute__((aligned(64)));

static void fontOverHeapAddress(uint32_t *out)
{
    void *live = malloc(64);
    out[19] = (uint32_t)live;
    fontFile[0] = 64;
    fontFile[1] = 64;
    fontFile[2] = 0x40000000u | 10;
    fontFile[3] = 0;
    fontFile[(16 + 8192) / 4] = (uint32_t)live;
    out[20] = (uint32_t)vornFontLoadFont(fontFile, 0, 8, 0x3000);
    out[21] = (uint32_t)vornFontClose(0);
}

/* VIF1 stops behind a NOP with the interrupt bit (three NOPs still held) and
 * keeps its DMA channel busy until the guest's VIF1 handler writes
 * VIF1_FBRST.STC. sceGsSyncPath(0) must let that handler run. */
static uint32_t vifCodes[4] __attribute__((aligned(16))) = {0x80000000u, 0, 0, 0};
static volatile int vif1Calls;

static int onVif1(int cause, void *argument)
{
    (void)cause;
    (void)argument;
    vif1Calls = vif1Calls + 1;
    REG(VIF1_FBRST) = 0x8; /* STC */
    return 0;
}

static void pathWaitNeedsHandler(uint32_t *out)
{
    AddIntcHandler(INTC_VIF1, onVif1, 0, 0);
    EnableIntc(INTC_VIF1);
    REG(D1_MADR) = (uint32_t)vifCodes;
    REG(D1_QWC) = 1;
    REG(D1_CHCR) = 0x101; /* from memory, normal mode, STR */
    out[22] = (uint32_t)sceGsSyncPath(0, 0);
    out[23] = (uint32_t)vif1Calls;
    for (volatile int spin = 0; spin < 1000; ++spin) {
    }
    out[24] = (uint32_t)vif1Calls;
    out[25] = REG(D1_CHCR);
}

void library_by_name(uint32_t *out)
{
    vuBlockWrites(out);
    out[18] = (uint32_t)cvFsSetDefDev(3);
    fontOverHeapAddress(out);
    pathWaitNeedsHandler(out);
    out[26] = 0x600DF00D;
}
