/* The frame through VIF1: vif_send hands each frame's GIF packet to the GS
 * as a VIF1 DMA chain instead of a plain GIF transfer, the way a game feeds
 * its vector unit:
 *   cnt tag  STCYCL, UNPACK V2-16 of the star's corners and UNPACK V4-8
 *            (unsigned) of their colours into VU1 data memory;
 *   ref tag  the VU1 part's stream (vu1.c: MPG and UNPACKs), when it has one;
 *   ref tag  DIRECT of the frame's GIF packet, read where it was built
 *            (PATH2);
 *   end tag  MSCAL of the VU1 part's micro-program, which draws by XGKICK.
 * The part draws a turning six-pointed star from what the previous frame's
 * UNPACK left in VU1 data memory (read through the EE's window on it), so the
 * star shows only when the unpacked vertices are right. */
#include "demo.h"

#include <ps2/kernel.h>

#include <math.h>

#define REG32(address) (*(volatile uint32_t *)(address))
#define D1_CHCR 0x10009000u
#define D1_TADR 0x10009030u
#define CHCR_CHAIN_TTE_START 0x145u /* from memory, chain mode, tags to VIF1, STR */
#define CHCR_START 0x100u
#define VU1_DATA 0x1100C000u

#define VIF(cmd, num, imm) (((uint32_t)(cmd) << 24) | ((uint32_t)(num) << 16) | (uint32_t)(imm))
#define VIF_NOP VIF(0x00, 0, 0)
#define VIF_STCYCL(cl, wl) VIF(0x01, 0, (cl) | (wl) << 8)
#define VIF_UNPACK_V2_16(num, address) VIF(0x65, num, address)
#define VIF_UNPACK_V4_8_USN(num, address) VIF(0x6E, num, (address) | 0x4000)
#define VIF_DIRECT(quadwords) VIF(0x50, 0, quadwords)
#define VIF_MSCAL(address) VIF(0x14, 0, address)

#define TAG_CNT 1u
#define TAG_REF 3u
#define TAG_END 7u

/* The star: six points, each a gouraud triangle of a tip and two inner
 * corners. VU1 data memory holds corner i's position at quadword i and its
 * colour at quadword COLOURS + i. */
#define STAR_POINTS 6
#define STAR_CORNERS (3 * STAR_POINTS)
#define COLOURS 0x20
#define STAR_X 560
#define STAR_Y 112
#define STAR_OUTER 62.0f
#define STAR_INNER 24.0f

/* The chain of one frame: the cnt tag with its UNPACK data, the ref tag and
 * the end tag, 16-byte aligned. Two, as for the packets. */
#define CHAIN_WORDS 64
static uint32_t chains[2][CHAIN_WORDS] __attribute__((aligned(16)));
static uint32_t *chain;   /* this frame's */
static int chain_words;   /* words of it written so far */
static int unpacked;      /* a star is in VU1 data memory */

static void put(uint32_t word) { chain[chain_words++] = word; }

/* The cnt tag: its upper half carries STCYCL and the first UNPACK; its data
 * the positions (x, y in sixteenths of a pixel), then the second UNPACK and
 * the colours, padded with NOPs to a quadword. */
static void build_unpack(unsigned number)
{
    const float angle = -0.012f * (float)(number % 100000u);
    const float step = 3.14159265f / STAR_POINTS;
    static const uint32_t tips[STAR_POINTS] = {0xFFFFFFFF, 0xFF80FFFF, 0xFF40C0FF,
                                               0xFFFFFFFF, 0xFF80FFFF, 0xFF40C0FF};
    chain = chains[number & 1];
    chain_words = 2;
    put(VIF_STCYCL(1, 1));
    put(VIF_UNPACK_V2_16(STAR_CORNERS, 0));
    for (int p = 0; p < STAR_POINTS; ++p) {
        const float middle = angle + 2.0f * step * (float)p;
        const float corners[3][2] = {
            {middle, STAR_OUTER}, {middle - step, STAR_INNER}, {middle + step, STAR_INNER}};
        for (int c = 0; c < 3; ++c) {
            const int x16 = (STAR_X << 4) + (int)(16.0f * corners[c][1] * cos(corners[c][0]));
            const int y16 = (STAR_Y << 4) + (int)(16.0f * corners[c][1] * sin(corners[c][0]));
            put(((uint32_t)y16 << 16) | ((uint32_t)x16 & 0xFFFF));
        }
    }
    put(VIF_UNPACK_V4_8_USN(STAR_CORNERS, COLOURS));
    for (int p = 0; p < STAR_POINTS; ++p) {
        put(tips[p]);
        put(0xFF603010);
        put(0xFF603010);
    }
    while (chain_words % 4)
        put(VIF_NOP);
    const uint32_t quadwords = (uint32_t)(chain_words - 4) / 4;
    chain[0] = quadwords | TAG_CNT << 28;
    chain[1] = 0;
}

/* The star as the last UNPACK left it: lanes x and y of each position,
 * r, g, b and a of each colour. */
static void draw_unpacked_star(struct gif_packet *packet)
{
    for (int p = 0; p < STAR_POINTS; ++p) {
        int xy16[6];
        uint32_t rgba[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t corner = (uint32_t)(3 * p + c);
            const volatile uint32_t *position = (const volatile uint32_t *)(VU1_DATA + 16 * corner);
            const volatile uint32_t *colour = (const volatile uint32_t *)(VU1_DATA + 16 * (COLOURS + corner));
            xy16[2 * c] = (int)position[0];
            xy16[2 * c + 1] = (int)position[1];
            rgba[c] = (colour[0] & 0xFF) | (colour[1] & 0xFF) << 8 | (colour[2] & 0xFF) << 16 | (colour[3] & 0xFF) << 24;
        }
        draw_gouraud_triangle(packet, xy16, rgba);
    }
}

void vif_start(void)
{
    unpacked = 0;
}

void vif_frame(struct demo_frame *frame)
{
    if (unpacked)
        draw_unpacked_star(frame->packet);
    build_unpack(frame->number);
}

void vif_send(struct gif_packet *packet)
{
    const uint32_t quadwords = gif_close(packet);
    if (quadwords == 0)
        return;
    if (!chain)
        build_unpack(0); /* without the part: the UNPACK of a first star */
    uint32_t vu1_address = 0;
    const uint32_t vu1_quadwords = vu1_stream(&vu1_address);
    if (vu1_quadwords) {
        put(vu1_quadwords | TAG_REF << 28);
        put(vu1_address);
        put(VIF_NOP);
        put(VIF_NOP);
    }
    /* ref: the packet where it was built; its upper half DIRECTs it. */
    put(quadwords | TAG_REF << 28);
    put((uint32_t)packet->base & 0x0FFFFFFFu);
    put(VIF_NOP);
    put(VIF_DIRECT(quadwords));
    put(TAG_END << 28);
    put(0);
    put(VIF_NOP);
    put(vu1_quadwords ? VIF_MSCAL(0) : VIF_NOP);
    FlushCache(0);
    REG32(D1_TADR) = (uint32_t)chain & 0x0FFFFFFFu;
    REG32(D1_CHCR) = CHCR_CHAIN_TTE_START;
    while (REG32(D1_CHCR) & CHCR_START) {
    }
    unpacked = 1;
    chain = 0;
    gif_wait_finish();
}
