/* The demo's VU0 part: a square that turns in the picture's lower left,
 * its corners moved by matrices of the VU0 maths library (answered on the
 * host), drawn as two gouraud triangles. */
#include "demo.h"

/* The VU0 library's calls, with the library's own signatures. */
typedef float sceVu0FVECTOR[4] __attribute__((aligned(16)));
typedef float sceVu0FMATRIX[4][4] __attribute__((aligned(16)));
void sceVu0UnitMatrix(sceVu0FMATRIX m);
void sceVu0RotMatrixZ(sceVu0FMATRIX out, sceVu0FMATRIX m, float angle);
void sceVu0TransMatrix(sceVu0FMATRIX out, sceVu0FMATRIX m, sceVu0FVECTOR move);
void sceVu0ApplyMatrix(sceVu0FVECTOR out, sceVu0FMATRIX m, sceVu0FVECTOR v);

static sceVu0FVECTOR corners[4] = {{-40, -40, 0, 1}, {40, -40, 0, 1}, {40, 40, 0, 1}, {-40, 40, 0, 1}};
static sceVu0FVECTOR centre = {90, 380, 0, 0};
static const uint32_t colours[4] = {0xFF4040FF, 0xFF40FFFF, 0xFFFF40FF, 0xFFFFFF40};

void vu0_frame(struct demo_frame *frame)
{
    sceVu0FMATRIX unit, turned, placed;
    sceVu0UnitMatrix(unit);
    sceVu0RotMatrixZ(turned, unit, 0.025f * (float)(frame->number % 100000u));
    sceVu0TransMatrix(placed, turned, centre);
    int xy16[8];
    for (int i = 0; i < 4; ++i) {
        sceVu0FVECTOR at;
        sceVu0ApplyMatrix(at, placed, corners[i]);
        xy16[2 * i] = (int)(16.0f * at[0]);
        xy16[2 * i + 1] = (int)(16.0f * at[1]);
    }
    const int first[6] = {xy16[0], xy16[1], xy16[2], xy16[3], xy16[4], xy16[5]};
    const int second[6] = {xy16[0], xy16[1], xy16[4], xy16[5], xy16[6], xy16[7]};
    const uint32_t first_colours[3] = {colours[0], colours[1], colours[2]};
    const uint32_t second_colours[3] = {colours[0], colours[2], colours[3]};
    draw_gouraud_triangle(frame->packet, first, first_colours);
    draw_gouraud_triangle(frame->packet, second, second_colours);
}
