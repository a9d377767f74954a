/* The demo's pad: a ship the player moves. It brings controller port 1 up
 * as a game does (open, analogue mode, pressures, the two motors), then
 * reads it every frame: the left stick or the d-pad (the arrow keys, W A S D
 * or a game controller, as controles.ini binds them) move the ship; cross
 * (X or space, the controller's A) lights it and shakes the controller as
 * hard as cross is pressed. One line says the port is up, one the first
 * press. */
#include "demo.h"

#include <ps2/libs.h>

#define SHIP_SIZE 24
#define DPAD_STEP 4 /* pixels per frame */
#define SHIP_COLOUR 0xFFE0E0E0
#define SHIP_LIT_COLOUR 0xFF2020FF

struct demo_pad demo_pad = {(DEMO_WIDTH - SHIP_SIZE) / 2, DEMO_HEIGHT - 3 * SHIP_SIZE, 0, 0, 0};

static unsigned char dma[256] __attribute__((aligned(64)));
static unsigned char block[32] __attribute__((aligned(16)));

/* Each command leaves one answer of "busy" before the pad is stable again. */
static int pad_settle(void)
{
    for (int polls = 0; polls < 100; ++polls)
        if (scePadGetState(0, 0) == 6)
            return 1;
    return 0;
}

static int clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

void pad_start(void)
{
    static const unsigned char align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    scePadInit(0);
    demo_pad.ready = scePadPortOpen(0, 0, dma) == 1 && pad_settle() && scePadSetMainMode(0, 0, 1, 3) == 1 &&
                     pad_settle() && scePadEnterPressMode(0, 0) == 1 && pad_settle() &&
                     scePadSetActAlign(0, 0, align) == 1;
    puts(demo_pad.ready ? "demo: mando 1 listo (analogico, con presiones y vibracion)"
                        : "demo: el mando 1 no responde");
}

static void pad_move(void)
{
    const unsigned buttons = (unsigned)(block[2] | block[3] << 8) ^ 0xFFFF; /* held: 1 */
    demo_pad.buttons = buttons;
    /* The left stick past a small dead zone, then the d-pad. */
    int dx = ((int)block[6] - 128) / 16, dy = ((int)block[7] - 128) / 16;
    if (buttons & SCE_PAD_LEFT) dx -= DPAD_STEP;
    if (buttons & SCE_PAD_RIGHT) dx += DPAD_STEP;
    if (buttons & SCE_PAD_UP) dy -= DPAD_STEP;
    if (buttons & SCE_PAD_DOWN) dy += DPAD_STEP;
    demo_pad.x = clamp(demo_pad.x + dx, 0, DEMO_WIDTH - SHIP_SIZE);
    demo_pad.y = clamp(demo_pad.y + dy, 0, DEMO_HEIGHT - SHIP_SIZE);

    /* Cross shakes the big motor as hard as it is pressed (its pressure is
     * byte 14); the library sends only changes. */
    const int cross = (buttons & SCE_PAD_CROSS) != 0;
    const unsigned char motors[6] = {0, (unsigned char)(cross ? block[14] : 0), 0, 0, 0, 0};
    scePadSetActDirect(0, 0, motors);
    demo_pad.shaking = cross;
    if (cross && !demo_pad.pressed_once) {
        demo_pad.pressed_once = 1;
        puts("demo: cruz pulsada: el mando vibra");
    }
}

void pad_frame(struct demo_frame *frame)
{
    if (demo_pad.ready && scePadRead(0, 0, block) == 1)
        pad_move();
    const int x = demo_pad.x << 4, y = demo_pad.y << 4, size = SHIP_SIZE << 4;
    const uint32_t colour = demo_pad.shaking ? SHIP_LIT_COLOUR : SHIP_COLOUR;
    /* A wing and a cockpit. */
    draw_sprite(frame->packet, x, y + size / 2, x + size, y + size, colour);
    draw_sprite(frame->packet, x + size / 3, y, x + 2 * size / 3, y + size, colour);
}
