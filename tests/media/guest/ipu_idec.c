/* IDEC on the IPU as a game's own decoder drives it: sceIpuInit, then per
 * slice a BCLR, the slice's bytes into the input FIFO by the IPU_TO DMA
 * channel, the IDEC command, and the macroblocks out by the IPU_FROM channel
 * into one buffer. The test fills the slice table and the stream before the
 * run and reads the output after it. */
#include <ps2/libs.h>

#include "ipu_registers.h"

struct slice {
    uint32_t offset;     /* into stream, 16-aligned */
    uint32_t quadwords;
    uint32_t command;    /* IDEC with FB, QSC and DTD */
    uint32_t macroblocks;
};

volatile int results[64];
uint32_t ctrl = 1;  /* the picture's IPU_CTRL bits (set by the test) */
uint32_t slice_count = 1;
struct slice slices[64] = {{1, 1, 1, 1}};
unsigned char stream[0x10000] __attribute__((aligned(16))) = {1};
unsigned char output[0x10000] __attribute__((aligned(16)));

int main(void) {
    results[0] = sceIpuInit();
    results[1] = (int)REG32(IPU_CTRL);
    REG32(IPU_CTRL) = ctrl;
    uint32_t out = 0;
    for (uint32_t i = 0; i < slice_count && i < 16; ++i) {
        REG32(IPU_CMD) = 0; /* BCLR */
        REG32(D4_MADR) = (uint32_t)(stream + slices[i].offset) & 0x0FFFFFFFu;
        REG32(D4_QWC) = slices[i].quadwords;
        REG32(D4_CHCR) = CHCR_FROM_MEMORY | CHCR_START;
        while (REG32(D4_CHCR) & CHCR_START) {
        }
        REG32(IPU_CMD) = slices[i].command;
        results[8 + i] = (int)REG32(IPU_CTRL);
        REG32(D3_MADR) = (uint32_t)(output + out) & 0x0FFFFFFFu;
        REG32(D3_QWC) = slices[i].macroblocks * 64;
        REG32(D3_CHCR) = CHCR_START;
        while (REG32(D3_CHCR) & CHCR_START) {
        }
        out += slices[i].macroblocks * 1024;
        results[24 + i] = (int)(REG32(IPU_CTRL) >> 4) & 0xF; /* OFC: drained */
    }
    results[2] = (int)out;
    return 0;
}
