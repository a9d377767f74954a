/* The known picture guest test programs draw and host tests check: four
 * quadrants, red top left, green top right, blue bottom left, white bottom
 * right, with the demo's packet code (include after "demo.h"). */
#pragma once

#include <ps2/libs.h>

static inline void known_picture_quadrant(struct gif_packet *packet, int x, int y, uint32_t colour)
{
    draw_sprite(packet, x << 4, y << 4, (x + DEMO_WIDTH / 2) << 4, (y + DEMO_HEIGHT / 2) << 4, colour);
}

static inline void draw_known_picture(struct gif_packet *packet)
{
    known_picture_quadrant(packet, 0, 0, 0xFF0000FF);
    known_picture_quadrant(packet, DEMO_WIDTH / 2, 0, 0xFF00FF00);
    known_picture_quadrant(packet, 0, DEMO_HEIGHT / 2, 0xFFFF0000);
    known_picture_quadrant(packet, DEMO_WIDTH / 2, DEMO_HEIGHT / 2, 0xFFFFFFFF);
}

/* One frame of it, built in `memory` (`quadwords` long), sent and shown at
 * the next vblank. After the third (`frame` 2) both frame buffers hold it,
 * and the program says so once: "imagen lista". */
static inline void show_known_picture_frame(struct gif_packet *packet, uint64_t *memory, unsigned quadwords,
                                            unsigned frame)
{
    gif_begin(packet, memory, quadwords);
    display_begin_frame(packet);
    draw_known_picture(packet);
    gif_send(packet);
    vblank_wait();
    display_flip();
    if (frame == 2)
        puts("imagen lista");
}
