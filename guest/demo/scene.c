/* The demo's scene: gouraud triangles that turn, sprites that bounce off the
 * picture's edges, and a frame counter of seven-segment digits drawn with
 * sprites. */
#include "demo.h"

#include <math.h>

/* --- turning triangles ---------------------------------------------------- */

struct spinner {
    int centre_x, centre_y; /* pixels */
    float radius;           /* pixels */
    float speed;            /* radians per frame */
    uint32_t colours[3];
};

/* Colours hold red in the lowest byte, so 0xFF2020F0 is mostly red. A negative speed turns the
   triangle anticlockwise, since y grows downwards. */
static const struct spinner spinners[] = {
    {170, 250, 95.0f, 0.021f, {0xFF2020F0, 0xFF20F020, 0xFFF02020}},
    {330, 210, 120.0f, -0.015f, {0xFF00C0FF, 0xFFFF40C0, 0xFF40FFFF}},
    {490, 260, 85.0f, 0.034f, {0xFFFFFFFF, 0xFF0080FF, 0xFF800040}},
};

/* Works the angle out from the frame number alone and keeps no state between calls, so a given
   number gives the same picture each time. */
static void draw_spinners(struct gif_packet *packet, unsigned number)
{
    const float third = 2.0943951f; /* 2 pi / 3 */
    for (unsigned s = 0; s < sizeof spinners / sizeof spinners[0]; ++s) {
        const struct spinner *spinner = &spinners[s];
        /* The modulus keeps the number below 2^24, where a float still holds each integer exactly. */
        const float angle = spinner->speed * (float)(number % 100000u);
        int xy16[6];
        for (int corner = 0; corner < 3; ++corner) {
            const float a = angle + third * (float)corner;
            /* Corners are in sixteenths of a pixel. For the first spinner at frame 0, corner 0 has
               x = 170 * 16 + 16 * 95 = 4240, which is pixel 265. */
            xy16[2 * corner] = (spinner->centre_x << 4) + (int)(16.0f * spinner->radius * cos(a));
            xy16[2 * corner + 1] = (spinner->centre_y << 4) + (int)(16.0f * spinner->radius * sin(a));
        }
        draw_gouraud_triangle(packet, xy16, spinner->colours);
    }
}

/* --- bouncing sprites ------------------------------------------------------ */

#define BOX_SIZE 28
/* Sizes both the boxes and their colour table; raising it without adding colours leaves the extra
   boxes with colour 0. */
#define BOX_COUNT 8

struct box {
    int x16, y16;   /* top-left corner, sixteenths of a pixel */
    int dx16, dy16; /* step per frame */
    uint32_t colour;
};

static struct box boxes[BOX_COUNT];

static const uint32_t box_colours[BOX_COUNT] = {
    0xFF3050FF, 0xFF30D0FF, 0xFF40FF60, 0xFFFFE040,
    0xFFFF6030, 0xFFD040FF, 0xFFF0F0F0, 0xFF2090FF,
};

static void move_box(struct box *box)
{
    const int max_x = (DEMO_WIDTH - BOX_SIZE) << 4, max_y = (DEMO_HEIGHT - BOX_SIZE) << 4;
    box->x16 += box->dx16;
    box->y16 += box->dy16;
    /* An overshoot is folded back inside by the distance it went past the edge: x16 = 10 with a
       step of -24 reaches -14, then becomes 14 with a step of +24. Landing exactly on an edge does
       not turn the box yet. One fold is enough only while a step stays smaller than the range. */
    if (box->x16 < 0 || box->x16 > max_x) {
        box->dx16 = -box->dx16;
        box->x16 = box->x16 < 0 ? -box->x16 : 2 * max_x - box->x16;
    }
    if (box->y16 < 0 || box->y16 > max_y) {
        box->dy16 = -box->dy16;
        box->y16 = box->y16 < 0 ? -box->y16 : 2 * max_y - box->y16;
    }
}

/* --- the frame counter ------------------------------------------------------ */

/* Segments a to g as bits 0 to 6:
 *      a
 *    f   b
 *      g
 *    e   c
 *      d      */
