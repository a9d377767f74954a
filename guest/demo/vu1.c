/* The frame's VU1 part: a square turning in the picture's top-left corner,
 * transformed on VU1 by the kit's micro-program and drawn by its XGKICK.
 * Each frame the part builds a VIF1 stream that vif_send splices into the
 * frame's DMA chain before the DIRECT of the GIF packet:
 *   MPG of the micro-program (sent every frame; VIF1 compares it with what
 *   VU1 already holds and leaves it alone when it is the same);
 *   UNPACK V4-32 of the matrix (rotation and scale, then the move to the
 *   square's centre), of the vertex count, of the six vertices (position and
 *   colour) and of the GIF tag of the output packet.
 * The chain's end tag then carries MSCAL, so VU1 draws after the frame's
 * packet has cleared the picture. */
#include "demo.h"

#include <kit/vu1_transform.h>

#include <math.h>

#define VIF(cmd, num, imm) (((uint32_t)(cmd) << 24) | ((uint32_t)(num) << 16) | (uint32_t)(imm))
#define VIF_NOP VIF(0x00, 0, 0)
#define VIF_STCYCL(cl, wl) VIF(0x01, 0, (cl) | (wl) << 8)
#define VIF_MPG(pairs, address) VIF(0x4A, (pairs) & 0xFF, address)
#define VIF_UNPACK_V4_32(num, address) VIF(0x6C, (num) & 0xFF, address)

#define SQUARE_X 96
#define SQUARE_Y 104
#define SQUARE_SIZE 34.0f
#define VERTICES 6

#define STREAM_WORDS 160
static uint32_t streams[2][STREAM_WORDS] __attribute__((aligned(16)));
static uint32_t *stream;
static int stream_words;
static int ready;

static void put(uint32_t word) { stream[stream_words++] = word; }
static void put_float(float value)
{
    union {
        float f;
        uint32_t u;
    } bits = {value};
    put(bits.u);
}

void vu1_start(void) { ready = 0; }

void vu1_frame(struct demo_frame *frame)
{
    const float angle = 0.027f * (float)(frame->number % 100000u);
    const float c = SQUARE_SIZE * cos(angle), s = SQUARE_SIZE * sin(angle);
    static const float corners[VERTICES][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    static const uint32_t colours[VERTICES] = {0x20F0F0, 0xF02080, 0x2080F0, 0x20F0F0, 0x2080F0, 0xF0F020};

    stream = streams[frame->number & 1];
    stream_words = 0;
    put(VIF_NOP);
    put(VIF_MPG(sizeof vu1_transform_program / 8, 0));
    for (unsigned n = 0; n < sizeof vu1_transform_program / 4; ++n)
        put(vu1_transform_program[n]);
    put(VIF_STCYCL(1, 1));
    put(VIF_UNPACK_V4_32(4, VU1_TRANSFORM_MATRIX)); /* rows: x, y, z, then the move (GS coordinates) */
    put_float(c), put_float(s), put_float(0), put_float(0);
    put_float(-s), put_float(c), put_float(0), put_float(0);
    put_float(0), put_float(0), put_float(1), put_float(0);
    put_float(SQUARE_X + GS_OFFSET), put_float(SQUARE_Y + GS_OFFSET), put_float(0), put_float(0);
    put(VIF_UNPACK_V4_32(1, VU1_TRANSFORM_COUNT));
    put(VERTICES), put(0), put(0), put(0);
    put(VIF_UNPACK_V4_32(2 * VERTICES, VU1_TRANSFORM_INPUT));
    for (int v = 0; v < VERTICES; ++v) {
        put_float(corners[v][0]), put_float(corners[v][1]), put_float(0), put_float(1);
        put(colours[v] & 0xFF), put(colours[v] >> 8 & 0xFF), put(colours[v] >> 16 & 0xFF), put(0x80);
    }
    /* PACKED, RGBAQ then XYZ2 per vertex, with PRIM: gouraud triangles. */
    put(VIF_UNPACK_V4_32(1, VU1_TRANSFORM_OUTPUT));
    put(VERTICES | 1u << 15);                   /* NLOOP, EOP */
    put(1u << 14 | 0xBu << 15 | 2u << 28);      /* PRE, PRIM = 0xB, NREG 2 */
    put(0x51), put(0);                          /* REGS: RGBAQ, XYZ2 */
    while (stream_words % 4)
        put(VIF_NOP);
    ready = 1;
}

uint32_t vu1_stream(uint32_t *address)
{
    if (!ready)
        return 0;
    ready = 0;
    *address = (uint32_t)stream & 0x0FFFFFFFu;
    return (uint32_t)stream_words / 4;
}
