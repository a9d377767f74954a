/* The sound library's road when the host's libsd service answers it: the
 * program reads a VAG file through fio (the host keeps it, keyed by the
 * buffer it was read into), then asks the service to play the buffer at
 * twice its speed, as the game's sound calls do.
 *   0  fioOpen succeeded     1  bytes read     2  fioClose
 *   3  the libsd module loaded                4  the service bound
 *   5  SifCallRpc of the play call             6  done */
#include <ps2/kernel.h>
#include <ps2/libs.h>

volatile int results[64];
unsigned char sample[48 + 16 * 8] __attribute__((aligned(64)));
static sceSifClientData sound;
static uint32_t send[8] __attribute__((aligned(64)));
static uint32_t reply[4] __attribute__((aligned(64)));

int main(void) {
    int fd = fioOpen("host0:tono.vag", O_RDONLY);
    results[0] = fd >= 0;
    results[1] = fioRead(fd, sample, sizeof sample);
    results[2] = fioClose(fd);
    SifInitRpc(0);
    results[3] = SifLoadModule("rom0:LIBSD", 0, 0) > 0;
    for (int tries = 0; tries < 100 && sound.server == 0; ++tries)
        SifBindRpc(&sound, 0x80000701, 0);
    results[4] = sound.server != 0;
    /* w0 = 0, w1 = voice 3, bytes 8-9 = 0x800 (twice the speed), w3 = the sample. */
    send[0] = 0;
    send[1] = 3;
    send[2] = 0x0800;
    send[3] = (uint32_t)sample;
    send[4] = 0;
    results[5] = SifCallRpc(&sound, 0x8010, 0, send, 20, reply, sizeof reply, 0, 0);
    results[6] = 1;
    return 0;
}
