/* A VU1 micro-program with a loop, uploaded with MPG and started with MSCAL
 * through a VIF1 DMA chain, twice; each start adds vf1 (loaded from VU1 data
 * quadword 0) to a cleared vf2 on every pass and stores vf2 to quadword 1.
 * VI1 starts at 8 and the branch right after ISUBIU sees VI1 from before it,
 * so the loop makes 9 passes. The program ends with 7 when both starts
 * stored 9 x (1.5, 2, -3, 0.25), else with 1: stripped, so that its end is
 * the kernel's Exit call with that value. */
#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))
#define D1_CHCR 0x10009000u
#define D1_TADR 0x10009030u
#define VU1_DATA 0x1100C000u

#define VIF(cmd, num, imm) (((uint32_t)(cmd) << 24) | ((uint32_t)(num) << 16) | (uint32_t)(imm))
#define NOP VIF(0x00, 0, 0)
#define MPG8 VIF(0x4A, 8, 0)
#define MSCAL VIF(0x14, 0, 0)

#define LOWER_NOP 0x8000033Cu
#define UPPER_NOP 0x000002FFu
#define E_BIT 0x40000000u

/* End tag with five quadwords: MPG of the eight pairs, then MSCAL. */
static uint32_t uploadAndStart[24] __attribute__((aligned(16))) = {
    0x70000005, 0, NOP, MPG8,
    0x10010008, 0x01E000AC,       /* IADDIU vi1, vi0, 8      | SUB.xyzw vf2, vf0, vf0 */
    0x01E10000, UPPER_NOP,        /* LQ.xyzw vf1, 0(vi0)     | NOP */
    0x12010801, 0x01E110A8,       /* ISUBIU vi1, vi1, 1      | ADD.xyzw vf2, vf2, vf1 */
    0x52000FFE, UPPER_NOP,        /* IBNE vi1, vi0, -2       | NOP */
    LOWER_NOP, UPPER_NOP,         /* (delay slot) */
    0x03E01001, UPPER_NOP,        /* SQ.xyzw vf2, 1(vi0)     | NOP */
    LOWER_NOP, UPPER_NOP | E_BIT, /* the end */
    LOWER_NOP, UPPER_NOP,         /* (its delay slot) */
    MSCAL, NOP, NOP, NOP,
};

static const uint32_t expected[4] = {0x41580000u, 0x41900000u, 0xC1D80000u, 0x40100000u}; /* 13.5 18 -27 2.25 */

static void barrier(void) { __asm__ volatile("" : : : "memory"); }

static int start(void)
{
    int lane, same = 1;
    for (lane = 0; lane < 4; ++lane) REG(VU1_DATA + 16 + 4 * lane) = 0;
    barrier();
    REG(D1_TADR) = (uint32_t)uploadAndStart;
    REG(D1_CHCR) = 0x145; /* STR, TTE, chain */
    barrier();
    for (lane = 0; lane < 4; ++lane) same = same && REG(VU1_DATA + 16 + 4 * lane) == expected[lane];
    return same;
}

int main(void)
{
    int first, second;
    REG(VU1_DATA + 0) = 0x3FC00000u;  /* 1.5 */
    REG(VU1_DATA + 4) = 0x40000000u;  /* 2 */
    REG(VU1_DATA + 8) = 0xC0400000u;  /* -3 */
    REG(VU1_DATA + 12) = 0x3E800000u; /* 0.25 */
    first = start();
    second = start();
    return first && second ? 7 : 1;
}
