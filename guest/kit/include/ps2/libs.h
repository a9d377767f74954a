/* PS2 library functions that the runtime answers on the host, for kit
 * programs.
 *
 * Every name declared here is a real function in the kit, so that it has its
 * own address in the program's symbol table, where the runtime finds it and
 * puts its host handler in its place:
 *   - C library memory and string routines, abs/rand/srand/exit, malloc and
 *     friends and the float maths have real guest bodies (libc_*.c), because
 *     GCC calls some of them on its own and a program must behave the same
 *     with or without the replacement;
 *   - everything else (printf family, files, sce* libraries) has a tiny body
 *     that returns 0 (libs_stubs_*.S): its work is done on the host only.
 * The kit holds stubs for many more library names than are declared here;
 * declare what you need with the PS2 library's signature.
 *
 * Calling rule for host-answered calls: at most 8 arguments, each a 32-bit
 * value (pointers, ints, floats' bit patterns): they travel in a0-a3, t0-t3.
 * GCC's EABI puts a ninth argument on the stack in an 8-byte slot, which is
 * not where the host reads it. Variadic calls follow the same register rule
 * (EABI passes variadic integer arguments in a0-a3, t0-t3 too), so printf
 * with up to 7 int-sized arguments after the format is fine; no 64-bit
 * (%lld) and no double (%f) arguments, and never pass a GCC va_list to
 * vsprintf/vfprintf (its layout is not the PS2 one). kit/format.h formats on
 * the guest side instead. */
#ifndef PS2_LIBS_H
#define PS2_LIBS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- C library: memory and strings (real bodies) ------------------------ */
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int value, size_t n);
void memclr(void *dst, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *p, int value, size_t n);
size_t strlen(const char *s);
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, size_t n);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
int strcasecmp(const char *a, const char *b);
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *haystack, const char *needle);

/* --- C library: stdlib (real bodies) ------------------------------------- */
int abs(int x);
int rand(void);                 /* 0..0x7FFF */
void srand(unsigned int seed);
void exit(int status) __attribute__((noreturn));
void *malloc(size_t size);
void *memalign(size_t alignment, size_t size);
void *calloc(size_t count, size_t size);
void *realloc(void *p, size_t size);
void free(void *p);

/* --- C library: single-precision maths (real bodies) --------------------- */
/* The PS2 C library's maths functions take and return float. */
float sin(float x);
float cos(float x);
float tan(float x);
float atan(float x);
float atan2(float y, float x);
float exp(float x);
float log(float x);
float log10(float x);
float pow(float x, float y);
float sqrt(float x);
float fabs(float x);
float floor(float x);
float ceil(float x);

/* --- C library: output and files (host only) ----------------------------- */
typedef struct KitFile FILE;    /* opaque: the host's stream handle */
int printf(const char *format, ...);
int sprintf(char *dst, const char *format, ...);
int snprintf(char *dst, size_t size, const char *format, ...);
int fprintf(FILE *stream, const char *format, ...);
int puts(const char *s);
FILE *fopen(const char *path, const char *mode);
int fclose(FILE *stream);
size_t fread(void *dst, size_t size, size_t count, FILE *stream);
size_t fwrite(const void *src, size_t size, size_t count, FILE *stream);
int fseek(FILE *stream, long offset, int whence);
long ftell(FILE *stream);
int fflush(FILE *stream);
int open(const char *path, int flags, ...);
int close(int fd);
int read(int fd, void *dst, size_t size);
int write(int fd, const void *src, size_t size);
int lseek(int fd, int offset, int whence);
int getpid(void);

/* fio library: paths like "host0:file", "cdrom0:\\FILE.BIN;1", "mc0:dir/file" */
#define O_RDONLY 0x0001
#define O_WRONLY 0x0002
#define O_RDWR   0x0003
#define O_APPEND 0x0100
#define O_CREAT  0x0200
#define O_TRUNC  0x0400
int fioOpen(const char *path, int mode);
int fioClose(int fd);
int fioRead(int fd, void *dst, int size);
int fioWrite(int fd, const void *src, int size);
int fioLseek(int fd, int offset, int whence);
int fioMkdir(const char *path);
int fioRmdir(const char *path);
int fioRemove(const char *path);
int fioChdir(const char *path);
int fioGetstat(const char *path, void *stat);

/* --- TTY --------------------------------------------------------------------- */
int scePrintf(const char *format, ...);

