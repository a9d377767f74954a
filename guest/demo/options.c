/* The demo's hint for its options: a line at the top right of the picture
 * that says how the options window over it opens, with the keyboard (F2) or
 * with a game controller alone (SELECT and START together; the demo never
 * receives that chord). Drawn with a small font of its own: each character
 * is 3 x 5 cells, each cell 2 x 2 pixels, and every run of lit cells in a
 * row is one sprite. */
#include "demo.h"

#define CELL 2
#define CHAR_STEP (4 * CELL)
#define HINT_Y 18
#define HINT_RIGHT (DEMO_WIDTH - 16)
#define HINT_COLOUR 0xFFF0F0F0
#define BACKING_COLOUR 0xFF101010

static const char hint[] = "F2 O SELECT+START: OPCIONES";

/* The rows of a character, top first; bit 2 is the left cell. */
static const unsigned char *glyph(char c)
{
    static const struct {
        char c;
        unsigned char rows[5];
    } glyphs[] = {
        {'F', {7, 4, 6, 4, 4}}, {'2', {6, 1, 2, 4, 7}}, {'O', {7, 5, 5, 5, 7}}, {'S', {3, 4, 2, 1, 6}},
        {'E', {7, 4, 6, 4, 7}}, {'L', {4, 4, 4, 4, 7}}, {'C', {3, 4, 4, 4, 3}}, {'T', {7, 2, 2, 2, 2}},
        {'+', {0, 2, 7, 2, 0}}, {'A', {2, 5, 7, 5, 5}}, {'R', {6, 5, 6, 5, 5}}, {':', {0, 2, 0, 2, 0}},
        {'P', {6, 5, 6, 4, 4}}, {'I', {7, 2, 2, 2, 7}}, {'N', {6, 5, 5, 5, 5}},
    };
    for (unsigned i = 0; i < sizeof glyphs / sizeof glyphs[0]; ++i)
        if (glyphs[i].c == c)
            return glyphs[i].rows;
    return 0; /* a blank */
}

/* The sprites of a text: PRIM and the colour once, then two corners per
 * sprite (the GS draws a sprite on every second vertex). */
static void draw_text(struct gif_packet *packet, int x, int y, const char *text, uint32_t colour)
{
    gif_ad(packet, GS_PRIM, GS_PRIM_SPRITE);
    gif_ad(packet, GS_RGBAQ, gs_rgbaq(colour));
    for (; *text; ++text, x += CHAR_STEP) {
        const unsigned char *rows = glyph(*text);
        if (!rows)
            continue;
        for (int row = 0; row < 5; ++row)
            for (int cell = 0; cell < 3;) {
                if (!(rows[row] & (4 >> cell))) {
                    ++cell;
                    continue;
                }
                int end = cell;
                while (end < 3 && (rows[row] & (4 >> end)))
                    ++end;
                const int x0 = x + cell * CELL, y0 = y + row * CELL;
                gif_ad(packet, GS_XYZ2, gs_xyz2(x0 << 4, y0 << 4));
                gif_ad(packet, GS_XYZ2, gs_xyz2((x + end * CELL) << 4, (y0 + CELL) << 4));
                cell = end;
            }
    }
}

void options_frame(struct demo_frame *frame)
{
    const int width = (int)(sizeof hint - 1) * CHAR_STEP - CELL;
    const int x = HINT_RIGHT - width, pad = 6;
    draw_sprite(frame->packet, (x - pad) << 4, (HINT_Y - pad) << 4, (HINT_RIGHT + pad) << 4,
                (HINT_Y + 5 * CELL + pad) << 4, BACKING_COLOUR);
    draw_text(frame->packet, x, HINT_Y, hint, HINT_COLOUR);
}
