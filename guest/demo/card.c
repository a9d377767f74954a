/* The demo's save on memory card 1: how many frames all its sessions have
 * shown. The save is read when the demo starts and written back in the first
 * frame and then every 600 frames (each save prints its card lines), so
 * closing the window loses at most those (the loop never ends by itself:
 * there is no last frame to save at).
 *
 * The card library works as on the console: each call starts a command and
 * sceMcSync gives its result. The save is a folder of its own with one file:
 * a 4-byte mark and the 32-bit frame total, little-endian. */
#include "demo.h"

#include <ps2/libs.h>

#define SAVE_FOLDER "/VEXRA-DEMO"
#define SAVE_FILE SAVE_FOLDER "/frames.dat"
#define SAVE_EVERY_FRAMES 600
#define FIRST_SAVE_FRAME 0 /* the first frame: however short, a session counts */
#define OPEN_READ 0x0001
#define OPEN_WRITE_CREATE 0x0202

static const char save_mark[4] = {'V', 'X', 'D', '1'};
static uint32_t frames_before; /* the total of the earlier sessions */
static int card_ready;

/* Waits for the command just started and answers its result. */
static int card_result(void)
{
    int command = 0, result = 0;
    while (sceMcSync(0, &command, &result) != 1) {
    }
    return result;
}

static void card_load(void)
{
    sceMcOpen(0, 0, SAVE_FILE, OPEN_READ);
    const int fd = card_result();
    if (fd < 0)
        return; /* no save yet */
    unsigned char bytes[8];
    sceMcRead(fd, bytes, sizeof bytes);
    const int read = card_result();
    sceMcClose(fd);
    card_result();
    if (read != (int)sizeof bytes || bytes[0] != save_mark[0] || bytes[1] != save_mark[1] ||
        bytes[2] != save_mark[2] || bytes[3] != save_mark[3])
        return; /* not our save: started again from 0 */
    frames_before = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | (uint32_t)bytes[7] << 24;
}

static void card_store(uint32_t total)
{
    sceMcOpen(0, 0, SAVE_FILE, OPEN_WRITE_CREATE);
    const int fd = card_result();
    if (fd < 0)
        return;
    const unsigned char bytes[8] = {save_mark[0], save_mark[1], save_mark[2], save_mark[3],
                                    total & 0xFF, (total >> 8) & 0xFF, (total >> 16) & 0xFF, total >> 24};
    sceMcWrite(fd, bytes, sizeof bytes);
    card_result();
    sceMcClose(fd);
    card_result();
}

void card_start(void)
{
    char line[96];
    int type = 0, free = 0, format = 0;
    sceMcInit();
    sceMcGetInfo(0, 0, &type, &free, &format);
    if (card_result() != 0 || !format) {
        puts("demo: no hay tarjeta de memoria 1 formateada: no se guarda nada");
        return;
    }
    sceMcMkdir(0, 0, SAVE_FOLDER);
    card_result();
    card_load();
    card_ready = 1;
    sprintf(line, "demo: tarjeta 1: %u fotogramas en las sesiones anteriores", (unsigned)frames_before);
    puts(line);
}

void card_frame(struct demo_frame *frame)
{
    if (card_ready && frame->number % SAVE_EVERY_FRAMES == FIRST_SAVE_FRAME)
        card_store(frames_before + frame->number + 1);
}
