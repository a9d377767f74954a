/* A full-screen sprite through the GIF and DMA libraries, shared by the
 * graphics and window programs. */
#include "graphics_calls.h"

uint8_t chain_buffer[0x400] __attribute__((aligned(16)));

/* PACKED, NREG 1 (A+D), EOP; NLOOP is filled in when the tag is closed. */
static const uint64_t kAdTag[2] __attribute__((aligned(16))) = {0x1000000000008000ull, 0xE};

void draw_full_screen(uint32_t colour) {
  sceGifPacket packet;
  sceGifPkInit(&packet, chain_buffer);
  sceGifPkReset(&packet);
  sceGifPkCnt(&packet, 0, 0, 0);
  kit_gif_open_tag(&packet, kAdTag);
  sceGifPkAddGsAD(&packet, 0x47, 0x30000);  /* TEST_1: depth always */
  sceGifPkAddGsAD(&packet, 0x00, 6);        /* PRIM: sprite, context 1 */
  sceGifPkAddGsAD(&packet, 0x01, colour);   /* RGBAQ */
  const uint64_t x0 = (2048 - 320) << 4, y0 = (2048 - 224) << 4;
  sceGifPkAddGsAD(&packet, 0x05, x0 | y0 << 16);
  sceGifPkAddGsAD(&packet, 0x05, (x0 + (640 << 4)) | (y0 + (448 << 4)) << 16);
  sceGifPkCloseGifTag(&packet);
  sceGifPkEnd(&packet, 0, 0, 0);
  sceGifPkTerminate(&packet);
  sceDmaChan *gif = sceDmaGetChan(SCE_DMA_GIF);
  sceDmaSend(gif, chain_buffer);
  sceDmaSync(gif, 0, 0);
}
