/* A picture decoded on the IPU the way a port's own decoder drives it, by
 * its registers and DMA channels: per slice a BCLR and the slice's bytes by
 * the IPU_TO channel; per macroblock VDEC for the
 * address increment and the macroblock type, FDEC for dct_type and the
 * quantiser scale, BDEC for the blocks, and the RAW16 out by the IPU_FROM
 * channel. The EE saturates RAW16 to RAW8; CSC turns that into RGB32 (BUSY
 * read right after the command: it has ended), and PACK the RGB32 into
 * dithered RGB16. The test fills the slice table and the stream before the
 * run and reads the buffers after it. */
#include <ps2/libs.h>

#include "ipu_registers.h"

#define CTRL_ECD (1u << 14)
#define CTRL_SCD (1u << 15)
#define MB_QUANT 0x10u

struct slice {
    uint32_t offset;    /* into stream, 16-aligned */
    uint32_t quadwords;
    uint32_t skip;      /* bits up to the first macroblock's type */
    uint32_t qsc;
};

volatile int results[64];
uint32_t ctrl = 1;           /* the picture's IPU_CTRL bits, PCT included (set by the test) */
uint32_t dct_type_coded = 1; /* frame_pred_frame_dct is 0 */
uint32_t load_matrix = 1;
unsigned char matrix[64] __attribute__((aligned(16))) = {1};
uint32_t slice_count = 1;
struct slice slices[32] = {{1, 1, 1, 1}};
unsigned char stream[0x8000] __attribute__((aligned(16))) = {1};
short raw16[64 * 384] __attribute__((aligned(16)));
unsigned char raw8[64 * 384] __attribute__((aligned(16)));
unsigned char rgb32[64 * 1024] __attribute__((aligned(16)));
unsigned char rgb16[64 * 512] __attribute__((aligned(16)));

static void to_ipu(const void *data, uint32_t quadwords) {
    REG32(D4_MADR) = (uint32_t)data & 0x0FFFFFFFu;
    REG32(D4_QWC) = quadwords;
    REG32(D4_CHCR) = CHCR_FROM_MEMORY | CHCR_START;
    while (REG32(D4_CHCR) & CHCR_START) {
    }
}

static void from_ipu_start(void *data, uint32_t quadwords) {
    REG32(D3_MADR) = (uint32_t)data & 0x0FFFFFFFu;
    REG32(D3_QWC) = quadwords;
    REG32(D3_CHCR) = CHCR_START;
}

static void from_ipu_wait(void) {
    while (REG32(D3_CHCR) & CHCR_START) {
    }
}

static uint32_t command(uint32_t value) {
    REG32(IPU_CMD) = value;
    return REG32(IPU_CMD);
}

int main(void) {
    int errors = 0;
    uint32_t mb = 0;
    results[0] = sceIpuInit();
    REG32(IPU_CTRL) = ctrl;
    if (load_matrix) {
        command(0); /* BCLR */
        to_ipu(matrix, 4);
        command(0x50000000u); /* SETIQ, intra */
    }
    for (uint32_t i = 0; i < slice_count && i < 32; ++i) {
        command(0);
        to_ipu(stream + slices[i].offset, slices[i].quadwords);
        uint32_t skip = slices[i].skip, qsc = slices[i].qsc;
        for (int first = 1; mb < 64; first = 0) {
            if (!first) {
                uint32_t increment = command(0x30000000u | skip) & 0xFFFF; /* VDEC: address increment */
                skip = 0;
                if (REG32(IPU_CTRL) & CTRL_SCD) break;
                if ((REG32(IPU_CTRL) & CTRL_ECD) || increment != 1) {
                    ++errors;
                    break;
                }
            }
            uint32_t type = command(0x34000000u | skip) & 0xFFFF; /* VDEC: macroblock type */
            skip = 0;
            if (REG32(IPU_CTRL) & CTRL_ECD) {
                ++errors;
                break;
            }
            uint32_t field = 0;
            if (dct_type_coded) {
                field = command(0x40000000u) >> 31; /* FDEC */
                skip = 1;
            }
            if (type & MB_QUANT) {
                qsc = command(0x40000000u | skip) >> 27;
                skip = 5;
            }
            /* BDEC: intra, DC predictors reset at the slice's first macroblock */
            command(0x28000000u | (first ? 1u << 26 : 0) | (field << 25) | (qsc << 16) | skip);
            skip = 0;
            if (REG32(IPU_CTRL) & CTRL_ECD) {
                ++errors;
                break;
            }
            from_ipu_start(raw16 + mb * 384, 48);
            from_ipu_wait();
            ++mb;
        }
        results[8 + i] = (int)REG32(IPU_CTRL);
    }
    results[2] = (int)mb;

    for (uint32_t k = 0; k < mb * 384; ++k) {
        int v = raw16[k];
        raw8[k] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    command(0);
    to_ipu(raw8, mb * 24);
    command(0x70000000u | mb); /* CSC to RGB32 */
    results[3] = (int)REG32(IPU_CTRL);
    results[6] = (int)(*(volatile uint64_t *)IPU_CMD >> 32); /* BUSY is bit 63 */
    from_ipu_start(rgb32, mb * 64);
    from_ipu_wait();

    command(0);
    to_ipu(rgb32, mb * 64);
    command(0x8C000000u | mb); /* PACK to dithered RGB16 */
    from_ipu_start(rgb16, mb * 32);
    from_ipu_wait();
    results[5] = (int)REG32(IPU_CTRL);
    results[1] = errors;
    return 0;
}
