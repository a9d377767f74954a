/* The IOP libraries a kit module may call (the kit links the import table of
 * each library the module uses), with the records they take. A module
 * defines `int irx_main(int argc, char** argv)`; argv holds its argument
 * strings. */
#ifndef VEXRA_IOP_KIT_IRX_H
#define VEXRA_IOP_KIT_IRX_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define MODULE_RESIDENT_END 0
#define MODULE_NO_RESIDENT_END 1
#define MODULE_REMOVABLE_END 2

int irx_main(int argc, char** argv);

/* --- loadcore --------------------------------------------------------------- */
int RegisterLibraryEntries(void* exportTable);
int ReleaseLibraryEntries(void* exportTable);

/* --- sysmem ------------------------------------------------------------------ */
void* AllocSysMemory(int mode, int size, void* address);
int FreeSysMemory(void* address);
int QueryMaxFreeMemSize(void);
int QueryTotalFreeMemSize(void);
int Kprintf(const char* format, ...);

/* --- thbase ------------------------------------------------------------------ */
typedef struct {
  uint32_t attr;
  uint32_t option;
  void (*thread)(void* argument);
  uint32_t stacksize;
  uint32_t priority;
} iop_thread_t;

typedef struct {
  uint32_t low;
  uint32_t hi;
} iop_sys_clock_t;

#define TH_C 0x02000000

/* What ReferThreadStatus writes. */
typedef struct {
  uint32_t attr;
  uint32_t option;
  uint32_t status; /* 1 running, 2 ready, 4 waiting, 8 suspended, 12 waiting and suspended, 16 dormant */
  void* entry;
  void* stack;
  uint32_t stackSize;
  void* gp;
  uint32_t initPriority;
  uint32_t currentPriority;
  uint32_t waitType; /* 1 sleep, 2 delay, 3 semaphore, 4 event flag */
  uint32_t waitId;
  uint32_t wakeupCount;
} iop_thread_info_t;

int CreateThread(iop_thread_t* thread);
int DeleteThread(int id);
int StartThread(int id, void* argument);
int ExitThread(void);
int ExitDeleteThread(void);
int TerminateThread(int id);
int ChangeThreadPriority(int id, int priority);
int RotateThreadReadyQueue(int priority);
int ReleaseWaitThread(int id);
int GetThreadId(void);
int ReferThreadStatus(int id, iop_thread_info_t* info);
int SleepThread(void);
int WakeupThread(int id);
int iWakeupThread(int id);
int SuspendThread(int id);
int ResumeThread(int id);
int DelayThread(int microseconds);
int GetSystemTime(iop_sys_clock_t* clock);
int SetAlarm(iop_sys_clock_t* clock, unsigned int (*handler)(void*), void* argument);
int iSetAlarm(iop_sys_clock_t* clock, unsigned int (*handler)(void*), void* argument);
int CancelAlarm(unsigned int (*handler)(void*), void* argument);
void USec2SysClock(uint32_t microseconds, iop_sys_clock_t* clock);
void SysClock2USec(iop_sys_clock_t* clock, uint32_t* seconds, uint32_t* microseconds);

/* --- thsemap ------------------------------------------------------------------ */
typedef struct {
  uint32_t attr;
  uint32_t option;
  int initial;
  int max;
} iop_sema_t;

int CreateSema(iop_sema_t* sema);
int DeleteSema(int id);
int SignalSema(int id);
int iSignalSema(int id);
int WaitSema(int id);
int PollSema(int id);

/* --- thevent ------------------------------------------------------------------- */
typedef struct {
  uint32_t attr;
  uint32_t option;
  uint32_t bits;
} iop_event_t;

#define WEF_AND 0
#define WEF_OR 1
#define WEF_CLEAR 0x10

int CreateEventFlag(iop_event_t* event);
int DeleteEventFlag(int id);
int SetEventFlag(int id, uint32_t bits);
int iSetEventFlag(int id, uint32_t bits);
int ClearEventFlag(int id, uint32_t bits);
int WaitEventFlag(int id, uint32_t bits, int mode, uint32_t* result);
int PollEventFlag(int id, uint32_t bits, int mode, uint32_t* result);

/* --- intrman ------------------------------------------------------------------- */
int RegisterIntrHandler(int line, int mode, int (*handler)(void*), void* argument);
int ReleaseIntrHandler(int line);
int EnableIntr(int line);
int DisableIntr(int line, int* old);
/* Runs function(argument) at once as a nested call and answers its result. */
int CpuInvokeInKmode(int (*function)(void*), void* argument);
int CpuSuspendIntr(int* state);
int CpuResumeIntr(int state);

/* --- timrman ------------------------------------------------------------------- */
int AllocHardTimer(int source, int size, int prescale);
int FreeHardTimer(int timer);
uint32_t GetTimerCounter(int timer);
/* The handler runs when the count reaches compare; its answer is the next
 * compare value (the count starts again from 0), 0 stops the timer. */
int SetTimerHandler(int timer, uint32_t compare, unsigned int (*handler)(void*), void* common);
int SetupHardTimer(int timer, int source, int mode, int prescale);
int StartHardTimer(int timer);
int StopHardTimer(int timer);

/* --- vblank ---------------------------------------------------------------------- */
void WaitVblankStart(void);
void WaitVblankEnd(void);
void WaitVblank(void);
void WaitNonVblank(void);
int RegisterVblankHandler(int edge, int priority, int (*handler)(void*), void* argument);
int ReleaseVblankHandler(int edge, int (*handler)(void*));

