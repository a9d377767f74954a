/* The demo's opening movie: PELICULA.PSS from the disc (made at build time by
 * the ffmpeg command), played through the MPEG library before the scene
 * starts. The library's no-data callback streams the file from the disc;
 * each picture comes back as 16x16 RGBA32 macroblocks stored column by
 * column, which is exactly a 16-pixel-wide image per column: every column
 * goes to the GS as one image transfer (a DMA chain that points at the
 * picture, no copy), into a texture drawn over the whole frame. A disc
 * without the movie just starts the scene. */
#include "demo.h"

#include <ps2/kernel.h>
#include <ps2/libs.h>

#define REG32(address) (*(volatile uint32_t *)(address))
#define D2_CHCR 0x1000A000u
#define D2_QWC 0x1000A020u
#define D2_TADR 0x1000A030u
#define CHCR_FROM_MEMORY 0x001u
#define CHCR_CHAIN 0x004u
#define CHCR_START 0x100u

#define GS_TEX0_1 0x06
#define GS_UV 0x03
#define GS_BITBLTBUF 0x50
#define GS_TRXPOS 0x51
#define GS_TRXREG 0x52
#define GS_TRXDIR 0x53

#define MOVIE_COLUMNS (DEMO_WIDTH / 16)
#define COLUMN_QUADWORDS (DEMO_HEIGHT * 4) /* 16 pixels of 4 bytes a row */
#define SECTORS_PER_READ 16
/* The texture sits behind the two frame buffers (2 x 140 pages of 2048 words),
 * in 64-word units. */
#define TEXTURE_BASE (280 * 32)

static sceMpeg mpeg;
static unsigned char work_area[0x4000] __attribute__((aligned(64)));
static unsigned char picture[MOVIE_COLUMNS * COLUMN_QUADWORDS * 16] __attribute__((aligned(64)));
static unsigned char ring[2048 * 64] __attribute__((aligned(64)));
static unsigned char sectors[2048 * SECTORS_PER_READ] __attribute__((aligned(64)));
/* Per column: a CNT tag with the transfer's registers and the IMAGE tag, then
 * a REF tag to the column; an END tag closes the chain. */
static uint64_t chain[MOVIE_COLUMNS * 16 + 2] __attribute__((aligned(64)));
static uint64_t draw_memory[2 * 64] __attribute__((aligned(64)));
static int stream_over;

static int feed_stream(sceMpeg *mp, void *record, void *data)
{
    (void)record;
    (void)data;
    if (stream_over)
        return 0;
    uint32_t error = 0;
    int got = sceCdStRead(SECTORS_PER_READ, sectors, 1, &error);
    if (got <= 0) {
        stream_over = 1;
        return 0;
    }
    for (int at = 0, size = got * 2048; at < size;) {
        int taken = sceMpegDemuxPss(mp, sectors + at, size - at);
        if (taken <= 0)
            break; /* the library holds enough pictures: the rest waits for the next call */
        at += taken;
    }
    return 1;
}

static void build_chain(void)
{
    uint64_t *t = chain;
    for (int i = 0; i < MOVIE_COLUMNS; ++i) {
        t[0] = 6ull | (1ull << 28); /* CNT: six quadwords follow */
        t[1] = 0;
        t[2] = 4ull | (1ull << 60); /* GIFtag: PACKED, four A+D writes */
        t[3] = 0xEull;
        t[4] = ((uint64_t)TEXTURE_BASE << 32) | ((uint64_t)(DEMO_WIDTH / 64) << 48); /* PSMCT32 */
        t[5] = GS_BITBLTBUF;
        t[6] = ((uint64_t)(16 * i) << 32); /* to x = 16i, y = 0 */
        t[7] = GS_TRXPOS;
        t[8] = 16ull | ((uint64_t)DEMO_HEIGHT << 32);
        t[9] = GS_TRXREG;
        t[10] = 0; /* host to local */
        t[11] = GS_TRXDIR;
        t[12] = (uint64_t)COLUMN_QUADWORDS | (2ull << 58) | (i == MOVIE_COLUMNS - 1 ? 1ull << 15 : 0); /* IMAGE */
        t[13] = 0;
        uint32_t column = ((uint32_t)picture + (uint32_t)i * COLUMN_QUADWORDS * 16) & 0x0FFFFFFFu;
        t[14] = (uint64_t)COLUMN_QUADWORDS | (3ull << 28) | ((uint64_t)column << 32); /* REF */
        t[15] = 0;
        t += 16;
    }
    t[0] = 7ull << 28; /* END */
    t[1] = 0;
}

static void show_picture(void)
{
    FlushCache(0);
    REG32(D2_QWC) = 0;
    REG32(D2_TADR) = (uint32_t)chain & 0x0FFFFFFFu;
    REG32(D2_CHCR) = CHCR_FROM_MEMORY | CHCR_CHAIN | CHCR_START;
    while (REG32(D2_CHCR) & CHCR_START) {
    }

    struct gif_packet packet;
    gif_begin(&packet, draw_memory, 64);
    display_begin_frame(&packet);
    /* 1024 x 512 texture (TW 10, TH 9) of width 640, RGB only, decal. */
    gif_ad(&packet, GS_TEX0_1,
           (uint64_t)TEXTURE_BASE | ((uint64_t)(DEMO_WIDTH / 64) << 14) | (10ull << 26) | (9ull << 30) | (1ull << 35));
    gif_ad(&packet, GS_PRIM, GS_PRIM_SPRITE | (1 << 4) | (1 << 8)); /* textured, UV coordinates */
    gif_ad(&packet, GS_UV, 8 | (8 << 16));
    gif_ad(&packet, GS_XYZ2, gs_xyz2(0, 0));
    gif_ad(&packet, GS_UV, (uint64_t)(DEMO_WIDTH * 16 + 8) | ((uint64_t)(DEMO_HEIGHT * 16 + 8) << 16));
    gif_ad(&packet, GS_XYZ2, gs_xyz2(DEMO_WIDTH << 4, DEMO_HEIGHT << 4));
    gif_send(&packet);
    vblank_wait();
    display_flip();
}

void movie_start(void)
{
    sceCdlFILE file;
    sceCdRMode mode = {0, 0, 0, 0};
    sceCdInit(0);
    if (!sceCdSearchFile(&file, "cdrom0:\\PELICULA.PSS;1")) {
        puts("demo: el disco no trae pelicula");
        return;
    }
    sceMpegInit();
    if (!sceMpegCreate(&mpeg, work_area, sizeof work_area))
        return;
    sceMpegAddCallback(&mpeg, 1, feed_stream, 0);
    build_chain();
    sceCdStInit(64, 4, ring);
    sceCdStStart(file.lsn, &mode);

    int pictures = 0;
    for (;;) {
        if (sceMpegGetPicture(&mpeg, picture, MOVIE_COLUMNS * (DEMO_HEIGHT / 16)) < 0)
            break;
        int *area = mpeg.sys;
        if (area[0] == 1 || sceMpegDispWidth(&mpeg) != DEMO_WIDTH || sceMpegDispHeight(&mpeg) != DEMO_HEIGHT)
            break; /* over, or not the picture size this part draws */
        show_picture();
        ++pictures;
    }
    sceCdStStop();
    sceMpegDelete(&mpeg);
    char line[64];
    sprintf(line, "demo: pelicula de %d imagenes", pictures);
    puts(line);
}