/* --- SIF: RPC and IOP modules -------------------------------------------- */
/* The SIF library's records, laid out as the PS2 library lays them. */
typedef struct sceSifServeData sceSifServeData;
typedef struct sceSifQueueData sceSifQueueData;
typedef struct {
    uint32_t packet;
    uint32_t rpcId;
    int semaphore;
    uint32_t mode;
    uint32_t command;
    void *buffer;
    void *cbuffer;
    void (*endFunction)(void *);
    void *endParam;
    sceSifServeData *server;
} sceSifClientData;
#ifdef __mips__ /* the kit's C is also built for the host, with 8-byte pointers */
_Static_assert(sizeof(sceSifClientData) == 40, "sceSifClientData is 40 bytes");
#endif
typedef void *(*sceSifRpcFunc)(int rpcNumber, void *buffer, int size);
struct sceSifServeData {
    uint32_t sid;
    sceSifRpcFunc function;
    void *buffer;
    int size;
    sceSifRpcFunc cfunction;
    void *cbuffer;
    int size2;
    sceSifClientData *client;
    uint32_t packet;
    uint32_t rpcNumber;
    void *receive;
    int receiveSize;
    int receiveMode;
    uint32_t rid;
    sceSifServeData *link;
    sceSifServeData *next;
    sceSifQueueData *queue;
};
#ifdef __mips__
_Static_assert(sizeof(sceSifServeData) == 68, "sceSifServeData is 68 bytes");
#endif
struct sceSifQueueData {
    int threadId;
    int active;
    sceSifServeData *link;
    sceSifServeData *start;
    sceSifServeData *end;
    sceSifQueueData *next;
};
#ifdef __mips__
_Static_assert(sizeof(sceSifQueueData) == 24, "sceSifQueueData is 24 bytes");
#endif
void SifInitRpc(int mode);
void sceSifInitRpc(unsigned int mode);
int SifLoadModule(const char *path, int argumentLength, const char *arguments);
int sceSifLoadModule(const char *path, int argumentLength, const char *arguments);
int SifStopModule(int id, int argumentLength, const char *arguments, int *result);
int SifBindRpc(sceSifClientData *client, uint32_t sid, int mode);
/* mode bit 0: do not wait; done(doneArg) runs when the call is over. */
int SifCallRpc(sceSifClientData *client, int rpcNumber, int mode, void *send, int sendSize,
               void *receive, int receiveSize, void (*done)(void *), void *doneArg);
int SifCheckStatRpc(sceSifClientData *client);
/* The PS2 library takes cfunction, cbuffer and the queue from the caller's
 * stack (sp+16, sp+20, sp+24), not from t0-t2 where this compiler passes
 * them: call it through an assembler shim that stores them there. */
int SifRegisterRpc(sceSifServeData *server, uint32_t sid, sceSifRpcFunc function, void *buffer,
                   sceSifRpcFunc cfunction, void *cbuffer, sceSifQueueData *queue);
int SifSetRpcQueue(sceSifQueueData *queue, int threadId);
sceSifServeData *SifRemoveRpc(sceSifServeData *server, sceSifQueueData *queue);
sceSifQueueData *SifRemoveRpcQueue(sceSifQueueData *queue);
int sceSifSyncIop(void);
int sceSifRebootIop(const char *image);
void sceSifInitCmd(void);
int sceSifResetIop(void);
int sceSifIsAliveIop(void);
/* SIF commands: a packet of 16-112 bytes starting with a 16-byte header. */
typedef void (*sceSifCmdHandler)(void *packet, void *argument);
void sceSifAddCmdHandler(uint32_t commandId, sceSifCmdHandler handler, void *argument);
void sceSifRemoveCmdHandler(uint32_t commandId);
unsigned int sceSifSendCmd(uint32_t commandId, void *packet, int packetSize, void *extraSource,
                           uint32_t extraDestination, int extraSize);
uint32_t sceSifGetSreg(uint32_t reg);
uint32_t sceSifSetSreg(uint32_t reg, uint32_t value);
/* SIF DMA back from the IOP, and the IOP heap. */
typedef struct {
    uint32_t reserved[4];
    uint32_t source;
    uint32_t destination;
    uint32_t size;
} sceSifReceiveData;
int sceSifGetOtherData(sceSifReceiveData *record, uint32_t iopSource, void *eeDestination, int size, int mode);
uint32_t sceSifAllocIopHeap(uint32_t size);
int sceSifFreeIopHeap(uint32_t address);