/* --- stdio ----------------------------------------------------------------------- */
int printf(const char* format, ...);
int puts(const char* text);

/* --- sysclib --------------------------------------------------------------------- */
typedef uint32_t jmp_buf[12];
int setjmp(jmp_buf buffer);
void longjmp(jmp_buf buffer, int value);
void* memcpy(void* destination, const void* source, size_t n);
void* memset(void* destination, int value, size_t n);
int memcmp(const void* a, const void* b, size_t n);
int sprintf(char* buffer, const char* format, ...);
int vsprintf(char* buffer, const char* format, va_list arguments);
size_t strlen(const char* text);
char* strcpy(char* destination, const char* source);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);

/* --- cdvdman (the CD/DVD drive) ------------------------------------------------------ */
typedef struct {
  uint32_t lsn;
  uint32_t size;
  char name[16];
  uint8_t date[8];
} sceCdlFILE;

typedef struct {
  uint8_t trycount;
  uint8_t spindlctrl;
  uint8_t datapattern;
  uint8_t pad;
} sceCdRMode;

int sceCdInit(int mode);
int sceCdRead(uint32_t lsn, uint32_t sectors, void* buffer, sceCdRMode* mode);
int sceCdSeek(uint32_t lsn);
int sceCdGetError(void);
int sceCdSearchFile(sceCdlFILE* file, const char* name);
int sceCdSync(int mode);
int sceCdGetDiskType(void);
int sceCdDiskReady(int mode);
int sceCdStatus(void);
void* sceCdCallback(void (*function)(int reason));
int sceCdMmode(int media);

/* --- ioman (device drivers) ----------------------------------------------------------- */
/* A driver's operations: the IOP runs init when the driver is added (a
 * negative answer refuses it) and deinit when it is removed, each with the
 * device record as its argument; a 0 entry is skipped. The other entries are
 * the driver's own: the IOP calls none of them. */
typedef struct iop_device iop_device_t;
typedef struct {
  int (*init)(iop_device_t* device);
  int (*deinit)(iop_device_t* device);
  int (*format)(void* file);
  int (*open)(void* file, const char* name, int mode);
  int (*close)(void* file);
  int (*read)(void* file, void* buffer, int size);
  int (*write)(void* file, void* buffer, int size);
  int (*lseek)(void* file, int offset, int whence);
} iop_device_ops_t;

struct iop_device {
  const char* name; /* up to 64 characters count */
  uint32_t type;
  uint32_t version;
  const char* description;
  iop_device_ops_t* ops;
};

/* 0 when added (at most 16 drivers at a time), -1 when refused. */
int AddDrv(iop_device_t* device);
/* Runs the deinit of the first driver added under `name` (case counts), then
 * removes it: 0, or -1 when no driver has that name. */
int DelDrv(const char* name);

/* --- heaplib ----------------------------------------------------------------------------- */
/* A heap is a handle; every allocation on it is a block of IOP memory of its
 * own (16-byte granules), which stays allocated until it is freed, also
 * after the heap is deleted. */
void* CreateHeap(int size, int flags);
int DeleteHeap(void* heap);
void* AllocHeapMemory(void* heap, size_t size);
/* 0 when `memory` starts a block, -1 otherwise (nothing is freed). */
int FreeHeapMemory(void* heap, void* memory);
/* The largest free gap of IOP memory. */
int HeapTotalFreeSize(void* heap);
/* The size of the block that holds `memory`, -1 when none does. */
int HeapChunkSize(void* memory);

/* --- sifman / sifcmd ---------------------------------------------------------------- */
typedef struct {
  void* src;
  void* dest;
  int size;
  int attr;
} SifDmaTransfer_t;

/* The server and queue records of sceSifRegisterRpc: kept in the module's
 * memory, large enough for the IOP side's bookkeeping. */
typedef struct {
  uint32_t words[16];
} SifRpcServerData_t;
typedef struct {
  uint32_t words[16];
} SifRpcDataQueue_t;
typedef void* (*SifRpcFunc_t)(int rpcNumber, void* buffer, int size);

void sceSifInit(void);
int sceSifCheckInit(void);
unsigned int sceSifSetDma(SifDmaTransfer_t* transfers, int count);
void sceSifInitRpc(int mode);
SifRpcDataQueue_t* sceSifSetRpcQueue(SifRpcDataQueue_t* queue, int threadId);
SifRpcServerData_t* sceSifRegisterRpc(SifRpcServerData_t* server, int sid, SifRpcFunc_t function, void* buffer,
                                      SifRpcFunc_t cancel, void* cancelBuffer, SifRpcDataQueue_t* queue);
void sceSifRpcLoop(SifRpcDataQueue_t* queue);
typedef void (*SifCmdHandler_t)(void* packet, void* data);
/* The handler runs, inside the EE's sceSifSendCmd, on the command's packet
 * (copied into IOP memory, the extra data already in place) and `data`. A
 * second handler for one command replaces the first. */
void sceSifAddCmdHandler(int command, SifCmdHandler_t handler, void* data);
void sceSifRemoveCmdHandler(int command);
unsigned int sceSifSendCmd(int command, void* packet, int packetSize, void* source, void* destination, int size);

#endif
