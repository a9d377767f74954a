/* The graphics libraries' calls the stubs programs make, with the PS2
 * libraries' own signatures, and the helpers of graphics_calls.S for calls
 * that C cannot make with the library's register layout. */
#ifndef STUBS_GRAPHICS_CALLS_H
#define STUBS_GRAPHICS_CALLS_H

#include <ps2/libs.h>
#include <stdint.h>

typedef struct {
  uint32_t current, base, dmaTag, gifTag;
} sceGifPacket;
typedef struct {
  uint32_t current, base, dmaTag, vifCode, reserved, gifTag;
} sceVif1Packet;

void sceGifPkInit(sceGifPacket *packet, void *buffer);
void sceGifPkReset(sceGifPacket *packet);
void sceGifPkCnt(sceGifPacket *packet, uint32_t opt1, uint32_t opt2, uint32_t flag);
void sceGifPkEnd(sceGifPacket *packet, uint32_t opt1, uint32_t opt2, uint32_t flag);
void sceGifPkAddGsAD(sceGifPacket *packet, uint32_t reg, uint64_t data);
void sceGifPkCloseGifTag(sceGifPacket *packet);
void *sceGifPkTerminate(sceGifPacket *packet);

void sceVif1PkInit(sceVif1Packet *packet, void *buffer);
void sceVif1PkCnt(sceVif1Packet *packet, uint32_t flag);
void sceVif1PkEnd(sceVif1Packet *packet, uint32_t flag);
void sceVif1PkOpenDirectCode(sceVif1Packet *packet, int interrupt);
void sceVif1PkCloseDirectCode(sceVif1Packet *packet);
void sceVif1PkAddGsAD(sceVif1Packet *packet, uint32_t reg, uint64_t data);
void sceVif1PkCloseGifTag(sceVif1Packet *packet);
void *sceVif1PkTerminate(sceVif1Packet *packet);

int sceGsSwapDBuff(void *dbuff, int field);

void sceVu0CameraMatrix(float m[4][4], const float position[4], const float zDirection[4], const float yDirection[4]);
void sceVu0InversMatrix(float out[4][4], float m[4][4]);
void sceVu0RotMatrix(float out[4][4], float m[4][4], const float angles[4]);
void sceVu0UnitMatrix(float m[4][4]);
void sceVu0ViewScreenMatrix(float m[4][4], float scrz, float ax, float ay, float cx, float cy, float zmin, float zmax,
                            float nearz, float farz);
void sceVu0ScaleVector(float out[4], const float in[4], float scale);

int vornFontInit(uint32_t paletteBase, int width, int height, int mode);
int vornFontLoadFont(const void *file, int slot, int spaceAdvance, uint32_t textureBase);


/* graphics_calls.S */
/* sceGifPkOpenGifTag / sceVif1PkOpenGifTag with the 128-bit tag (two 64-bit
 * words at `tag`) loaded into a1 by LQ. */
void kit_gif_open_tag(sceGifPacket *packet, const uint64_t tag[2]);
void kit_vif1_open_tag(sceVif1Packet *packet, const uint64_t tag[2]);
/* sceGsSetDefDBuff with the Z test and zpsm in the stack words at sp+16 and
 * sp+20, where the library reads them. */
void kit_set_def_dbuff(void *dbuff, int psm, int width, int height, int ztest, int zpsm);
/* vornFontGenerateString with the text's address at sp+0 and the draw flag
 * (1) at sp+24; the scales 1.0 in f12 and f13. */
int kit_font_generate(void *packet, int x, int y, int boxWidth, int boxHeight, uint32_t colour, int alignment,
                      int slot, const char *text);
/* atan called with f12 set to 0.0 and a leftover 1.0 in a0. */
float kit_atan_float_zero(void);
/* atan called with x's bits in a0 and a leftover 7.0 in f12. */
float kit_atan_integer_form(float x);
/* sceVu0ScaleVector called with f12 set to 0.0 and a leftover 2.0 in a2. */
void kit_scale_float_zero(float out[4], const float in[4]);
/* sceVu0ScaleVector called with the scale's bits in a2 and a leftover 7.0 in f12. */
void kit_scale_integer_form(float out[4], const float in[4], float scale);

/* graphics_draw.c */
/* A full-screen sprite of one colour in context 1 of the 640 x 448 screen,
 * through a GIF chain built with the packet library and sent with
 * sceDmaSend, then synced. */
void draw_full_screen(uint32_t colour);
extern uint8_t chain_buffer[0x400];

#endif
