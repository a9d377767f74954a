/* A small game for the diagnostics: it brings pad port 1 up as a game does,
 * then, one step per vblank, reads the pad, stores the step into `watched`
 * (a translated store the write watch can see) and draws four quadrants
 * (red, green, blue, white). It notes in `results` the first step at which
 * cross and circle were held, and says once when the picture is up. With
 * PROBE_STEPS set it runs that many steps without a display (headless, as
 * fast as it can) and ends, else it runs until the window is closed;
 * PROBE_DRAW set draws and waits for each vblank in the counted steps too. */
#include "demo.h"
#include "../../support/guest/known_picture.h"

#ifndef PROBE_DRAW
#define PROBE_DRAW (PROBE_STEPS == 0)
#endif

#include <ps2/libs.h>

#define PACKET_QUADWORDS 64
static uint64_t packet_memory[2 * PACKET_QUADWORDS] __attribute__((aligned(64)));
static unsigned char dma[256] __attribute__((aligned(64)));
static unsigned char block[32] __attribute__((aligned(16)));

volatile int results[64];
volatile unsigned watched __attribute__((aligned(8)));

static int settle(void)
{
    for (int polls = 0; polls < 100; ++polls)
        if (scePadGetState(0, 0) == 6)
            return 1;
    return 0;
}

int main(void)
{
    if (PROBE_DRAW) {
        display_start();
        vblank_start();
    }
    scePadInit(0);
    results[0] = scePadPortOpen(0, 0, dma) == 1 && settle();
    results[1] = -1; /* the first step with cross held */
    results[2] = -1; /* the first step with circle held */
    struct gif_packet packet;
    for (unsigned step = 0; PROBE_STEPS == 0 || step < PROBE_STEPS; ++step) {
        if (scePadRead(0, 0, block) == 1) {
            const unsigned held = (unsigned)(block[2] | block[3] << 8) ^ 0xFFFF;
            if ((held & SCE_PAD_CROSS) && results[1] < 0)
                results[1] = (int)step;
            if ((held & SCE_PAD_CIRCLE) && results[2] < 0)
                results[2] = (int)step;
            results[3] = block[14]; /* cross's pressure */
        }
        watched = step;
        results[4] = (int)watched;
        if (!PROBE_DRAW)
            continue;
        show_known_picture_frame(&packet, packet_memory, PACKET_QUADWORDS, step);
    }
    return 0;
}