/* --- CD/DVD ------------------------------------------------------------------ */
typedef struct {
    uint8_t trycount;
    uint8_t spindlctrl;
    uint8_t datapattern;
    uint8_t pad;
} sceCdRMode;
typedef struct {
    uint32_t lsn;          /* first sector */
    uint32_t size;         /* bytes */
    char name[16];
    uint8_t date[8];
} sceCdlFILE;
_Static_assert(sizeof(sceCdlFILE) == 32, "sceCdlFILE is 32 bytes");
int sceCdInit(int mode);
int sceCdMmode(int media);
int sceCdDiskReady(int mode);
int sceCdGetDiskType(void);
int sceCdSearchFile(sceCdlFILE *file, const char *name);
int sceCdRead(uint32_t lsn, uint32_t sectors, void *dst, sceCdRMode *mode);
int sceCdSync(int mode);
int sceCdGetError(void);
int sceCdStatus(void);
int sceCdStop(void);
int sceCdStandby(void);
int sceCdTrayReq(int mode, uint32_t *traycount);
/* Streaming: a ring of `bufferSectors` in `banks`; sceCdStRead mode 1 blocks
 * until the sectors are there, and writes 0 or the read error to *error. */
int sceCdStInit(uint32_t bufferSectors, uint32_t banks, void *ring);
int sceCdStStart(uint32_t lbn, sceCdRMode *mode);
int sceCdStRead(uint32_t sectors, void *dst, uint32_t mode, uint32_t *error);
int sceCdStStat(void);
int sceCdStPause(void);
int sceCdStResume(void);
int sceCdStSeek(uint32_t lbn);
int sceCdStStop(void);

/* --- memory card ------------------------------------------------------------- */
typedef struct KitMcDirEntry sceMcTblGetDir;    /* opaque directory entry */
int sceMcInit(void);
int sceMcGetInfo(int port, int slot, int *type, int *free, int *format);
int sceMcOpen(int port, int slot, const char *name, int mode);
int sceMcClose(int fd);
int sceMcRead(int fd, void *dst, int size);
int sceMcWrite(int fd, const void *src, int size);
int sceMcSeek(int fd, int offset, int whence);
int sceMcFlush(int fd);
int sceMcMkdir(int port, int slot, const char *name);
int sceMcChdir(int port, int slot, const char *path, char *previous);
int sceMcDelete(int port, int slot, const char *name);
int sceMcGetDir(int port, int slot, const char *name, unsigned int mode, int maxEntries, sceMcTblGetDir *table);
int sceMcFormat(int port, int slot);
int sceMcSync(int mode, int *command, int *result);

/* --- pad ----------------------------------------------------------------------- */
int scePadInit(int mode);
int scePadInit2(int mode);
int scePadEnd(void);
int scePadPortOpen(int port, int slot, void *dmaBuffer);   /* buffer: 256 bytes, 64-aligned */
int scePadPortClose(int port, int slot);
int scePadGetState(int port, int slot);
int scePadRead(int port, int slot, unsigned char *data);   /* data: 32 bytes */
int scePadGetReqState(int port, int slot);
int scePadInfoMode(int port, int slot, int term, int offset);
int scePadSetMainMode(int port, int slot, int offset, int lock);
int scePadEnterPressMode(int port, int slot);
int scePadInfoAct(int port, int slot, int actuator, int term);
int scePadSetActAlign(int port, int slot, const unsigned char *data);
int scePadSetActDirect(int port, int slot, const unsigned char *data);
int scePadGetPortMax(void);
int scePadGetSlotMax(int port);
int scePadExitPressMode(int port, int slot);
int scePadInfoPressMode(int port, int slot);
int scePadSetButtonInfo(int port, int slot, int mask);
int scePadGetButtonMask(int port, int slot);
int scePadSetReqState(int port, int slot, int state);
int scePadGetFrameCount(void);
int scePadStateIntToStr(int state, unsigned char *name);   /* name: 32 bytes */
/* The pad block's button word (bytes 2-3, low byte first) is active low. */
#define SCE_PAD_SELECT   0x0001
#define SCE_PAD_L3       0x0002
#define SCE_PAD_R3       0x0004
#define SCE_PAD_START    0x0008
#define SCE_PAD_UP       0x0010
#define SCE_PAD_RIGHT    0x0020
#define SCE_PAD_DOWN     0x0040
#define SCE_PAD_LEFT     0x0080
#define SCE_PAD_L2       0x0100
#define SCE_PAD_R2       0x0200
#define SCE_PAD_L1       0x0400
#define SCE_PAD_R1       0x0800
#define SCE_PAD_TRIANGLE 0x1000
#define SCE_PAD_CIRCLE   0x2000
#define SCE_PAD_CROSS    0x4000
#define SCE_PAD_SQUARE   0x8000

