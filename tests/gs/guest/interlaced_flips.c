/* An interlaced picture read by both display circuits from one buffer, one
 * line apart, flipped between buffers by two DISPFB writes each time (between
 * the two, the circuits read two different buffers). Buffer 210 holds two
 * rows of red 200 and 100 over black; PMODE blends circuit 1 over circuit 2
 * at ALP 0x80. The display starts with both circuits on buffer 0, line 0
 * (the test sets it so).
 *
 * The DISPFB writes, in order (FBP, DBY; both circuits FBW 10, PSMCT32, DBX 0):
 *   1  DISPFB2 = 70, 1
 *   2  DISPFB1 = 70, 0     the pair on buffer 70
 *   3  DISPFB1 = 140, 0    a flip to buffer 140 ...
 *   4  DISPFB2 = 140, 1    ... done
 *   5  DISPFB1 = 210, 0    a flip to 210 ...
 *   6  DISPFB1 = 70, 0     ... given up for 70 ...
 *   7  DISPFB2 = 70, 1     ... done
 *   8  DISPFB1 = 210, 0    a flip to 210 ...
 *   9  DISPFB2 = 210, 1    ... done
 * results: 0 the writes made (9), 1 0x600D at the end. */
#include <ps2/kernel.h>

#include "gif.h"

#define REG64(address) (*(volatile uint64_t *)(address))
#define GS_PMODE 0x12000000u
#define GS_SMODE2 0x12000020u
#define GS_DISPFB1 0x12000070u
#define GS_DISPLAY1 0x12000080u
#define GS_DISPFB2 0x12000090u
#define GS_DISPLAY2 0x120000A0u
#define GS_BGCOLOR 0x120000E0u

volatile int results[64];

static uint64_t packet_buffer[2 * 32] __attribute__((aligned(16)));

static uint64_t dispfb(uint32_t fbp, uint32_t dby)
{
    return (uint64_t)fbp | (10ull << 9) | ((uint64_t)dby << 43);
}

static void flip(uint32_t address, uint32_t fbp, uint32_t dby)
{
    REG64(address) = dispfb(fbp, dby);
    results[0] = results[0] + 1;
}

/* Rows 0 and 1 of buffer 210: red 200, then red 100. */
static void draw_rows(void)
{
    struct gif_packet packet;
    gif_begin(&packet, packet_buffer, 32);
    gif_ad(&packet, GS_FRAME_1, 210ull | (10ull << 16));
    gif_ad(&packet, GS_ZBUF_1, 1ull << 32);
    gif_ad(&packet, GS_XYOFFSET_1, ((uint64_t)GS_OFFSET << 4) | ((uint64_t)(GS_OFFSET << 4) << 32));
    gif_ad(&packet, GS_SCISSOR_1, 639ull << 16 | 447ull << 48);
    gif_ad(&packet, GS_TEST_1, (1ull << 16) | (1ull << 17));
    gif_ad(&packet, GS_PRMODECONT, 1);
    draw_sprite(&packet, 0, 0, 640 << 4, 448 << 4, 0xFF000000);
    draw_sprite(&packet, 0, 0, 640 << 4, 1 << 4, 0xFF0000C8);
    draw_sprite(&packet, 0, 1 << 4, 640 << 4, 2 << 4, 0xFF000064);
    gif_send(&packet);
}

int main(void)
{
    /* Interlaced and field mode, which the scan-out shows as it is (no line
     * doubling): both circuits 640 x 448. */
    REG64(GS_SMODE2) = 0x3;
    REG64(GS_PMODE) = 0x3ull | (1ull << 5) | (0x80ull << 8);
    REG64(GS_DISPLAY1) = (3ull << 23) | (2559ull << 32) | (447ull << 44);
    REG64(GS_DISPLAY2) = (3ull << 23) | (2559ull << 32) | (447ull << 44);
    REG64(GS_BGCOLOR) = 0;
    draw_rows();

    flip(GS_DISPFB2, 70, 1);
    flip(GS_DISPFB1, 70, 0);
    flip(GS_DISPFB1, 140, 0);
    flip(GS_DISPFB2, 140, 1);
    flip(GS_DISPFB1, 210, 0);
    flip(GS_DISPFB1, 70, 0);
    flip(GS_DISPFB2, 70, 1);
    flip(GS_DISPFB1, 210, 0);
    flip(GS_DISPFB2, 210, 1);
    results[1] = 0x600D;
    return 0;
}
