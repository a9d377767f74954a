/* A frame loop paced by the vblank: two full-screen Gouraud triangles (the
 * demo's background), a poll of GS FINISH until they are drawn, then the wait
 * for the next vblank (PollSema + WaitSema) and the flip. On a console the two
 * triangles draw in well under a millisecond, so the loop shows a new buffer
 * at every vblank.
 *
 * Built with -DGUEST_BUSY_ITERATIONS=n, each frame first runs n loop
 * iterations of guest-only work: with enough of them the frame really takes
 * longer than a field and the loop falls to every other vblank. */
#include "demo.h"

#include <ps2/libs.h>

#ifndef GUEST_BUSY_ITERATIONS
#define GUEST_BUSY_ITERATIONS 0
#endif

#define PACKET_QUADWORDS 64

static uint64_t packet_memory[2 * PACKET_QUADWORDS] __attribute__((aligned(64)));
volatile unsigned busy_counter;

int main(void)
{
    display_start();
    vblank_start();
    struct gif_packet packet;
    for (unsigned number = 0;; ++number) {
        for (unsigned i = 0; i < GUEST_BUSY_ITERATIONS; ++i)
            busy_counter++;
        gif_begin(&packet, packet_memory, PACKET_QUADWORDS);
        display_begin_frame(&packet);
        gif_send(&packet); /* ends with the poll of FINISH */
        vblank_wait();
        display_flip();
        if (number == 2)
            puts("bucle en marcha");
    }
}
