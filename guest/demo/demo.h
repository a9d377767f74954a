/* The bundled demo: what every part of it shares.
 *
 * The demo stands in for the game. main.c sets the display up, starts each
 * part once and then runs one frame per vblank until the window is closed:
 * every part adds its work to the frame (GS drawing goes into the frame's GIF
 * packet), the packet goes to the GS by VIF1 DMA, the loop waits for the next
 * vblank and shows the buffer just drawn.
 *
 * A new part is one file with a start and a frame function and one row in
 * the parts table of main.c. */
#ifndef DEMO_H
#define DEMO_H

#include "gif.h"

#include <stdint.h>

/* The picture: 640 x 448, 32-bit colour, two frame buffers. */
#define DEMO_WIDTH 640
#define DEMO_HEIGHT 448

struct demo_frame {
    unsigned number;           /* frames since the loop started */
    struct gif_packet *packet; /* this frame's drawing, sent after every part ran */
};

struct demo_part {
    const char *name;
    void (*start)(void);                      /* once, before the first frame; may be null */
    void (*frame)(struct demo_frame *frame);  /* every frame; may be null */
};

/* --- display.c: display circuit 1 over two frame buffers --------------- */
void display_start(void);
/* Starts a frame in the buffer that is not shown: frame buffer, scissor and
 * the clear to the background. */
void display_begin_frame(struct gif_packet *packet);
/* Shows the buffer the last frame was drawn into. */
void display_flip(void);

/* --- vblank.c: waiting for the vertical blank -------------------------- */
void vblank_start(void);
void vblank_wait(void);

/* --- scene.c: moving sprites, gouraud triangles, the frame counter ----- */
void scene_start(void);
void scene_frame(struct demo_frame *frame);

/* --- movie.c: the opening movie from the disc, before the scene -------- */
void movie_start(void);

/* --- iop.c: the IOP booted, its modules loaded, an RPC call to dbcman ---- */
void iop_start(void);

/* --- vif.c: the frame sent through VIF1, a star unpacked into VU1 ------- */
void vif_start(void);
void vif_frame(struct demo_frame *frame);
/* Sends the frame's packet to the GS as a VIF1 DMA chain (UNPACK of the
 * star's vertices, DIRECT of the packet) and returns when the GS has drawn
 * it, as gif_send does. */
void vif_send(struct gif_packet *packet);

/* --- vu1.c: a square transformed on VU1 and drawn by its XGKICK ---------- */
void vu1_start(void);
void vu1_frame(struct demo_frame *frame);
/* This frame's VIF1 stream for VU1 (MPG, UNPACKs), for vif_send to splice
 * into the chain: its address and quadwords, 0 when there is none. */
uint32_t vu1_stream(uint32_t *address);

/* --- card.c: the demo's save on memory card 1 (frames of all sessions) -- */
void card_start(void);
void card_frame(struct demo_frame *frame);

/* --- vu0.c: a square turned by VU0 library matrices -------------------- */
void vu0_frame(struct demo_frame *frame);

/* --- options.c: the line that says how the options window opens ------- */
void options_frame(struct demo_frame *frame);

/* --- pad.c: a ship moved by controller port 1; cross shakes the pad ---- */
struct demo_pad {
    int x, y; /* the ship's top-left corner, pixels */
    int shaking;
    int ready;
    int pressed_once;
    unsigned buttons; /* held this frame (SCE_PAD_*) */
};
extern struct demo_pad demo_pad;
void pad_start(void);
void pad_frame(struct demo_frame *frame);

/* --- player2.c: a second ship on controller port 2 (a network guest) ---- */
void player2_start(void);
void player2_frame(struct demo_frame *frame);

/* --- sound.c: the SPU2 driven by the demo's IOP module: a tone at start,
 *     a ping when circle is pressed ---------------------------------------- */
void sound_start(void);
void sound_frame(struct demo_frame *frame);

#endif
