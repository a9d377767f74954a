/* GIF packets for the demo: one PACKED GIFtag whose entries are all A+D
 * register writes, sent to the GS by DMA on the GIF channel. */
#ifndef DEMO_GIF_H
#define DEMO_GIF_H

#include <stdint.h>

/* GS registers written through A+D. */
enum {
    GS_PRIM = 0x00,
    GS_RGBAQ = 0x01,
    GS_XYZ2 = 0x05,
    GS_XYOFFSET_1 = 0x18,
    GS_PRMODECONT = 0x1A,
    GS_SCISSOR_1 = 0x40,
    GS_TEST_1 = 0x47,
    GS_FRAME_1 = 0x4C,
    GS_ZBUF_1 = 0x4E,
    GS_FINISH = 0x61,
};

/* PRIM: the primitive type and its shading. */
enum {
    GS_PRIM_TRIANGLE = 3,
    GS_PRIM_SPRITE = 6,
    GS_PRIM_GOURAUD = 1 << 3,
};

/* The drawing area's origin: primitive coordinates are offset by it. */
#define GS_OFFSET 2048

struct gif_packet {
    uint64_t *base;    /* 16-byte aligned; base[0..1] is the GIFtag */
    uint64_t *cursor;  /* the next A+D entry */
    uint64_t *end;
    int overflowed;    /* entries past the end were dropped */
};

void gif_begin(struct gif_packet *packet, uint64_t *buffer, int quadwords);
/* One register write. */
void gif_ad(struct gif_packet *packet, int reg, uint64_t value);
/* Closes the GIFtag and sends the packet by DMA; returns when the GS has
 * drawn all of it (its FINISH event), so that the buffer can be shown. */
void gif_send(struct gif_packet *packet);
/* The two halves of gif_send for other roads to the GS: closes the GIFtag
 * behind a FINISH write and flushes the data cache, answering the packet's
 * quadwords (0: nothing to send); then waits for the GS's FINISH event. */
uint32_t gif_close(struct gif_packet *packet);
void gif_wait_finish(void);

/* Drawing helpers. Coordinates are in sixteenths of a pixel, colours are
 * 0xAABBGGRR. */
uint64_t gs_rgbaq(uint32_t rgba);
uint64_t gs_xyz2(int x16, int y16);
void draw_sprite(struct gif_packet *packet, int x0, int y0, int x1, int y1, uint32_t rgba);
void draw_gouraud_triangle(struct gif_packet *packet, const int xy16[6], const uint32_t rgba[3]);

#endif
