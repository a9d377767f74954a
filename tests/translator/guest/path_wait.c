/* sceGsSyncPath(0) while the guest's own VIF1 handler is what frees the path,
 * with everything a handler may do to the threads meanwhile: wake a thread
 * that runs before the caller, end the caller's time slice, lower the
 * caller's priority, wake a thread that suspends and resumes the caller.
 * Whatever ran in between, the answer must reach the caller: 0 once the path
 * is idle, -1 when the second the wait allows is up.
 *
 * VIF1 runs a NOP with the interrupt bit, stops in front of the next code and
 * keeps its DMA channel busy until the handler writes VIF1_FBRST.STC.
 *
 * The caller runs at priority 60. A worker thread sleeps until the handler
 * wakes it, counts its runs and, in one case, suspends and resumes the
 * caller.
 *
 * Some cases make the call one frame up: the program takes a syscall number
 * the kernel has no handler for with SetSyscall, and a raw SYSCALL of that
 * number enters its replacement on the caller's thread, in a frame of its
 * own above the thread's context, where the call is made; the replacement
 * hands its answer back plus SYSCALL_MARK, which the kernel copies into the
 * SYSCALL's v0. The handlers then run on top of that frame, and the answer
 * belongs to it, not to the thread's own context under it.
 *
 * Each case's results, from out[5 * case]:
 *   +0  the answer where the call was made (its v0 held 0xBAD before)
 *   +1  handler calls when the call returned
 *   +2  worker runs when the call returned (it ran before the caller went on)
 *   +3  worker runs once the caller let every other thread run
 *   +4  what the thread's own code got back: the answer itself from a direct
 *       call, the SYSCALL's v0 from a call made in the replacement
 * out[5 * kCases] = 0x600DF00D once every case has run; then each case prints
 * its record as one line, "caso <n>: respuesta=<answer> manejador=<+1>
 * antes=<+2> total=<+3> vuelta=<+4>", for the program's own run.
 *
 * Built with PATH_WAIT_STORM, the program runs one case only: a handler that
 * frees the path and starts the same transfer again, so every poll finds a
 * new stall and a handler waiting. The wait must still end after its second;
 * the handler then keeps the caller from running for good (every interrupt
 * it takes raises the next), so the host reads the answer from the caller's
 * saved registers once it stops the run, and the handler's count at
 * out[0]. */
#include <kit/threads.h>
#include <ps2/kernel.h>
#include <ps2/libs.h>
#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))
#define VIF1_FBRST 0x10003C10u
#define D1_CHCR 0x10009000u
#define D1_MADR 0x10009010u
#define D1_QWC 0x10009020u

#define CALLER_PRIORITY 60
#define STALE_V0 0xBAD

/* A syscall number the kernel has no handler of its own for, so that only
 * the program's replacement can answer it. */
#define PATH_SYSCALL 126
#define SYSCALL_MARK 0x100

/* path_wait_call.S: sceGsSyncPath(0, 0) entered with v0 = stale; a raw
 * SYSCALL of the given number. */
int syncPathOverStale(int stale);
int rawSyscall(int number);

enum Action {
    WAKE = 1,        /* iWakeupThread(worker) */
    LONG = 2,        /* a spin of many time slices after the wake */
    LOWER = 4,       /* iChangeThreadPriority(caller, lowered) after the wake */
    KEEP_STALL = 8,  /* no STC: the path stays busy */
    REKICK = 16,     /* STC, then the same transfer again: a stall on every poll */
};

typedef struct {
    int action;
    int workerPriority;
    int workerSuspendsCaller;
    int loweredPriority;
    int stalls; /* interrupt-bit NOPs in the transfer: 1 or 2 */
    int viaSyscall; /* the call is made in the SYSCALL's replacement */
} PathCase;

static const PathCase cases[] = {
    /* 0, 1: the woken thread runs before the caller; its control */
    {WAKE, 10, 0, 0, 1},
    {WAKE, 70, 0, 0, 1},
    /* 2, 3: the slice ends inside the handler with a thread of the caller's
     * priority ready; its control with that thread one step lower */
    {WAKE | LONG, CALLER_PRIORITY, 0, 0, 1},
    {WAKE | LONG, CALLER_PRIORITY + 1, 0, 0, 1},
    /* 4, 5: the caller lowered below a ready thread; lowered, still above it */
    {WAKE | LOWER, 70, 0, 80, 1},
    {WAKE | LOWER, 70, 0, 65, 1},
    /* 6, 7: the woken thread suspends and resumes the caller; its control */
    {WAKE, 10, 1, 0, 1},
    {WAKE, 70, 1, 0, 1},
    /* 8, 9: two handler rounds in one wait, each waking the worker */
    {WAKE, 10, 0, 0, 2},
    {WAKE, 70, 0, 0, 2},
    /* 10: a handler that never frees the path */
    {KEEP_STALL, 70, 0, 0, 1},
    /* 11-13: made in the SYSCALL's replacement: one handler round, two, and
     * one that wakes a thread of higher priority */
    {WAKE, 70, 0, 0, 1, 1},
    {WAKE, 70, 0, 0, 2, 1},
    {WAKE, 10, 0, 0, 1, 1},
};
static const PathCase storm = {REKICK, 70, 0, 0, 1, 0};
enum { kCases = sizeof cases / sizeof cases[0], kRecordWords = 5 };

