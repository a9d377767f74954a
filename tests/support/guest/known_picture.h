/* The known picture guest test programs draw and host tests check: four
 * quadrants, red top left, green top right, blue bottom left, white bottom
 * right, with the demo's packet code (include after "demo.h"). */
#pragma once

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
