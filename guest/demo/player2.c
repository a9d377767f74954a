/* The demo's second player: controller port 2, which a network guest drives
 * while this PC hosts (or [jugador2] of controles.ini). The port reads
 * nothing until a player is there; then a second ship follows its d-pad and
 * lights up while cross is held. One line says the port came up, one the
 * first press. */
#include "demo.h"

#include <ps2/libs.h>

#define SHIP_SIZE 24
#define DPAD_STEP 4
#define SHIP_COLOUR 0xFF40C040
#define SHIP_LIT_COLOUR 0xFF20E0FF

static struct {
    int x, y;
    int open, seen, pressed_once, lit;
} player2 = {(DEMO_WIDTH - SHIP_SIZE) / 2 + 3 * SHIP_SIZE, DEMO_HEIGHT - 3 * SHIP_SIZE, 0, 0, 0, 0};

static unsigned char dma[256] __attribute__((aligned(64)));
static unsigned char block[32] __attribute__((aligned(16)));

void player2_start(void)
{
    player2.open = 0; /* opened on the first frame, after the pad library's start-up */
}

void player2_frame(struct demo_frame *frame)
{
    if (!player2.open)
        player2.open = scePadPortOpen(1, 0, dma) == 1;
    if (!player2.open || scePadRead(1, 0, block) != 1) {
        player2.lit = 0;
        return; /* nobody on port 2: no ship */
    }
    if (!player2.seen) {
        player2.seen = 1;
        puts("demo: mando 2 presente (jugador 2)");
    }
    const unsigned buttons = (unsigned)(block[2] | block[3] << 8) ^ 0xFFFF;
    if (buttons & SCE_PAD_LEFT) player2.x -= DPAD_STEP;
    if (buttons & SCE_PAD_RIGHT) player2.x += DPAD_STEP;
    if (buttons & SCE_PAD_UP) player2.y -= DPAD_STEP;
    if (buttons & SCE_PAD_DOWN) player2.y += DPAD_STEP;
    player2.x = player2.x < 0 ? 0 : player2.x > DEMO_WIDTH - SHIP_SIZE ? DEMO_WIDTH - SHIP_SIZE : player2.x;
    player2.y = player2.y < 0 ? 0 : player2.y > DEMO_HEIGHT - SHIP_SIZE ? DEMO_HEIGHT - SHIP_SIZE : player2.y;
    player2.lit = (buttons & SCE_PAD_CROSS) != 0;
    if (player2.lit && !player2.pressed_once) {
        player2.pressed_once = 1;
        puts("demo: jugador 2: cruz pulsada");
    }
    const int x = player2.x << 4, y = player2.y << 4, size = SHIP_SIZE << 4;
    const uint32_t colour = player2.lit ? SHIP_LIT_COLOUR : SHIP_COLOUR;
    draw_sprite(frame->packet, x, y + size / 2, x + size, y + size, colour);
    draw_sprite(frame->packet, x + size / 3, y, x + 2 * size / 3, y + size, colour);
}
