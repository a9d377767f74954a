/* Draws a known picture through DMA, the GIF and the GS, one frame per
 * vblank, with the demo's own display and packet code: four quadrants, red
 * top left, green top right, blue bottom left, white bottom right. Says so
 * once both frame buffers hold it, then keeps drawing until the run ends. */
#include "demo.h"
#include "../../support/guest/known_picture.h"

#include <ps2/libs.h>

#define PACKET_QUADWORDS 64
static uint64_t packet_memory[2 * PACKET_QUADWORDS] __attribute__((aligned(64)));

int main(void)
{
    display_start();
    vblank_start();
    struct gif_packet packet;
    for (unsigned number = 0;; ++number)
        show_known_picture_frame(&packet, packet_memory, PACKET_QUADWORDS, number);
}