/* --- DMA ----------------------------------------------------------------------- */
typedef struct KitDmaChannel sceDmaChan;        /* the channel's register block */
#define SCE_DMA_VIF0  0
#define SCE_DMA_VIF1  1
#define SCE_DMA_GIF   2
#define SCE_DMA_fromIPU 3
#define SCE_DMA_toIPU 4
#define SCE_DMA_fromSPR 8
#define SCE_DMA_toSPR 9
int sceDmaReset(int mode);
sceDmaChan *sceDmaGetChan(int channel);
void sceDmaSend(sceDmaChan *channel, void *tag);
void sceDmaSendN(sceDmaChan *channel, void *address, int quadwords);
int sceDmaSync(sceDmaChan *channel, int mode, int timeout);
void *sceDmaPutStallAddr(void *address);

/* --- MPEG library ------------------------------------------------------------ */
/* The handle record the library fills: the last picture's size and index;
 * +64 holds the work area. */
typedef struct {
    int width, height, frameCount;
    int pad;
    int64_t reserved[6];
    void *sys;
    uint8_t rest[60];
} sceMpeg;
/* What a stream callback receives: kind (0 video, 2 and 3 audio), the
 * payload's address and size, its timestamps (-1 when absent). */
typedef struct {
    int type;
    int pad;
    uint8_t *data;
    uint32_t len;
    int64_t pts;
    int64_t dts;
} sceMpegCbDataStr;
typedef int (*sceMpegCallback)(sceMpeg *mp, void *record, void *data);
int sceMpegInit(void);
int sceMpegCreate(sceMpeg *mp, void *workArea, int size);
int sceMpegDelete(sceMpeg *mp);
int sceMpegReset(sceMpeg *mp);
/* type 1: no data (feed the stream), 4: background work; returns its id. */
int sceMpegAddCallback(sceMpeg *mp, int type, sceMpegCallback function, void *data);
int sceMpegAddStrCallback(sceMpeg *mp, int kind, int channel, sceMpegCallback function, void *data);
int sceMpegDemuxPss(sceMpeg *mp, void *data, int size);
int sceMpegDemuxPssRing(sceMpeg *mp, void *read, int size, void *ring, int ringSize);
/* The next picture as 16x16 RGBA32 macroblocks, column by column. */
int sceMpegGetPicture(sceMpeg *mp, void *out, int macroblocks);
/* The same as RAW8 macroblocks (Y 16x16, Cb 8x8, Cr 8x8): column by column,
 * or row by row for the xy form. */
int sceMpegGetPictureRAW8(sceMpeg *mp, void *out, int macroblocks);
int sceMpegGetPictureRAW8xy(sceMpeg *mp, void *out, int macroblocks);
int sceMpegAddBs(sceMpeg *mp, void *data, int size);
int sceMpegFlush(sceMpeg *mp);
int sceMpegIsEnd(sceMpeg *mp);
int sceMpegIsRefBuffEmpty(sceMpeg *mp);
int sceMpegDispWidth(sceMpeg *mp);
int sceMpegDispHeight(sceMpeg *mp);

/* --- IPU library --------------------------------------------------------------- */
int sceIpuInit(void);
int sceIpuSync(int mode, unsigned short timeout);

/* --- GS library -------------------------------------------------------------- */
int sceGsResetGraph(int mode, int interlace, int omode, int ffmode);
void sceGsResetPath(void);
int sceGsSyncV(int mode);
int sceGsSyncPath(int mode, uint16_t timeout);
int sceGsPutDispEnv(void *dispEnv);
int sceGsPutDrawEnv(void *gifTaggedEnv);
int sceGsSetDefDispEnv(void *dispEnv, int psm, int width, int height, int dx, int dy);
int sceGsSetDefDrawEnv(void *drawEnv, int psm, int width, int height, int ztest, int zpsm);
void sceGsSetDefDBuff(void *dbuff, int psm, int width, int height, int ztest, int zpsm, int clear);
int sceGsSwapDBuff(void *dbuff, int which);
int sceGsExecLoadImage(void *loadImage, const void *source);
int sceGsExecStoreImage(void *storeImage, void *destination);
void sceGsSetDefLoadImage(void *loadImage, int dbp, int dbw, int dpsm, int x, int y, int w, int h);
void sceGsSetDefStoreImage(void *storeImage, int sbp, int sbw, int spsm, int x, int y, int w, int h);
void *sceGsGetGParam(void);

/* --- generic returners ------------------------------------------------------ */
int ret0(void);
int ret1(void);
int reta0(int a0);

#ifdef __cplusplus
}
#endif

#endif
