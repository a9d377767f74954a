/* EE kernel calls for kit programs.
 *
 * Each function is a wrapper in the kit (kernel_syscalls.S, kernel_byname.S)
 * that puts the call's number in v1 and executes SYSCALL; the kernel reads
 * the arguments from a0-a3 (then t0-t3) and answers in v0. The names are the
 * PS2 kernel's; the i-prefixed forms are the ones for interrupt handlers.
 *
 * The records the kernel reads or writes are laid out as the PS2 kernel lays
 * them out: little-endian 32-bit words, pointers 32 bits wide. Their sizes are
 * checked below. */
#ifndef PS2_KERNEL_H
#define PS2_KERNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- records --------------------------------------------------------- */

/* CreateThread's parameter block (36 bytes). */
typedef struct {
    int status;            /* 0  ignored by CreateThread */
    void (*func)(void *);  /* 4  entry; a0 = StartThread's argument */
    void *stack;           /* 8  low end of the stack, 0 = kernel allocates */
    int stack_size;        /* 12 bytes */
    void *gp_reg;          /* 16 gp for the thread, 0 = the starter's gp */
    int initial_priority;  /* 20 1..127, lower runs first */
    int current_priority;  /* 24 ignored by CreateThread */
    uint32_t attr;         /* 28 */
    uint32_t option;       /* 32 */
} ee_thread_t;

/* ReferThreadStatus's answer (48 bytes). */
typedef struct {
    int status;            /* 0  THS_* bit */
    void (*func)(void *);  /* 4 */
    void *stack;           /* 8 */
    int stack_size;        /* 12 */
    void *gp_reg;          /* 16 */
    int initial_priority;  /* 20 */
    int current_priority;  /* 24 */
    uint32_t attr;         /* 28 */
    uint32_t option;       /* 32 */
    int wait_type;         /* 36 TSW_* */
    int wait_id;           /* 40 semaphore or event-flag id */
    int wakeup_count;      /* 44 */
} ee_thread_status_t;

/* Thread status bits. */
#define THS_RUN      0x01
#define THS_READY    0x02
#define THS_WAIT     0x04
#define THS_SUSPEND  0x08
#define THS_WAITSUSP 0x0C
#define THS_DORMANT  0x10

/* Wait types. */
#define TSW_SLEEP 1
#define TSW_SEMA  2
#define TSW_EVENT 3

/* CreateSema's parameter block and ReferSemaStatus's answer (24 bytes). */
typedef struct {
    int count;             /* 0  current count (answer only) */
    int max_count;         /* 4 */
    int init_count;        /* 8  starting count */
    int wait_threads;      /* 12 waiting threads (answer only) */
    uint32_t attr;         /* 16 */
    uint32_t option;       /* 20 */
} ee_sema_t;

/* CreateEventFlag's parameter block (12 bytes). */
typedef struct {
    uint32_t attr;         /* 0  EA_MULTI: more than one waiter allowed */
    uint32_t option;       /* 4 */
    uint32_t init_bits;    /* 8 */
} ee_eventflag_t;

/* ReferEventFlagStatus's answer (28 bytes). */
typedef struct {
    uint32_t attr;         /* 0 */
    uint32_t option;       /* 4 */
    uint32_t init_bits;    /* 8 */
    uint32_t current_bits; /* 12 */
    int wait_threads;      /* 16 */
    int reserved[2];       /* 20 */
} ee_eventflag_status_t;

#define EA_SINGLE 0x0
#define EA_MULTI  0x2

/* WaitEventFlag / PollEventFlag modes. */
#define WEF_AND   0x00
#define WEF_OR    0x01
#define WEF_CLEAR 0x10     /* clear the waited-for bits on success */
#define WEF_CLEAR_ALL 0x20 /* clear every bit on success */

/* INTC causes. */
#define INTC_GS      0
#define INTC_SBUS    1
#define INTC_VBLANK_S 2
#define INTC_VBLANK_E 3
#define INTC_VIF0    4
#define INTC_VIF1    5
#define INTC_VU0     6
#define INTC_VU1     7
#define INTC_IPU     8
#define INTC_TIM0    9
#define INTC_TIM1    10
#define INTC_TIM2    11
#define INTC_TIM3    12

_Static_assert(sizeof(ee_thread_t) == 36, "ee_thread_t is 36 bytes");
_Static_assert(sizeof(ee_thread_status_t) == 48, "ee_thread_status_t is 48 bytes");
_Static_assert(sizeof(ee_sema_t) == 24, "ee_sema_t is 24 bytes");
_Static_assert(sizeof(ee_eventflag_t) == 12, "ee_eventflag_t is 12 bytes");
_Static_assert(sizeof(ee_eventflag_status_t) == 28, "ee_eventflag_status_t is 28 bytes");

