/* A movie played through the MPEG library as a game plays one: the PSS file
 * is streamed from the disc by the library's no-data callback (CD stream
 * reads, then sceMpegDemuxPss), each picture is asked for with
 * sceMpegGetPicture (or one of the RAW8 calls) into a buffer of its own,
 * audio packets reach an audio stream callback (which refuses one packet
 * once), video packets a video stream callback. After the second picture the program stalls for ten
 * vblanks. The test reads the pictures, the vblank of each picture and the
 * audio log from guest memory after the run. */
#include <kit/threads.h>
#include <ps2/kernel.h>
#include <ps2/libs.h>

#define PICTURES 4
#define PICTURE_BYTES (4 * 48 * 64) /* 64x48: 4 columns of 48 rows of 16 pixels */
#define MACROBLOCKS 12
#define SECTORS_PER_READ 2
#define AUDIO_LOG 64

volatile int results[64];
unsigned char pictures[PICTURES + 1][PICTURE_BYTES] __attribute__((aligned(64)));
volatile int shownAt[PICTURES + 1];
/* Each offer to the audio callback: the payload's first byte, its size, the
 * vblank and the answer. */
volatile int audioFirstByte[AUDIO_LOG], audioSize[AUDIO_LOG], audioVblank[AUDIO_LOG], audioAnswer[AUDIO_LOG];
volatile int audioOffers;
volatile int videoCalls, videoBytes;
/* How each picture is asked for: 1 sceMpegGetPictureRAW8, 2
 * sceMpegGetPictureRAW8xy, anything else sceMpegGetPicture (set by the test;
 * not zero, so that it is data the start-up code does not clear). */
int pictureCall[PICTURES + 4] = {3};

static sceMpeg mpeg;
static unsigned char workArea[0x2000] __attribute__((aligned(64)));
static unsigned char ring[2048 * 16] __attribute__((aligned(64)));
static unsigned char sectors[2048 * SECTORS_PER_READ] __attribute__((aligned(64)));
static int streamEnded;
static int refusedOnce;

static int vblankSema;

static volatile int vblanks; /* counted by the vblank-start handler */

static int now(void) { return vblanks; }

static int onVblank(int cause, void *argument) {
    (void)cause;
    (void)argument;
    ++vblanks;
    iSignalSema(vblankSema);
    return 0;
}

/* Busy with something else for `count` vblanks. */
static void waitVblanks(int count) {
    int until = now() + count;
    while (now() < until) {
        PollSema(vblankSema);
        WaitSema(vblankSema);
    }
}

/* The library has no picture yet: stream the next sectors from the disc and
 * hand them over. */
static int feedStream(sceMpeg *mp, void *record, void *data) {
    (void)record;
    (void)data;
    if (streamEnded) return 0;
    uint32_t error = 0;
    int got = sceCdStRead(SECTORS_PER_READ, sectors, 1, &error);
    if (got <= 0) {
        streamEnded = 1;
        return 0;
    }
    int size = got * 2048, at = 0;
    while (at < size) {
        int taken = sceMpegDemuxPss(mp, sectors + at, size - at);
        if (taken <= 0) break; /* eight pictures wait: the rest comes back later */
        at += taken;
    }
    ++results[10];
    return 1;
}

static int takeAudio(sceMpeg *mp, void *record, void *data) {
    (void)mp;
    sceMpegCbDataStr *packet = record;
    int n = audioOffers;
    int answer = 1;
    /* The second packet (first byte 3) is refused at its first offer. */
    if (packet->data[0] == 3 && !refusedOnce) {
        refusedOnce = 1;
        answer = 0;
    }
    if (n < AUDIO_LOG) {
        audioFirstByte[n] = packet->data[0];
        audioSize[n] = (int)packet->len;
        audioVblank[n] = now();
        audioAnswer[n] = answer;
        audioOffers = n + 1;
    }
    results[11] = (int)(uintptr_t)data;
    return answer;
}

static int countVideo(sceMpeg *mp, void *record, void *data) {
    (void)mp;
    (void)data;
    sceMpegCbDataStr *packet = record;
    ++videoCalls;
    videoBytes += (int)packet->len;
    return 1;
}

int main(void) {
    sceCdRMode mode = {0, 0, 0, 0};
    sceCdlFILE file;
    sceGsResetGraph(0, 1, 3, 0); /* PAL: 50 vblanks a second */
    vblankSema = kit_make_sema(0, 1);
    AddIntcHandler(2, onVblank, 0, 0); /* vblank start */
    EnableIntc(2);
    sceCdInit(0);
    results[0] = sceCdSearchFile(&file, "cdrom0:\\MOVIE.PSS;1");
    results[1] = sceMpegInit();
    results[2] = sceMpegCreate(&mpeg, workArea, sizeof workArea) == (int)(uintptr_t)(workArea + 0x118);
    results[3] = sceMpegAddCallback(&mpeg, 1, feedStream, 0);
    results[4] = sceMpegAddStrCallback(&mpeg, 2, 0, takeAudio, (void *)0x5A);
    sceMpegAddStrCallback(&mpeg, 0, 0, countVideo, 0);
    results[5] = sceMpegDispWidth(&mpeg);
    sceCdStInit(16, 4, ring);
    results[6] = sceCdStStart(file.lsn, &mode);

    int shown = 0;
    for (int call = 0; call < PICTURES + 4; ++call) {
        int index = shown < PICTURES ? shown : PICTURES;
        int kind = pictureCall[call];
        int answer = kind == 1   ? sceMpegGetPictureRAW8(&mpeg, pictures[index], MACROBLOCKS)
                     : kind == 2 ? sceMpegGetPictureRAW8xy(&mpeg, pictures[index], MACROBLOCKS)
                                 : sceMpegGetPicture(&mpeg, pictures[index], MACROBLOCKS);
        if (answer < 0) {
            results[7] = answer;
            break;
        }
        int *area = mpeg.sys;
        if (area[0] == 1) break; /* the movie is over */
        shownAt[index] = now();
        ++shown;
        if (shown == 2) {
            waitVblanks(10); /* the game is busy for ten vblanks */
        }
    }
    results[8] = shown;
    results[9] = sceMpegIsEnd(&mpeg);
    /* The last picture's display time runs out two vblanks after it came. */
    waitVblanks(3);
    results[12] = sceMpegIsEnd(&mpeg);
    results[13] = sceMpegDispWidth(&mpeg);
    results[14] = sceMpegDispHeight(&mpeg);
    results[15] = mpeg.frameCount;
    sceCdStStop();
    results[16] = sceMpegDelete(&mpeg);
    return 0;
}
