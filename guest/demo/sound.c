/* The demo's sound: the SPU2 is the IOP's, so the EE only loads the demo's
 * own IOP module from the disc (irx/sound.c, SONIDO.IRX), which sends its
 * ADPCM samples by DMA and plays a 440 Hz tone at once, and asks it through
 * its RPC server for an 880 Hz ping each time circle goes down (C or
 * backspace, the controller's B, as controles.ini binds them). One line says
 * the sound is up, one each ping. */
#include "demo.h"

#include <ps2/kernel.h>
#include <ps2/libs.h>

#define SOUND_SID 0x0000D500
#define SOUND_PING 1

static sceSifClientData sound;
static uint32_t answer[4] __attribute__((aligned(64)));
static int circle_held;

void sound_start(void)
{
    if (SifLoadModule("cdrom0:\\MODULES\\SONIDO.IRX;1", 0, 0) <= 0) {
        puts("demo: sin sonido: no se pudo cargar MODULES\\SONIDO.IRX");
        return;
    }
    /* The module's server comes up on its own IOP thread, once the IOP has
     * run a little: a bind each vblank, for at most two seconds. */
    for (int tries = 0; tries < 120 && sound.server == 0; ++tries) {
        SifBindRpc(&sound, SOUND_SID, 0);
        if (sound.server == 0)
            vblank_wait();
    }
    puts(sound.server ? "demo: sonido: tono de 440 Hz en la SPU2 (circulo: 880 Hz)"
                      : "demo: el modulo de sonido no responde");
}

void sound_frame(struct demo_frame *frame)
{
    (void)frame;
    const int circle = (demo_pad.buttons & SCE_PAD_CIRCLE) != 0;
    if (circle && !circle_held && sound.server) {
        char line[64];
        SifCallRpc(&sound, SOUND_PING, 0, 0, 0, answer, sizeof answer, 0, 0);
        sprintf(line, "demo: circulo: 880 Hz en la SPU2 (%u)", (unsigned)answer[0]);
        puts(line);
    }
    circle_held = circle;
}