/* --- machine, cache, memory ------------------------------------------ */
void ResetEE(int mask);                                             /* 1 */
void Exit(int status) __attribute__((noreturn));                    /* 4 */
void *SetupThread(void *gp, void *stack, int stackSize, void *args, void *root); /* 60 */
void *SetupHeap(void *start, int size);                             /* 61 */
void *EndOfHeap(void);                                              /* 62 */
int Copy(void *dst, const void *src, int size);                     /* 90 */
void *GetEntryAddress(int syscallNumber);                           /* 91 */
int EnableCache(int which);                                         /* 97 */
int DisableCache(int which);                                        /* 98 */
void FlushCache(int which);                                         /* 100: 0 data write-back, 2 instruction invalidate */
void iFlushCache(int which);                                        /* -104 */
int SetSyscall(int number, void *handler);                          /* 116 */
int Deci2Call(int call, void *arguments);                           /* 124 */
int iDeci2Call(int call, void *arguments);                          /* -124 */
int GetMemorySize(void);                                            /* 127 */
int InitTLB(void);                                                  /* 130 */
void *FindWordInRange(const void *start, const void *end, uint32_t value); /* 131 */
int SetMemoryMode(int mode);                                        /* 133 */
void *QueryBootMode(int mode);                                      /* by name */

/* --- interrupts -------------------------------------------------------- */
/* Handlers get a0 = cause (or DMA channel) and a1 = arg, with the gp the
 * caller had when it registered them. atEnd != 0 appends, 0 prepends. */
typedef int (*IntcHandler)(int cause, void *arg);
int AddIntcHandler(int cause, IntcHandler handler, int atEnd, void *arg);   /* 16 */
int AddIntcHandler2(int cause, IntcHandler handler, int atEnd, void *arg);  /* by name */
int RemoveIntcHandler(int cause, int id);                                   /* 17 */
int AddDmacHandler(int channel, IntcHandler handler, int atEnd, void *arg); /* 18 */
int AddDmacHandler2(int channel, IntcHandler handler, int atEnd, void *arg);/* by name */
int RemoveDmacHandler(int channel, int id);                                 /* 19 */
int EnableIntc(int cause);                                                  /* 20 */
int DisableIntc(int cause);                                                 /* 21 */
int EnableDmac(int channel);                                                /* 22 */
int DisableDmac(int channel);                                               /* 23 */
int iEnableIntc(int cause);                                                 /* -26 */
int iDisableIntc(int cause);                                                /* -27 */
int iEnableDmac(int channel);                                               /* -28 */
int iDisableDmac(int channel);                                              /* -29 */
int EnableIntcHandler(int cause, int id);                                   /* 92 */
int DisableIntcHandler(int cause, int id);                                  /* 93 */
int EnableDmacHandler(int channel, int id);                                 /* 94 */
int DisableDmacHandler(int channel, int id);                                /* 95 */
int iEnableIntcHandler(int cause, int id);                                  /* -92 */
int iDisableIntcHandler(int cause, int id);                                 /* -93 */
int iEnableDmacHandler(int channel, int id);                                /* -94 */
int iDisableDmacHandler(int channel, int id);                               /* -95 */
/* flag (4-aligned word) gets 1 and count (8-aligned) the vblank count at
 * every vblank start; 0 for either stops its updates. */
int SetVSyncFlag(volatile int *flag, volatile uint64_t *count);             /* 115 */

/* --- alarms ------------------------------------------------------------ */
/* An alarm handler gets a0 = alarm id, a1 = the time, a2 = arg. */
typedef void (*AlarmHandler)(int id, uint16_t time, void *arg);
int SetAlarm(uint16_t ticks, AlarmHandler handler, void *arg);      /* 24 */
int CancelAlarm(int id);                                            /* 25 */
int iSetAlarm(uint16_t ticks, AlarmHandler handler, void *arg);     /* -30 */
int iCancelAlarm(int id);                                           /* -31 */
int InitAlarm(void);                                                /* by name */
int ReleaseAlarm(int id);                                           /* by name */
int iReleaseAlarm(int id);                                          /* by name */

