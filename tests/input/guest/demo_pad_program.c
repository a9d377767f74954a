/* The demo's pad part on its own: started, then ten frames drawn into a
 * packet that is never sent. The test holds keys and reads `results`. */
#include "demo.h"

volatile int results[64];
static uint64_t packet_memory[2 * 256] __attribute__((aligned(64)));

int main(void) {
    struct gif_packet packet;
    struct demo_frame frame;
    frame.packet = &packet;
    pad_start();
    results[0] = demo_pad.ready;
    results[1] = demo_pad.x;
    results[2] = demo_pad.y;
    for (unsigned number = 0; number < 10; ++number) {
        gif_begin(&packet, packet_memory, 256);
        frame.number = number;
        pad_frame(&frame);
    }
    results[3] = demo_pad.x;
    results[4] = demo_pad.y;
    results[5] = demo_pad.shaking;
    results[6] = demo_pad.pressed_once;
    results[7] = packet.overflowed;
    return 0;
}
