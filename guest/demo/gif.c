/* Building GIF packets and sending them on DMA channel 2 (GIF), normal mode. */
#include "gif.h"

#include <ps2/kernel.h>

#define REG32(address) (*(volatile uint32_t *)(address))
#define D2_CHCR 0x1000A000u
#define D2_MADR 0x1000A010u
#define D2_QWC 0x1000A020u
#define CHCR_FROM_MEMORY 0x001u
#define CHCR_START 0x100u
#define GS_CSR 0x12001000u
#define CSR_FINISH 0x2u

#define GIFTAG_EOP (1ull << 15)
#define GIFTAG_NREG_1 (1ull << 60)
#define GIF_REG_AD 0xEull

void gif_begin(struct gif_packet *packet, uint64_t *buffer, int quadwords)
{
    packet->base = buffer;
    packet->cursor = buffer + 2;
    /* With 2048 quadwords, one is the GIFtag and one is held back, so gif_ad has room for 2046
       writes. */
    packet->end = buffer + 2 * (quadwords - 1); /* the last one is FINISH's */
    packet->overflowed = 0;
}

void gif_ad(struct gif_packet *packet, int reg, uint64_t value)
{
    /* A write that doesn't fit is dropped whole and the flag stays set until the next gif_begin. */
    if (packet->cursor + 2 > packet->end) {
        packet->overflowed = 1;
        return;
    }
    packet->cursor[0] = value;
    packet->cursor[1] = (uint64_t)reg;
    packet->cursor += 2;
}

uint32_t gif_close(struct gif_packet *packet)
{
    /* Releasing the reserved quadword lets FINISH fit even after an overflow; without it
       gif_wait_finish would spin forever. Close a packet once per gif_begin, since a second call
       would push the end past the buffer. */
    packet->end += 2;
    gif_ad(packet, GS_FINISH, 0);
    /* The count leaves out the tag but includes FINISH: one draw_sprite gives 4 + 1 = 5 entries, 6
       quadwords sent. */
    const uint32_t entries = (uint32_t)(packet->cursor - packet->base) / 2 - 1;
    if (entries == 0)
        return 0;
    packet->base[0] = entries | GIFTAG_EOP | GIFTAG_NREG_1;
    packet->base[1] = GIF_REG_AD;
    FlushCache(0); /* the DMA reads memory, not the data cache */
    return entries + 1;
}

void gif_wait_finish(void)
{
    /* The GS raises FINISH once every primitive before it is drawn. */
    while (!(REG32(GS_CSR) & CSR_FINISH)) {
    }
    /* Left set, the event would end the next frame's wait before its drawing is done. */
    REG32(GS_CSR) = CSR_FINISH; /* writing 1 clears the event */
}

void gif_send(struct gif_packet *packet)
{
    const uint32_t quadwords = gif_close(packet);
    if (quadwords == 0)
        return;
    REG32(D2_MADR) = (uint32_t)packet->base & 0x0FFFFFFFu;
    REG32(D2_QWC) = quadwords;
    /* Written last, because this starts the transfer with the address and count set above. */
    REG32(D2_CHCR) = CHCR_FROM_MEMORY | CHCR_START;
    while (REG32(D2_CHCR) & CHCR_START) {
    }
    gif_wait_finish();
}

uint64_t gs_rgbaq(uint32_t rgba)
{
    return (uint64_t)rgba | (0x3F800000ull << 32); /* Q = 1.0 */
}

uint64_t gs_xyz2(int x16, int y16)
{
    /* Pixel 0 becomes 0x8000 and pixel 640 becomes 43008; positions from -2048 up to just under
       2048 pixels fit the 16 bits. */
    const uint64_t x = (uint64_t)(uint32_t)(x16 + (GS_OFFSET << 4)) & 0xFFFF;
    const uint64_t y = (uint64_t)(uint32_t)(y16 + (GS_OFFSET << 4)) & 0xFFFF;
    return x | (y << 16);
}

void draw_sprite(struct gif_packet *packet, int x0, int y0, int x1, int y1, uint32_t rgba)
{
    gif_ad(packet, GS_PRIM, GS_PRIM_SPRITE);
    gif_ad(packet, GS_RGBAQ, gs_rgbaq(rgba));
    gif_ad(packet, GS_XYZ2, gs_xyz2(x0, y0));
    gif_ad(packet, GS_XYZ2, gs_xyz2(x1, y1));
}

void draw_gouraud_triangle(struct gif_packet *packet, const int xy16[6], const uint32_t rgba[3])
{
    gif_ad(packet, GS_PRIM, GS_PRIM_TRIANGLE | GS_PRIM_GOURAUD);
    for (int i = 0; i < 3; ++i) {
        /* The colour goes first, because the XYZ2 write takes the current RGBAQ for its vertex. */
        gif_ad(packet, GS_RGBAQ, gs_rgbaq(rgba[i]));
        gif_ad(packet, GS_XYZ2, gs_xyz2(xy16[2 * i], xy16[2 * i + 1]));
    }
}