static const unsigned char digit_segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

#define DIGIT_W 16
#define DIGIT_H 28
#define SEGMENT 4
#define DIGIT_STEP 22
#define COUNTER_DIGITS 6
#define COUNTER_X 24
#define COUNTER_Y 20

/* Takes x and y in whole pixels and shifts them to sixteenths only when drawing. */
static void draw_digit(struct gif_packet *packet, int x, int y, unsigned digit, uint32_t colour)
{
    /* Each segment's rectangle inside the digit cell: x0, y0, x1, y1. */
    static const signed char rects[7][4] = {
        {0, 0, DIGIT_W, SEGMENT},                                                   /* a */
        {DIGIT_W - SEGMENT, 0, DIGIT_W, DIGIT_H / 2},                              /* b */
        {DIGIT_W - SEGMENT, DIGIT_H / 2, DIGIT_W, DIGIT_H},                        /* c */
        {0, DIGIT_H - SEGMENT, DIGIT_W, DIGIT_H},                                  /* d */
        {0, DIGIT_H / 2, SEGMENT, DIGIT_H},                                        /* e */
        {0, 0, SEGMENT, DIGIT_H / 2},                                              /* f */
        {0, DIGIT_H / 2 - SEGMENT / 2, DIGIT_W, DIGIT_H / 2 + SEGMENT / 2},        /* g */
    };
    /* For example, digit 2 gives 0x5B, bits 0, 1, 3, 4 and 6, which lights a, b, d, e and g. */
    const unsigned segments = digit_segments[digit % 10];
    for (int s = 0; s < 7; ++s)
        if (segments & (1u << s))
            draw_sprite(packet, (x + rects[s][0]) << 4, (y + rects[s][1]) << 4,
                        (x + rects[s][2]) << 4, (y + rects[s][3]) << 4, colour);
}

static void draw_counter(struct gif_packet *packet, unsigned number)
{
    const int pad = 8;
    /* The backdrop goes in before the digits so that it does not cover them. The last digit has no
       gap after it, hence one step less plus one digit width: x runs from 16 to 158. */
    draw_sprite(packet, (COUNTER_X - pad) << 4, (COUNTER_Y - pad) << 4,
                (COUNTER_X + COUNTER_DIGITS * DIGIT_STEP - DIGIT_STEP + DIGIT_W + pad) << 4,
                (COUNTER_Y + DIGIT_H + pad) << 4, 0xFF101010);
    unsigned value = number;
    /* Fills from the right, lowest digit first, with leading zeros: 42 shows as 000042. Digits
       beyond the sixth are dropped, so 1234567 shows as 234567. */
    for (int i = COUNTER_DIGITS - 1; i >= 0; --i) {
        draw_digit(packet, COUNTER_X + i * DIGIT_STEP, COUNTER_Y, value % 10, 0xFF40E0FF);
        value /= 10;
    }
}

/* --- the part ---------------------------------------------------------------- */

void scene_start(void)
{
    for (int i = 0; i < BOX_COUNT; ++i) {
        boxes[i].x16 = (40 + 70 * i) << 4;
        boxes[i].y16 = (90 + 37 * i) << 4;
        boxes[i].dx16 = 24 + 9 * i;
        /* Runs from 40 down to -37 without hitting 0, so the first four boxes start downwards and
           the last four upwards. */
        boxes[i].dy16 = 40 - 11 * i;
        boxes[i].colour = box_colours[i];
    }
}

/* The boxes advance one step per call, while the triangles and the counter follow frame->number.
   The counter is added last so that it lies over the rest. */
void scene_frame(struct demo_frame *frame)
{
    draw_spinners(frame->packet, frame->number);
    for (int i = 0; i < BOX_COUNT; ++i) {
        move_box(&boxes[i]);
        draw_sprite(frame->packet, boxes[i].x16, boxes[i].y16, boxes[i].x16 + (BOX_SIZE << 4),
                    boxes[i].y16 + (BOX_SIZE << 4), boxes[i].colour);
    }
    draw_counter(frame->packet, frame->number);
}
