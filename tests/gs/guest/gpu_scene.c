/* A still scene for comparing the GS renderers: the demo's gradient
 * background, overlapping gouraud triangles, plain sprites and sprites
 * blended over them, drawn the same way every frame. Says so once both frame
 * buffers hold it, then keeps drawing until the run ends. */
#include "demo.h"

#include <ps2/libs.h>

#define PACKET_QUADWORDS 128
#define GS_ALPHA_1 0x42
#define GS_PRIM_ABE (1 << 6)

static uint64_t packet_memory[2 * PACKET_QUADWORDS] __attribute__((aligned(64)));

static void blended_sprite(struct gif_packet *packet, int x0, int y0, int x1, int y1, uint32_t rgba)
{
    gif_ad(packet, GS_PRIM, GS_PRIM_SPRITE | GS_PRIM_ABE);
    gif_ad(packet, GS_RGBAQ, gs_rgbaq(rgba));
    gif_ad(packet, GS_XYZ2, gs_xyz2(x0, y0));
    gif_ad(packet, GS_XYZ2, gs_xyz2(x1, y1));
}

int main(void)
{
    display_start();
    vblank_start();
    struct gif_packet packet;
    for (unsigned number = 0;; ++number) {
        gif_begin(&packet, packet_memory, PACKET_QUADWORDS);
        display_begin_frame(&packet);
        /* (Cs - Cd) x As / 128 + Cd */
        gif_ad(&packet, GS_ALPHA_1, 0x44);
        const int fan[3][6] = {
            {40 << 4, 30 << 4, 300 << 4, 60 << 4, 120 << 4, 400 << 4},
            {(130 << 4) + 7, (25 << 4) + 3, (610 << 4) + 11, (200 << 4) + 9, (330 << 4) + 5, (430 << 4) + 14},
            {(500 << 4) + 1, (10 << 4) + 15, (630 << 4) + 2, (440 << 4) + 6, (380 << 4) + 13, (300 << 4) + 8},
        };
        const uint32_t colours[3][3] = {
            {0xFF0000FF, 0xFF00FF00, 0xFFFF0000},
            {0xFF20E0E0, 0xFFE020E0, 0xFFE0E020},
            {0xFF808080, 0xFF10F010, 0xFF401010},
        };
        for (int i = 0; i < 3; ++i)
            draw_gouraud_triangle(&packet, fan[i], colours[i]);
        draw_sprite(&packet, 20 << 4, 360 << 4, 180 << 4, 440 << 4, 0xFFFFFFFF);
        blended_sprite(&packet, 100 << 4, 100 << 4, 400 << 4, 300 << 4, 0x4020C0F0);
        blended_sprite(&packet, (250 << 4) + 8, (200 << 4) + 8, 560 << 4, 420 << 4, 0x70F04020);
        gif_send(&packet);
        vblank_wait();
        display_flip();
        if (number == 2)
            puts("imagen lista");
    }
}
