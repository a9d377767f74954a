/* Display circuit 1 showing one of two 640 x 448 frame buffers; the other
 * one is drawn meanwhile, and display_flip swaps them at the vblank. */
#include "demo.h"

#include <ps2/kernel.h>

#define REG64(address) (*(volatile uint64_t *)(address))
#define GS_PMODE 0x12000000u
#define GS_SMODE2 0x12000020u
#define GS_DISPFB1 0x12000070u
#define GS_DISPLAY1 0x12000080u
#define GS_BGCOLOR 0x120000E0u

/* Frame buffer bases in units of 2048 words: one 640 x 448 x 32-bit buffer
 * takes 140 of them. */
#define FRAME_PAGES 140
#define BUFFER_WIDTH_UNITS (DEMO_WIDTH / 64)

static const uint32_t frame_base[2] = {0, FRAME_PAGES};
static int shown; /* the buffer display circuit 1 reads */

static uint64_t dispfb(uint32_t base)
{
    return (uint64_t)base | ((uint64_t)BUFFER_WIDTH_UNITS << 9); /* PSMCT32, at 0, 0 */
}

void display_start(void)
{
    SetGsCrt(1, 2, 1); /* interlaced NTSC, frame mode */
    /* Circuit 1 on, its own alpha value 0xFF: the picture is opaque. */
    REG64(GS_PMODE) = 0x1ull | (1ull << 2) | (1ull << 5) | (0xFFull << 8);
    REG64(GS_SMODE2) = 0x3; /* interlaced, frame mode */
    /* 640 pixels from 2560 video clocks (MAGH 3), 448 lines. */
    REG64(GS_DISPLAY1) = 656ull | (36ull << 12) | (3ull << 23) | (2559ull << 32) |
                         ((uint64_t)(DEMO_HEIGHT - 1) << 44);
    REG64(GS_BGCOLOR) = 0;
    shown = 0;
    REG64(GS_DISPFB1) = dispfb(frame_base[shown]);
}

void display_begin_frame(struct gif_packet *packet)
{
    const uint32_t base = frame_base[shown ^ 1];
    gif_ad(packet, GS_FRAME_1, (uint64_t)base | ((uint64_t)BUFFER_WIDTH_UNITS << 16));
    gif_ad(packet, GS_ZBUF_1, 1ull << 32); /* no depth writes */
    gif_ad(packet, GS_XYOFFSET_1, ((uint64_t)GS_OFFSET << 4) | ((uint64_t)(GS_OFFSET << 4) << 32));
    gif_ad(packet, GS_SCISSOR_1,
           (uint64_t)(DEMO_WIDTH - 1) << 16 | (uint64_t)(DEMO_HEIGHT - 1) << 48);
    gif_ad(packet, GS_TEST_1, (1ull << 16) | (1ull << 17)); /* depth test on, always passes */
    gif_ad(packet, GS_PRMODECONT, 1);

    /* The background: a vertical gradient, night blue to dusk purple. */
    const int w = DEMO_WIDTH << 4, h = DEMO_HEIGHT << 4;
    const uint32_t top = 0xFF401808, bottom = 0xFF301040;
    const int upper[6] = {0, 0, w, 0, 0, h};
    const uint32_t upper_colours[3] = {top, top, bottom};
    const int lower[6] = {w, 0, w, h, 0, h};
    const uint32_t lower_colours[3] = {top, bottom, bottom};
    draw_gouraud_triangle(packet, upper, upper_colours);
    draw_gouraud_triangle(packet, lower, lower_colours);
}

void display_flip(void)
{
    shown ^= 1;
    REG64(GS_DISPFB1) = dispfb(frame_base[shown]);
}
