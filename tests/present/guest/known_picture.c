/* Draws a known picture through DMA, the GIF and the GS, one frame per
 * vblank, with the demo's own display and packet code: four quadrants, red
 * top left, green top right, blue bottom left, white bottom right. Says so
 * once both frame buffers hold it, then keeps drawing until the run ends. */
#include "demo.h"

#include <ps2/libs.h>

#define PACKET_QUADWORDS 64
static uint64_t packet_memory[2 * PACKET_QUADWORDS] __attribute__((aligned(64)));

static void quadrant(struct gif_packet *packet, int x, int y, uint32_t colour)
{
    draw_sprite(packet, x << 4, y << 4, (x + DEMO_WIDTH / 2) << 4, (y + DEMO_HEIGHT / 2) << 4, colour);
}

int main(void)
{
    display_start();
    vblank_start();
    struct gif_packet packet;
    for (unsigned number = 0;; ++number) {
        gif_begin(&packet, packet_memory, PACKET_QUADWORDS);
        display_begin_frame(&packet);
        quadrant(&packet, 0, 0, 0xFF0000FF);
        quadrant(&packet, DEMO_WIDTH / 2, 0, 0xFF00FF00);
        quadrant(&packet, 0, DEMO_HEIGHT / 2, 0xFFFF0000);
        quadrant(&packet, DEMO_WIDTH / 2, DEMO_HEIGHT / 2, 0xFFFFFFFF);
        gif_send(&packet);
        vblank_wait();
        display_flip();
        if (number == 2)
            puts("imagen lista");
    }
}
