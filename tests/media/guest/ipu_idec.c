/* IDEC on the IPU as a game's own decoder drives it: sceIpuInit, then per
 * slice a BCLR, the slice's bytes into the input FIFO by the IPU_TO DMA
 * channel, the IDEC command, and the macroblocks out by the IPU_FROM channel
 * into one buffer. With chain_quadwords set, the command goes first, as a
 * program that polls BUSY and calls sceIpuSync before it sends the slice by
 * several IPU_TO chain transfers (a ref and a refe tag of that many
 * quadwords each) would have it; the unit has ended the command on its empty
 * FIFO by then. The test fills the slice table and the stream before the run
 * and reads the output after it. */
#include <ps2/libs.h>

#include "ipu_registers.h"

#define D4_TADR 0x1000B430u
#define CHCR_CHAIN 0x004u
#define TAG_REFE 0u
#define TAG_REF 3u
#define CTRL_BUSY (1u << 31)

struct slice {
    uint32_t offset;     /* into stream, 16-aligned */
    uint32_t quadwords;
    uint32_t command;    /* IDEC with FB, QSC and DTD */
    uint32_t macroblocks;
};

volatile int results[64];
uint32_t ctrl = 1;  /* the picture's IPU_CTRL bits (set by the test) */
uint32_t slice_count = 1;
uint32_t chain_quadwords = 1; /* set by the test (0: one transfer before the command) */
struct slice slices[64] = {{1, 1, 1, 1}};
unsigned char stream[0x10000] __attribute__((aligned(16))) = {1};
unsigned char output[0x10000] __attribute__((aligned(16)));
uint32_t tags[8] __attribute__((aligned(16)));

static uint32_t physical(const void *p) { return (uint32_t)p & 0x0FFFFFFFu; }

static void tag(uint32_t *t, uint32_t id, const unsigned char *data, uint32_t quadwords) {
    t[0] = quadwords | (id << 28);
    t[1] = physical(data);
    t[2] = t[3] = 0;
}

/* One chain transfer of up to two pieces; the quadwords it sent. */
static uint32_t to_ipu_chain(const unsigned char *data, uint32_t quadwords) {
    uint32_t first = quadwords < chain_quadwords ? quadwords : chain_quadwords;
    uint32_t second = quadwords - first < chain_quadwords ? quadwords - first : chain_quadwords;
    tag(tags, TAG_REF, data, first);
    tag(tags + 4, TAG_REFE, data + first * 16, second);
    REG32(D4_QWC) = 0;
    REG32(D4_TADR) = physical(tags);
    REG32(D4_CHCR) = CHCR_FROM_MEMORY | CHCR_CHAIN | CHCR_START;
    while (REG32(D4_CHCR) & CHCR_START) {
    }
    return first + second;
}

int main(void) {
    results[0] = sceIpuInit();
    results[1] = (int)REG32(IPU_CTRL);
    REG32(IPU_CTRL) = ctrl;
    uint32_t out = 0;
    for (uint32_t i = 0; i < slice_count && i < 16; ++i) {
        const unsigned char *data = stream + slices[i].offset;
        REG32(IPU_CMD) = 0; /* BCLR */
        if (chain_quadwords == 0) {
            REG32(D4_MADR) = physical(data);
            REG32(D4_QWC) = slices[i].quadwords;
            REG32(D4_CHCR) = CHCR_FROM_MEMORY | CHCR_START;
            while (REG32(D4_CHCR) & CHCR_START) {
            }
            REG32(IPU_CMD) = slices[i].command;
        } else {
            /* The command before its data: it ends at once (ECD), BUSY is
             * never seen, and the slice sent after it is not decoded. */
            REG32(IPU_CMD) = slices[i].command;
            int busy = 0;
            for (int k = 0; k < 1000; ++k) busy += (REG32(IPU_CTRL) & CTRL_BUSY) != 0;
            results[40 + i] = busy;
            results[56 + (i & 7)] = sceIpuSync(0, 0);
            results[8 + i] = (int)REG32(IPU_CTRL);
            for (uint32_t sent = 0; sent < slices[i].quadwords;)
                sent += to_ipu_chain(data + sent * 16, slices[i].quadwords - sent);
            results[24 + i] = (int)(REG32(IPU_CTRL) >> 4) & 0xF; /* OFC */
            continue;
        }
        results[8 + i] = (int)REG32(IPU_CTRL);
        REG32(D3_MADR) = physical(output + out);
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
