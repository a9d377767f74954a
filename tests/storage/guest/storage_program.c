/* A kit program over the storage handlers: disc search and sector reads, a
 * failed read, a blocking stream read, a memory-card save that counts the
 * runs, and fio descriptors and paths. Results go to `results`, bytes read
 * to the buffers below; the test reads them from guest memory after the run.
 * The disc (image or data folder) is set up by the test. */
#include <ps2/libs.h>

volatile int results[64];
sceCdlFILE found[2];
unsigned char fileSectors[2048 * 3] __attribute__((aligned(64)));
unsigned char movieSector[2048] __attribute__((aligned(64)));
unsigned char failed[2048] __attribute__((aligned(64)));
unsigned char streamed[2048 * 16] __attribute__((aligned(64)));
unsigned char ring[2048 * 4] __attribute__((aligned(64)));
char save[32];

static int cardSync(void) {
    int command = 0, result = 0;
    while (sceMcSync(0, &command, &result) != 1) {
    }
    return result;
}

int main(void) {
    sceCdRMode mode = {0, 0, 0, 0};
    results[0] = sceCdInit(0);

    /* A file by its disc path, read whole. */
    results[1] = sceCdSearchFile(&found[0], "cdrom0:\\DATA\\FILE.BIN;1");
    results[2] = sceCdRead(found[0].lsn, 3, fileSectors, &mode);
    results[3] = sceCdGetError();
    /* A movie by another spelling of its name. */
    results[4] = sceCdSearchFile(&found[1], "Movies/Intro001.PSS");
    results[5] = sceCdRead(found[1].lsn, 1, movieSector, &mode);

    /* A read that no source can answer: zeros, 0 and -1. */
    for (int i = 0; i < 2048; ++i) failed[i] = 0xA5;
    results[6] = sceCdRead(0x7FFFFF00u, 1, failed, &mode);
    results[7] = sceCdGetError();

    /* A blocking stream read of 16 sectors from the start of FILE.BIN's
     * LBN: the thread waits for the drive, then takes them. */
    uint32_t error = 99;
    results[8] = sceCdStInit(64, 4, ring);
    results[9] = sceCdStStart(found[0].lsn, &mode);
    results[10] = sceCdStRead(16, streamed, 1, &error);
    results[11] = (int)error;
    results[12] = sceCdStStop();

    /* The memory card: the save counts the runs. */
    int type = -1, free = -1, format = -1;
    sceMcInit();
    sceMcGetInfo(0, 0, &type, &free, &format);
    results[13] = cardSync();
    results[14] = type;
    sceMcMkdir(0, 0, "/VEXRA");
    results[15] = cardSync();
    sceMcOpen(0, 0, "/VEXRA/runs.dat", 1);
    int fd = cardSync();
    int runs = 0;
    if (fd > 0) {
        sceMcRead(fd, save, 4);
        results[16] = cardSync();
        runs = save[0];
        sceMcClose(fd);
        cardSync();
    } else {
        results[16] = fd;
    }
    sceMcOpen(0, 0, "/VEXRA/runs.dat", 0x202);
    fd = cardSync();
    save[0] = (char)(runs + 1);
    sceMcWrite(fd, save, 4);
    results[17] = cardSync();
    sceMcClose(fd);
    results[18] = cardSync();
    results[19] = sceMcSync(0, &type, &free); /* nothing pending: -1 */
    results[20] = runs;

    /* fio: descriptors 3, 4, then 5; a host0 round trip; ".." refused. */
    results[21] = fioOpen("host0:one.txt", 0x602);
    results[22] = fioOpen("host0:two.txt", 0x602);
    results[23] = fioWrite(results[21], "round trip", 10);
    results[24] = fioClose(results[21]);
    results[25] = fioOpen("host0:one.txt", 1);
    results[26] = fioRead(results[25], save, 32);
    results[27] = fioOpen("host0:../escape.txt", 0x602);
    results[28] = fioOpen("cdrom0:\\DATA\\FILE.BIN;1", 2); /* disc files are read-only */
    return 0;
}