static uint32_t vifCodes[2][4] __attribute__((aligned(16))) = {
    {0x80000000u, 0, 0, 0},
    {0x80000000u, 0x80000000u, 0, 0},
};

static int callerId;
static int workerId;
static volatile int workerRuns;
static volatile int handlerCalls;
static const PathCase *current;
static volatile uint32_t *stormCalls; /* the storm's count, kept where the host reads it */
static uint32_t *record; /* the running case's record */
static int runsBefore;   /* worker runs when the case began */
static uint8_t workerStack[0x4000] __attribute__((aligned(16)));

static void kick(int stalls)
{
    REG(D1_MADR) = (uint32_t)vifCodes[stalls - 1];
    REG(D1_QWC) = 1;
    REG(D1_CHCR) = 0x101; /* from memory, normal mode, STR */
}

static int onVif1(int cause, void *argument)
{
    (void)cause;
    (void)argument;
    handlerCalls = handlerCalls + 1;
    if (stormCalls) *stormCalls = (uint32_t)handlerCalls;
    const int action = current->action;
    if (action & WAKE) iWakeupThread(workerId);
    if (action & LONG)
        for (volatile int spin = 0; spin < 20000; ++spin) {
        }
    if (action & LOWER) iChangeThreadPriority(callerId, current->loweredPriority);
    if (action & KEEP_STALL) return 0;
    REG(VIF1_FBRST) = 0x8; /* STC */
    if (action & REKICK) kick(1);
    return 0;
}

static void worker(void *argument)
{
    (void)argument;
    for (;;) {
        SleepThread();
        workerRuns = workerRuns + 1;
        if (current && current->workerSuspendsCaller) {
            SuspendThread(callerId);
            ResumeThread(callerId);
        }
    }
}

/* Lets every ready thread run (the caller drops below them all), then takes
 * the caller's own priority back. */
static void letOthersRun(void)
{
    ChangeThreadPriority(callerId, 120);
    ChangeThreadPriority(callerId, CALLER_PRIORITY);
}

/* A path left stalled: a VIF1 reset drops what it holds and ends the
 * transfer. */
static void quietPath(void)
{
    REG(VIF1_FBRST) = 0x1; /* RST */
    REG(D1_CHCR) = 0;
}

/* The transfer started and the call made at once, in the same frame, so that
 * the stall is first seen inside the wait (a kernel entry in between, such
 * as the SYSCALL's, would run the handler before the call); then what had
 * happened when it returned. */
static int waitAndRecord(void)
{
    kick(current->stalls);
    const int answer = syncPathOverStale(STALE_V0);
    record[0] = (uint32_t)answer;
    record[1] = (uint32_t)handlerCalls;
    record[2] = (uint32_t)(workerRuns - runsBefore);
    return answer;
}

/* The program's handler of PATH_SYSCALL: entered by the kernel on the
 * SYSCALL's thread, on a stack of its own, returning to the kernel. */
static int pathSyscall(void)
{
    return waitAndRecord() + SYSCALL_MARK;
}

static void runCase(int index, uint32_t *out)
{
    const PathCase *c = &cases[index];
    current = c;
    record = out;
    ChangeThreadPriority(workerId, c->workerPriority);
    handlerCalls = 0;
    runsBefore = workerRuns;
    out[4] = (uint32_t)(c->viaSyscall ? rawSyscall(PATH_SYSCALL) : waitAndRecord());
    ChangeThreadPriority(callerId, CALLER_PRIORITY);
    letOthersRun();
    quietPath();
    out[3] = (uint32_t)(workerRuns - runsBefore);
    current = 0;
}

void path_wait(uint32_t *out)
{
    callerId = GetThreadId();
    ChangeThreadPriority(callerId, CALLER_PRIORITY);
    workerId = kit_make_thread(worker, workerStack, sizeof workerStack, 10);
    StartThread(workerId, 0); /* runs at once and sleeps */
    AddIntcHandler(INTC_VIF1, onVif1, 0, 0);
    SetSyscall(PATH_SYSCALL, pathSyscall);
    EnableIntc(INTC_VIF1);
#ifdef PATH_WAIT_STORM
    current = &storm;
    stormCalls = out;
    ChangeThreadPriority(workerId, storm.workerPriority);
    kick(1);
    out[1] = (uint32_t)syncPathOverStale(STALE_V0);
#else
    for (int i = 0; i < kCases; ++i) runCase(i, out + kRecordWords * i);
    out[kRecordWords * kCases] = 0x600DF00D;
    for (int i = 0; i < kCases; ++i) {
        static char line[112];
        const uint32_t *r = out + kRecordWords * i;
        sprintf(line, "caso %d: respuesta=%d manejador=%u antes=%u total=%u vuelta=%d", i, (int)r[0], r[1], r[2],
                r[3], (int)r[4]);
        puts(line);
    }
#endif
}
