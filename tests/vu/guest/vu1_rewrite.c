/* One VU1 micro-program at address 0, rewritten between starts in each way a
 * game can change VU1 micro memory; every start must run the code then in
 * place. The program sets vi1 to an immediate and stores it to VU1 data
 * memory word 0, which the EE reads back after each MSCAL:
 *   0  MPG through a VIF1 DMA chain (5), MSCAL in the same chain
 *   1  the same MPG again, unchanged (5)
 *   2  a 32-bit EE store of the first word (6), MSCAL through DMA
 *   3  MPG through the VIF1 FIFO (7), MSCAL through the FIFO
 *   4  a 128-bit EE store of the first two pairs (8), MSCAL through DMA
 *   5  a normal-mode VIF1 transfer with MPG and MSCAL (9)
 *   30 0x600DF00D: the end */
#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))
#define D1_CHCR 0x10009000u
#define D1_MADR 0x10009010u
#define D1_QWC 0x10009020u
#define D1_TADR 0x10009030u
#define VU1_MICRO 0x11008000u
#define VU1_DATA 0x1100C000u
#define VIF1_FIFO 0x10005000u

#define VIF(cmd, num, imm) (((uint32_t)(cmd) << 24) | ((uint32_t)(num) << 16) | (uint32_t)(imm))
#define NOP VIF(0x00, 0, 0)
#define MPG4 VIF(0x4A, 4, 0)
#define MSCAL VIF(0x14, 0, 0)

/* IADDIU vi1, vi0, imm; ISW.x vi1, 0(vi0); the E bit; its delay slot. */
#define IADDIU_VI1(imm) (0x10010000u | (uint32_t)(imm))
#define ISW_X_VI1 0x0B010000u
#define LOWER_NOP 0x8000033Cu
#define UPPER_NOP 0x000002FFu
#define E_BIT 0x40000000u

volatile int results[64];

static uint32_t program[8] __attribute__((aligned(16)));
/* End tag with three quadwords: MPG of the program, then MSCAL. */
static uint32_t uploadAndStart[16] __attribute__((aligned(16)));
/* End tag with one quadword: MSCAL alone. */
static uint32_t startOnly[8] __attribute__((aligned(16))) = {
    0x70000001, 0, NOP, NOP,
    MSCAL, NOP, NOP, NOP,
};

static void barrier(void) { __asm__ volatile("" : : : "memory"); }

static void writeProgram(int imm)
{
    program[0] = IADDIU_VI1(imm);
    program[1] = UPPER_NOP;
    program[2] = ISW_X_VI1;
    program[3] = UPPER_NOP;
    program[4] = LOWER_NOP;
    program[5] = UPPER_NOP | E_BIT;
    program[6] = LOWER_NOP;
    program[7] = UPPER_NOP;
}

static void buildUpload(int imm)
{
    int i;
    writeProgram(imm);
    uploadAndStart[0] = 0x70000003;
    uploadAndStart[1] = 0;
    uploadAndStart[2] = NOP;
    uploadAndStart[3] = MPG4;
    for (i = 0; i < 8; ++i) uploadAndStart[4 + i] = program[i];
    uploadAndStart[12] = MSCAL;
    uploadAndStart[13] = NOP;
    uploadAndStart[14] = NOP;
    uploadAndStart[15] = NOP;
    barrier();
}

static void runChain(const uint32_t *chain)
{
    barrier();
    REG(D1_TADR) = (uint32_t)chain;
    REG(D1_CHCR) = 0x145; /* STR, TTE, chain */
}

static void fifoStore(const uint32_t *quadword)
{
    __asm__ volatile("lq $12, 0(%0)\n\tsq $12, 0(%1)\n" : : "r"(quadword), "r"(VIF1_FIFO) : "$12", "memory");
}

static void microStore128(uint32_t address, const uint32_t *quadword)
{
    __asm__ volatile("lq $12, 0(%0)\n\tsq $12, 0(%1)\n" : : "r"(quadword), "r"(address) : "$12", "memory");
}

static int result(void) { return (int)REG(VU1_DATA); }

int main(void)
{
    int i;
    buildUpload(5);
    runChain(uploadAndStart);
    results[0] = result();

    REG(VU1_DATA) = 0;
    runChain(uploadAndStart);
    results[1] = result();

    REG(VU1_MICRO) = IADDIU_VI1(6);
    runChain(startOnly);
    results[2] = result();

    buildUpload(7);
    uploadAndStart[0] = NOP; /* no tag in a FIFO stream */
    barrier();
    for (i = 0; i < 4; ++i) fifoStore(uploadAndStart + 4 * i);
    results[3] = result();

    writeProgram(8);
    barrier();
    microStore128(VU1_MICRO, program);
    runChain(startOnly);
    results[4] = result();

    /* Normal mode sends every quadword as VIF codes, the tag's place too. */
    buildUpload(9);
    uploadAndStart[0] = NOP;
    barrier();
    REG(D1_MADR) = (uint32_t)uploadAndStart;
    REG(D1_QWC) = 4;
    REG(D1_CHCR) = 0x101; /* STR, normal */
    results[5] = result();

    results[30] = 0x600DF00D;
    return 0;
}
