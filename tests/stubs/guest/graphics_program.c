/* A kit program drawing with the host-answered graphics libraries: a double
 * buffer set up and swapped by the GS library, full-screen sprites sent as
 * GIF chains built by the packet library, a VIF1 chain with a DIRECT block,
 * an image loaded and stored back through GS memory, VU0 matrices, a font's
 * text packet, and the two call forms of atan and sceVu0ScaleVector.
 * Results go to the arrays below, which the test reads after the run. */
#include "graphics_calls.h"

volatile int32_t results[32];
uint8_t dbuff[560] __attribute__((aligned(16)));
uint8_t vif1_buffer[0x200] __attribute__((aligned(16)));
float camera[4][4], inverse[4][4], rotation[4][4], view_screen[4][4];
float scaled[4][4];
float atans[3];
uint8_t font_packet[0x200] __attribute__((aligned(16)));
uint8_t image_record[16] __attribute__((aligned(16)));

/* One block in a fixed order: `lead` starts below 0x17'6148, where the font
 * library keeps its slot table, and is long enough to hold it (the test
 * checks that), so nothing else of the program lies there. */
struct Memory {
  uint8_t lead[0x80000];
  uint8_t image_source[640 * 448 * 4];
  uint8_t image_back[640 * 448 * 4];
} memory __attribute__((aligned(64)));

/* A font file: 64 x 16 PSMT4 texels, glyph records for 'A' and 'B', a pair
 * table with -3 between them. */
struct FontFile {
  uint32_t header[4];
  uint8_t texels[64 * 16 / 2];
  int16_t glyphs[256][16];
  uint32_t pairTableWord[4];
  int8_t pairs[224][224];
} font __attribute__((aligned(16)));

static void build_font(void) {
  font.header[0] = 64;
  font.header[1] = 16;
  font.header[2] = 10; /* baseline offset; bit 30 clear: a pair table follows */
  font.header[3] = sizeof font.texels;
  for (unsigned i = 0; i < sizeof font.texels; ++i) font.texels[i] = (uint8_t)(i * 7);
  static const int16_t a[13] = {0, 0, 16, 20, 0, -160, 256, 160, 0, 0, 0, 0, 272};
  static const int16_t b[13] = {16, 0, 32, 20, 16, -160, 240, 160, 0, 0, 0, 0, 256};
  for (int i = 0; i < 13; ++i) {
    font.glyphs['A'][i] = a[i];
    font.glyphs['B'][i] = b[i];
  }
  font.pairs['A' - 32]['B' - 32] = -3;
}

static uint32_t dispfb1(void) { return *(volatile uint32_t *)0x12000070; }

static void vif1_direct_sprite(void) {
  static const uint64_t tag[2] __attribute__((aligned(16))) = {0x1000000000008000ull, 0xE};
  sceVif1Packet packet;
  sceVif1PkInit(&packet, vif1_buffer);
  sceVif1PkCnt(&packet, 0);
  sceVif1PkOpenDirectCode(&packet, 0);
  kit_vif1_open_tag(&packet, tag);
  sceVif1PkAddGsAD(&packet, 0x00, 6);
  sceVif1PkAddGsAD(&packet, 0x01, 0x80FF0000); /* blue */
  const uint64_t x0 = (2048 - 320) << 4, y0 = (2048 - 224) << 4;
  sceVif1PkAddGsAD(&packet, 0x05, (x0 + (16 << 4)) | (y0 + (8 << 4)) << 16);
  sceVif1PkAddGsAD(&packet, 0x05, (x0 + (48 << 4)) | (y0 + (24 << 4)) << 16);
  sceVif1PkCloseGifTag(&packet);
  sceVif1PkCloseDirectCode(&packet);
  sceVif1PkEnd(&packet, 0);
  sceVif1PkTerminate(&packet);
  *(volatile uint32_t *)0x10009000 = 0x40; /* VIF1 CHCR: TTE, so the tag's VIF codes are sent */
  sceDmaChan *vif1 = sceDmaGetChan(SCE_DMA_VIF1);
  sceDmaSend(vif1, vif1_buffer);
  sceDmaSync(vif1, 0, 0);
}

static void image_round_trip(void) {
  for (unsigned i = 0; i < sizeof memory.image_source / 4; ++i)
    ((uint32_t *)memory.image_source)[i] = i * 2654435761u;
  /* 640 x 448 PSMCT32 at base 0x460 (block 0x2300, page 280): over the Z buffer */
  sceGsSetDefLoadImage(image_record, 0x460, 10, 0, 0, 0, 640, 448);
  results[10] = sceGsExecLoadImage(image_record, memory.image_source);
  sceGsSetDefStoreImage(image_record, 0x460, 10, 0, 0, 0, 640, 448);
  results[11] = sceGsExecStoreImage(image_record, memory.image_back);
  results[12] = memcmp(memory.image_source, memory.image_back, sizeof memory.image_back);
}

static void matrices(void) {
  static const float position[4] = {3, -2, 7, 1}, zDirection[4] = {1, 2, -2, 0}, yDirection[4] = {0, 1, 0.3f, 0};
  static const float angles[4] = {2.3f, -1.1f, 0.7f, 0};
  sceVu0CameraMatrix(camera, position, zDirection, yDirection);
  sceVu0InversMatrix(inverse, camera);
  float unit[4][4];
  sceVu0UnitMatrix(unit);
  sceVu0RotMatrix(rotation, unit, angles);
  sceVu0ViewScreenMatrix(view_screen, 512, 1.2f, 0.8f, 2048, 2048, 1, 65535, 10, 5000);
}

static void call_forms(void) {
  static const float v[4] = {1, -2, 3.5f, 0.25f};
  atans[0] = atan(1.0f);
  atans[1] = kit_atan_float_zero();
  atans[2] = kit_atan_integer_form(1.0f);
  sceVu0ScaleVector(scaled[0], v, 3.0f);
  kit_scale_float_zero(scaled[1], v);
  kit_scale_integer_form(scaled[2], v, 2.0f);
}

int main(void) {
  results[0] = sceGsResetGraph(0, 1, 2, 1); /* interlaced NTSC, frame mode */
  kit_set_def_dbuff(dbuff, 0, 640, 448, 1, 0);

  /* Frame 0: half 0 draws the first buffer red while env 0 shows the second. */
  results[1] = sceGsSwapDBuff(dbuff, 0);
  results[2] = dispfb1();
  draw_full_screen(0x800000FF);
  /* Frame 1: env 1 shows the red buffer; half 1 draws the second green. */
  results[3] = sceGsSwapDBuff(dbuff, 1);
  results[4] = dispfb1();
  draw_full_screen(0x8000FF00);
  /* A blue square by VIF1 DIRECT into the second buffer. */
  vif1_direct_sprite();

  image_round_trip();
  matrices();
  call_forms();

  build_font();
  results[13] = vornFontInit(0x3800, 640, 448, 0);
  results[14] = vornFontLoadFont(&font, 0, 96, 0x3000);
  results[15] = kit_font_generate(font_packet, 100, 50, 200, 40, 0x80402010, 'L', 0, "AB");
  results[16] = (int32_t)(uintptr_t)memory.lead;

  results[31] = 0x600D;
  return 0;
}
