/* An IOP module that exercises the IOP kernel libraries and reports what
 * happened through an RPC server (SID 0x0000'7A00; every call answers the
 * report, 64 words):
 *   0       0x9A0BE000 + number of report words in use
 *   1-3     the order in which threads of priority 60, 20 and 40 first ran
 *           (their priority), all started from the entry
 *   4       system-clock cycles DelayThread(1) took
 *   5, 6    USec2SysClock(1000): low, high
 *   7       SignalSema on a semaphore at its maximum
 *   8       WaitSema answer of a waiter whose semaphore was deleted
 *   9       WaitSema answer of a waiter released by ReleaseWaitThread
 *   10      WaitEventFlag (OR, clear) answer; 11 the bits it saw
 *   12      PollEventFlag (OR) of bits the waiter's clear removed
 *   13      PollEventFlag (AND) of bits that are all set
 *   14      alarm: cycles from SetAlarm to its handler (asked for 5000)
 *   15-20   AllocHardTimer ids: three 16-bit system-clock timers, three 32-bit
 *   21      AllocHardTimer of a seventh timer
 *   22, 23  the system time (low word) after WaitVblankStart, twice
 *   24      the system time after WaitVblankEnd
 *   25      vblank handler calls seen by the end of the probe
 *   26      StartThread of a thread that is running (not dormant)
 *   27      sprintf("%d|%5s|%x|%c", ...) length; 28-31 its text
 *   32      setjmp's second return (the value longjmp passed)
 *   33      probe done
 *   34-39   two threads of one priority that rotate the ready queue after
 *           each step: the order of their steps (1 and 2)
 *   40      the interrupt handler of SPU2 DMA channel 4 (line 36): calls seen
 *           while CpuSuspendIntr held delivery back
 *   41      calls seen after CpuResumeIntr; 42 the CHCR start bit after the
 *           transfer; 43 the state CpuSuspendIntr stored
 *   44, 45  an alarm due and vblank edges passed inside the section: alarm
 *           and vblank handler calls seen there (held back too)
 *   46      alarm calls seen after CpuResumeIntr
 *   47      v0 of a thread that went on after a function it ran through
 *           CpuInvokeInKmode waited on a semaphore, once that wait was
 *           released (0x5A5A: the thread's own value) */
#define PROBE_REPORT_SID 0x7A00
#include "probe_report.h"

static int orderCount;
static int semaphore, flag;
static volatile int vblankCalls;
static uint32_t alarmStart, alarmSeen;
static jmp_buf jump;
static int mainThread;

static void ordered(void* argument)
{
    report[1 + orderCount++] = (uint32_t)argument;
}

static void semaphoreWaiter(void* argument)
{
    report[(uint32_t)argument] = WaitSema(semaphore);
}

static int rotationCount;

static void rotating(void* argument)
{
    int i;
    for (i = 0; i < 3; i++) {
        if (rotationCount < 6) report[34 + rotationCount++] = (uint32_t)argument;
        RotateThreadReadyQueue(90);
    }
}

static volatile int dmaInterrupts;

static int dmaHandler(void* argument)
{
    (void)argument;
    ++dmaInterrupts;
    return 1;
}

static void flagWaiter(void* argument)
{
    uint32_t bits = 0;
    (void)argument;
    report[10] = WaitEventFlag(flag, 0x6, WEF_OR | WEF_CLEAR, &bits);
    report[11] = bits;
}

static volatile int heldAlarmCalls;

static unsigned int heldAlarm(void* argument)
{
    (void)argument;
    ++heldAlarmCalls;
    return 0;
}

static unsigned int alarmHandler(void* argument)
{
    (void)argument;
    alarmSeen = now();
    return 0;
}

static int vblankHandler(void* argument)
{
    (void)argument;
    ++vblankCalls;
    return 1;
}

static int kmodeSema;
static volatile int kmodeWaited;

static int waitInKmode(void* argument)
{
    (void)argument;
    kmodeWaited = 1;
    return WaitSema(kmodeSema);
}

/* The nested call's wait ends the call and blocks this thread at its slice's
 * end, in the middle of a loop that keeps 0x5A5A in v0. */
static void kmodeWaiter(void* argument)
{
    uint32_t kept;
    (void)argument;
    CpuInvokeInKmode(waitInKmode, 0);
    __asm__ volatile(
        ".set push\n\t.set noreorder\n\t"
        "li $2, 0x5A5A\n\t"
        "li $8, 4000\n"
        "1:\n\t"
        "addiu $8, $8, -1\n\t"
        "bnez $8, 1b\n\t"
        "nop\n\t"
        "move %0, $2\n\t"
        ".set pop"
        : "=r"(kept)
        :
        : "$2", "$8");
    report[47] = kept;
}