/* --- threads ----------------------------------------------------------- */
int InitThread(void);                                               /* by name */
int CreateThread(ee_thread_t *param);                               /* 32 */
int DeleteThread(int id);                                           /* 33 */
int StartThread(int id, void *argument);                            /* 34 */
void ExitThread(void) __attribute__((noreturn));                    /* 35 */
void ExitDeleteThread(void) __attribute__((noreturn));              /* 36 */
int TerminateThread(int id);                                        /* 37 */
int iTerminateThread(int id);                                       /* -38 */
int ChangeThreadPriority(int id, int priority);                     /* 41 */
int iChangeThreadPriority(int id, int priority);                    /* -42 */
int RotateThreadReadyQueue(int priority);                           /* 43 */
int iRotateThreadReadyQueue(int priority);                          /* -44 */
int ReleaseWaitThread(int id);                                      /* 45 */
int iReleaseWaitThread(int id);                                     /* -46 */
int GetThreadId(void);                                              /* 47 */
int iGetThreadId(void);                                             /* -47 */
int ReferThreadStatus(int id, ee_thread_status_t *status);          /* 48; id 0 = current */
int iReferThreadStatus(int id, ee_thread_status_t *status);         /* -49 */
int SleepThread(void);                                              /* 50 */
int WakeupThread(int id);                                           /* 51 */
int iWakeupThread(int id);                                          /* -52 */
int CancelWakeupThread(int id);                                     /* 53 */
int iCancelWakeupThread(int id);                                    /* -54 */
int SuspendThread(int id);                                          /* 55 */
int iSuspendThread(int id);                                         /* -56 */
int ResumeThread(int id);                                           /* 57 */
int iResumeThread(int id);                                          /* -58 */
void *GetThreadTLS(void);                                           /* by name */
int RegisterExitHandler(void (*handler)(void *), void *arg);        /* by name */

/* --- semaphores -------------------------------------------------------- */
int CreateSema(ee_sema_t *param);                                   /* 64 */
int DeleteSema(int id);                                             /* 65 */
int SignalSema(int id);                                             /* 66 */
int iSignalSema(int id);                                            /* -67 */
int WaitSema(int id);                                               /* 68 */
int PollSema(int id);                                               /* 69 */
int iPollSema(int id);                                              /* -70 */
int ReferSemaStatus(int id, ee_sema_t *status);                     /* 71 */
int iReferSemaStatus(int id, ee_sema_t *status);                    /* -72 */
int iDeleteSema(int id);                                            /* -73 */

/* --- event flags ------------------------------------------------------- */
int CreateEventFlag(ee_eventflag_t *param);                         /* 80 */
int DeleteEventFlag(int id);                                        /* 81 */
int SetEventFlag(int id, uint32_t bits);                            /* 82 */
int iSetEventFlag(int id, uint32_t bits);                           /* -83 */
int ClearEventFlag(int id, uint32_t bitsToKeep);                    /* 84 */
int iClearEventFlag(int id, uint32_t bitsToKeep);                   /* -85 */
int WaitEventFlag(int id, uint32_t bits, int mode, uint32_t *result);  /* 86 */
int PollEventFlag(int id, uint32_t bits, int mode, uint32_t *result);  /* 87 */
int iPollEventFlag(int id, uint32_t bits, int mode, uint32_t *result); /* -88 */
int ReferEventFlagStatus(int id, ee_eventflag_status_t *status);    /* 89 */
int iReferEventFlagStatus(int id, ee_eventflag_status_t *status);   /* -90 */

/* --- system configuration, GS ------------------------------------------ */
int SetOsdConfigParam(const uint32_t *word);                        /* 74 */
int GetOsdConfigParam(uint32_t *word);                              /* 75 */
int SetOsdConfigParam2(const void *data, int size);                 /* 110 */
int GetOsdConfigParam2(void *data, int size);                       /* 111 */
/* interlaced: 0/1; mode: 2 NTSC, 3 PAL; field: 0 frame, 1 field. */
int GsSetCrt(int interlaced, int mode, int field);                  /* 2 */
int SetGsCrt(int interlaced, int mode, int field);                  /* by name */
int GsSetVideoMode(int mode);                                       /* by name */
uint64_t GsGetIMR(void);                                            /* 112 */
uint64_t iGsGetIMR(void);                                           /* -112 */
uint64_t GsPutIMR(uint64_t imr);                                    /* 113: answers the previous IMR */
uint64_t iGsPutIMR(uint64_t imr);                                   /* -113 */

/* --- SIF DMA and registers --------------------------------------------- */
typedef struct {
    uint32_t src;          /* EE address */
    uint32_t dest;         /* IOP address */
    int size;              /* bytes */
    int attr;
} sceSifDmaData;
_Static_assert(sizeof(sceSifDmaData) == 16, "sceSifDmaData is 16 bytes");

int sceSifDmaStat(unsigned int id);                                 /* 118 */
int isceSifDmaStat(unsigned int id);                                /* -118 */
unsigned int sceSifSetDma(sceSifDmaData *transfers, int count);     /* 119 */
unsigned int isceSifSetDma(sceSifDmaData *transfers, int count);    /* -119 */
void sceSifSetDChain(void);                                         /* 120 */
void isceSifSetDChain(void);                                        /* -120 */
int sceSifSetReg(uint32_t reg, uint32_t value);                     /* 121 */
int isceSifSetReg(uint32_t reg, uint32_t value);                    /* -121 */
uint32_t sceSifGetReg(uint32_t reg);                                /* 122 */
uint32_t isceSifGetReg(uint32_t reg);                               /* -122 */

#ifdef __cplusplus
}
#endif

#endif
