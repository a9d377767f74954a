/* Small triangles whose pixels show the GS's sampling rules, drawn into a
 * 128 x 128 PSMCT32 frame at page 0 (PSMZ24 depth at page 200, depth test
 * ALWAYS, no depth writes), cleared to black first:
 *   - at (8, 8): the 4 x 4 half square (0, 0), (4, 0), (0, 4) in red 0xC0
 *     and the other half (4, 0), (4, 4), (0, 4) in green 0xC0, added to what
 *     is there (ALPHA Cs + Cd), so that a pixel both draw shows both;
 *   - at (24, 8): the same pair in the other winding;
 *   - at (8, 40): a 64 x 64 right triangle, UV from U 0 at its left to U 32
 *     (two texels) at its right, V 0, over a 4 x 1 texture at page 120 of
 *     red, green, blue and white (DECAL), drawn there first as four sprites.
 * results: 1 0x600D at the end. */
#include <ps2/kernel.h>

#include "gif.h"

enum {
    GS_UV = 0x03,
    GS_TEX0_1 = 0x06,
    GS_TEXFLUSH = 0x3F,
    GS_ALPHA_1 = 0x42,
};

#define PRIM_TME (1 << 4)
#define PRIM_ABE (1 << 6)
#define PRIM_FST (1 << 8)

volatile int results[64];

static uint64_t packet_buffer[2 * 128] __attribute__((aligned(16)));

static void frame(struct gif_packet *packet, uint32_t fbp, uint32_t fbw)
{
    gif_ad(packet, GS_FRAME_1, (uint64_t)fbp | ((uint64_t)fbw << 16));
}

static void triangle(struct gif_packet *packet, int prim, int x, int y, const int xy[6], uint32_t rgba)
{
    gif_ad(packet, GS_PRIM, prim);
    gif_ad(packet, GS_RGBAQ, gs_rgbaq(rgba));
    for (int i = 0; i < 3; ++i)
        gif_ad(packet, GS_XYZ2, gs_xyz2((x + xy[2 * i]) << 4, (y + xy[2 * i + 1]) << 4));
}

int main(void)
{
    static const int upper[6] = {0, 0, 4, 0, 0, 4}, lower[6] = {4, 0, 4, 4, 0, 4};
    static const int upperOther[6] = {0, 0, 0, 4, 4, 0}, lowerOther[6] = {4, 0, 0, 4, 4, 4};
    static const uint32_t texels[4] = {0x800000FF, 0x8000FF00, 0x80FF0000, 0x80FFFFFF};
    struct gif_packet packet;
    gif_begin(&packet, packet_buffer, 128);
    gif_ad(&packet, GS_ZBUF_1, 200ull | (1ull << 24) | (1ull << 32));
    gif_ad(&packet, GS_XYOFFSET_1, ((uint64_t)GS_OFFSET << 4) | ((uint64_t)(GS_OFFSET << 4) << 32));
    gif_ad(&packet, GS_SCISSOR_1, 127ull << 16 | 127ull << 48);
    gif_ad(&packet, GS_TEST_1, (1ull << 16) | (1ull << 17));
    gif_ad(&packet, GS_PRMODECONT, 1);

    /* The texture: four one-pixel sprites into page 120 (64 pixels wide). */
    frame(&packet, 120, 1);
    for (int i = 0; i < 4; ++i)
        draw_sprite(&packet, i << 4, 0, (i + 1) << 4, 1 << 4, texels[i]);
    gif_ad(&packet, GS_TEXFLUSH, 0);

    frame(&packet, 0, 2);
    draw_sprite(&packet, 0, 0, 128 << 4, 128 << 4, 0);

    gif_ad(&packet, GS_ALPHA_1, 0 | 2 << 2 | 2 << 4 | 1 << 6 | (0x80ull << 32));
    triangle(&packet, GS_PRIM_TRIANGLE | PRIM_ABE, 8, 8, upper, 0xFF0000C0);
    triangle(&packet, GS_PRIM_TRIANGLE | PRIM_ABE, 8, 8, lower, 0xFF00C000);
    triangle(&packet, GS_PRIM_TRIANGLE | PRIM_ABE, 24, 8, upperOther, 0xFF0000C0);
    triangle(&packet, GS_PRIM_TRIANGLE | PRIM_ABE, 24, 8, lowerOther, 0xFF00C000);

    /* TEX0: TBP0 120 pages, TBW 1, PSMCT32, 4 x 1 texels, TCC, DECAL. */
    gif_ad(&packet, GS_TEX0_1, (120ull * 32) | (1ull << 14) | (2ull << 26) | (1ull << 34) | (1ull << 35));
    gif_ad(&packet, GS_PRIM, GS_PRIM_TRIANGLE | PRIM_TME | PRIM_FST);
    gif_ad(&packet, GS_RGBAQ, gs_rgbaq(0x80808080));
    static const int ramp[6] = {0, 0, 64, 0, 0, 64};
    static const int rampU[3] = {0, 32, 0};
    for (int i = 0; i < 3; ++i) {
        gif_ad(&packet, GS_UV, (uint64_t)rampU[i]);
        gif_ad(&packet, GS_XYZ2, gs_xyz2((8 + ramp[2 * i]) << 4, (40 + ramp[2 * i + 1]) << 4));
    }
    gif_send(&packet);
    results[0] = packet.overflowed;
    results[1] = 0x600D;
    return 0;
}