static void probe(void* argument)
{
    iop_sema_t sema = {0, 0, 1, 1};
    iop_event_t event = {0, 0, 0};
    iop_sys_clock_t clock;
    uint32_t before, bits;
    int waiter, i;
    char text[32];
    (void)argument;

    /* Priorities: the three ordered threads ran before this one (priority
     * 80) got here, highest first. */
    before = now();
    DelayThread(1);
    report[4] = now() - before;
    USec2SysClock(1000, &clock);
    report[5] = clock.low;
    report[6] = clock.hi;

    semaphore = CreateSema(&sema);
    report[7] = SignalSema(semaphore);
    WaitSema(semaphore);                      /* count 0: the next waiter blocks */
    startThread(semaphoreWaiter, 70, (void*)8);
    DelayThread(10);                          /* the waiter blocks */
    DeleteSema(semaphore);
    DelayThread(10);
    semaphore = CreateSema(&sema);
    WaitSema(semaphore);
    waiter = startThread(semaphoreWaiter, 70, (void*)9);
    DelayThread(10);
    ReleaseWaitThread(waiter);
    DelayThread(10);

    flag = CreateEventFlag(&event);
    startThread(flagWaiter, 70, 0);
    SetEventFlag(flag, 0x9);                  /* no bit the waiter wants */
    SetEventFlag(flag, 0x4);
    DelayThread(10);
    report[12] = PollEventFlag(flag, 0x9, WEF_OR, &bits);
    SetEventFlag(flag, 0x3);
    report[13] = PollEventFlag(flag, 0x3, WEF_AND, &bits);

    startThread(rotating, 90, (void*)1);
    startThread(rotating, 90, (void*)2);
    DelayThread(100);

    clock.low = 5000;
    clock.hi = 0;
    alarmStart = now();
    SetAlarm(&clock, alarmHandler, 0);
    DelayThread(1000);
    report[14] = alarmSeen - alarmStart;

    for (i = 0; i < 3; i++) report[15 + i] = AllocHardTimer(1, 16, 1);
    for (i = 0; i < 3; i++) report[18 + i] = AllocHardTimer(1, 32, 1);
    report[21] = AllocHardTimer(1, 32, 1);

    RegisterVblankHandler(0, 64, vblankHandler, 0);
    WaitVblankStart();
    report[22] = now();
    WaitVblankStart();
    report[23] = now();
    WaitVblankEnd();
    report[24] = now();
    report[25] = vblankCalls;
    report[26] = StartThread(GetThreadId(), 0);

    {
        volatile uint32_t* madr = (volatile uint32_t*)0xBF8010C0;
        int state = 0x55;
        RegisterIntrHandler(36, 1, dmaHandler, 0);
        EnableIntr(36);
        CpuSuspendIntr(&state);
        madr[0] = 0x1000;                     /* MADR: IOP RAM */
        madr[1] = (4 << 16) | 16;             /* BCR: 4 blocks of 16 words */
        madr[2] = 0x01000201;                 /* CHCR: start, from RAM */
        clock.low = 500;
        clock.hi = 0;
        SetAlarm(&clock, heldAlarm, 0);
        {
            int vblanksBefore = vblankCalls;
            DelayThread(40000);               /* the completion, the alarm and two vblanks are due meanwhile */
            report[44] = heldAlarmCalls;
            report[45] = vblankCalls - vblanksBefore;
        }
        report[40] = dmaInterrupts;
        CpuResumeIntr(state);
        DelayThread(10);
        report[46] = heldAlarmCalls;
        report[41] = dmaInterrupts;
        report[42] = madr[2] & 0x01000000;
        report[43] = state;
    }

    report[27] = sprintf(text, "%d|%5s|%x|%c", -12, "ab", 0xBEEF, 'Z');
    memcpy((void*)&report[28], text, 16);
    i = setjmp(jump);
    if (i == 0) longjmp(jump, 77);
    report[32] = i;

    {
        iop_sema_t empty = {0, 0, 0, 1};
        kmodeSema = CreateSema(&empty);
        startThread(kmodeWaiter, 70, 0);
        while (!kmodeWaited) DelayThread(10);
        DelayThread(100);
        SignalSema(kmodeSema);
        DelayThread(1000);
    }

    report[33] = 1;
    report[0] = 0x9A0BE000 + 48;
}

int irx_main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    startReportServer();
    startThread(ordered, 60, (void*)60);
    startThread(ordered, 20, (void*)20);
    startThread(ordered, 40, (void*)40);
    mainThread = startThread(probe, 80, 0);
    return MODULE_RESIDENT_END;
}
