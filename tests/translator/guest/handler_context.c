/* Kernel calls made inside handlers (alarm, vblank and VIF1 handlers): on
 * the console a handler runs with interrupts off, in the interrupted
 * thread's context, from start to end, before any thread switch. Whatever a
 * handler asks (a wake, a priority change, a rotation, a suspension, a slice
 * end) takes effect when it ends; an i-call never switches inside the call,
 * and a blocked thread never runs because of a call made from a handler.
 *
 * One row per run: the row's number is read from host0:fila.txt (the host
 * test writes it beside the ELF), so that a row the kernel breaks cannot
 * explain another. Every row has the same cast:
 *   M  main, thread 1, priority 10: waits on a semaphore that only T signals
 *   T  priority 60: the thread the handler interrupts (or, when every thread
 *      is blocked, what the handler wakes)
 * and, by row, P or Q (60, the same priority as T), W and R (20, better than
 * T), A and B (70). A handler that lands on a pseudo-thread (every thread
 * blocked) names it S.
 *
 * What each row records and prints, as one line "fila <n>: respuesta=<WaitSema's
 * answer> sema=<the semaphore's id> senal=<1 when T had signalled before
 * WaitSema returned> id=<what iGetThreadId named in the handler, one letter a
 * call> orden=<the event log> estado=<who ran first after the handler>:<the
 * interrupted thread's status word then, in hex; '-' for a pseudo-thread>
 * prof=<the deepest nesting of handler runs> x=<the row's own value or '-'>
 * saltos=<handler runs that found the wrong thread and did nothing>":
 * "estado" is taken by the first of the row's threads whose own code runs
 * once the acting handler has ended (T taking its own status reads RUN).
 * Before that line, main prints "fila <n>: vuelta respuesta=... senal=..."
 * the moment its WaitSema returns.
 *
 * Event log letters: T  T starts its part;  a / v / i  an alarm / vblank /
 * VIF1 handler run starts;  z  it ends;  c  the handler's call came back;
 * x / y  the second handler of the pseudo-priority row starts / ends;
 * p q w r a b  P Q W R A B run;  s  T signals main;  M  main's WaitSema
 * returned. */
#include <kit/format.h>
#include <kit/threads.h>
#include <ps2/kernel.h>
#include <ps2/libs.h>
#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))
#define VIF1_FBRST 0x10003C10u
#define D1_CHCR 0x10009000u
#define D1_MADR 0x10009010u
#define D1_QWC 0x10009020u
#define GS_CSR 0x12001000u
#define CSR_FIELD 0x2000u

enum {
    MAIN_PRIORITY = 10,
    BETTER_PRIORITY = 20,    /* W and R */
    T_PRIORITY = 60,         /* T, P, Q */
    CHANGED_PRIORITY = 50,   /* what the first pseudo-thread handler asks for */
    OTHER_PRIORITY = 70,     /* A and B */
    LOWEST_PRIORITY = 127,   /* main while the row settles */
};

enum Row {
    ALARM_ROTATE,       /* alarm on T: rotate 60, re-arm, three runs */
    VBLANK_ROTATE,      /* vblank on T: rotate 60 between two iGetThreadId */
    VBLANK_SUSPEND,     /* vblank on T: iSuspendThread(T) between two iGetThreadId */
    PSEUDO_ROTATE,      /* every thread blocked: rotate(0) on a pseudo-thread */
    OTHER_ROTATE,       /* control: vblank on T rotates queue 70 */
    WAKE_AND_LOOP,      /* vblank on T wakes W (20) and loops past the next vblank */
    LONG_HANDLER,       /* VIF1 handler of many slices, Q (60) ready */
    ALARM_RESUME,       /* alarm on T: iResumeThread(R) */
    VBLANK_RESUME,      /* vblank on T: iResumeThread(R) */
    PSEUDO_PRIORITY,    /* pseudo-thread: priority 50 asked, then a wake of W in the next handler */
    ROWS
};

static int row = -1;
static int mainId, tId, pId, qId, wId, rId, aId, bId;
static int sema, partnerSema, wSema;

static volatile int signalled;   /* T signalled main's semaphore */
static volatile int entries;     /* handler runs started (all of them) */
static volatile int depth;       /* handler runs under way */
static volatile int maxDepth;
static volatile int skipped;     /* runs that found the wrong thread */
static volatile int actingRuns;  /* runs that did the row's work */
static volatile int acted;       /* the acting run has ended: "estado" may be taken */
static volatile int finished;    /* the row's last acting run has ended */
static volatile int carrier;     /* the id the acting run found on entry */

static volatile char observer = '-';
static volatile int observedStatus = -3; /* -1 pseudo-thread, -2 refused, -3 none */
static volatile int extra = -9999;       /* -9999: none */

static char order[64];
static volatile int orderLength;
static char ids[32];
static volatile int idsLength;

static uint8_t tStack[0x4000] __attribute__((aligned(16)));
static uint8_t pStack[0x4000] __attribute__((aligned(16)));
static uint8_t wStack[0x4000] __attribute__((aligned(16)));
static uint8_t aStack[0x4000] __attribute__((aligned(16)));
static uint8_t bStack[0x4000] __attribute__((aligned(16)));

static uint32_t vifCode[4] __attribute__((aligned(16))) = {0x80000000u, 0, 0, 0}; /* NOP with the interrupt bit */

static void note(char c)
{
    if (orderLength < (int)sizeof order - 1) order[orderLength++] = c;
}

static char letter(int id)
{
    if (id < 0) return 'S';
    if (id == mainId) return 'M';
    if (id == tId) return 'T';
    if (pId && id == pId) return 'P';
    if (qId && id == qId) return 'Q';
    if (wId && id == wId) return 'W';
    if (rId && id == rId) return 'R';
    if (aId && id == aId) return 'A';
    if (bId && id == bId) return 'B';
    return '?';
}

static void noteId(int id)
{
    if (idsLength < (int)sizeof ids - 1) ids[idsLength++] = letter(id);
}

static void spin(int count)
{
    for (volatile int i = 0; i < count; ++i) {
    }
}

/* Until the next vblank start has been taken (CSR.FIELD flips at each), and
 * a little more; bounded. */
static void spinPastNextVblank(void)
{
    const uint32_t field = REG(GS_CSR) & CSR_FIELD;
    for (int i = 0; i < 1500000 && (REG(GS_CSR) & CSR_FIELD) == field; ++i) {
    }
    spin(1000);
}

/* The first of the row's threads to run after the acting handler took the
 * interrupted thread's status. */
static void observe(char who)
{
    if (observer != '-' || !acted) return;
    observer = who;
    if (carrier > 0) {
        ee_thread_status_t status;
        observedStatus = ReferThreadStatus(carrier, &status) < 0 ? -2 : status.status;
    } else {
        observedStatus = -1;
    }
}

static int pseudoRow(void) { return row == PSEUDO_ROTATE || row == PSEUDO_PRIORITY; }

/* Where the acting run must be: on T, or on a pseudo-thread when every
 * thread is blocked. A run that found another thread (a tick that came
 * while a partner had a turn) does nothing and waits for the next one. */
static int onCarrier(int id) { return pseudoRow() ? id < 0 : id == tId; }

static void enterHandler(void)
{
    entries = entries + 1;
    depth = depth + 1;
    if (depth > maxDepth) maxDepth = depth;
}

static void leaveHandler(void) { depth = depth - 1; }

static void onAlarm(int id, uint16_t time, void *argument)
{
    (void)id;
    (void)time;
    (void)argument;
    enterHandler();
    const int self = iGetThreadId();
    if (finished) {
        leaveHandler();
        return;
    }
    if (!onCarrier(self)) {
        skipped = skipped + 1;
        iSetAlarm(1, onAlarm, 0);
        leaveHandler();
        return;
    }
    actingRuns = actingRuns + 1;
    if (actingRuns == 1) carrier = self;
    note('a');
    noteId(self);
    if (row == ALARM_ROTATE) {
        iRotateThreadReadyQueue(T_PRIORITY);
        noteId(iGetThreadId());
        if (actingRuns < 3) iSetAlarm(1, onAlarm, 0);
    } else {
        iResumeThread(rId);
        note('c');
        spin(2000);
        noteId(iGetThreadId());
    }
    note('z');
    acted = 1;
    if (row != ALARM_ROTATE || actingRuns == 3) finished = 1;
    leaveHandler();
}

static int onVblank(int cause, void *argument)
{
    (void)cause;
    (void)argument;
    enterHandler();
    const int self = iGetThreadId();
    if (finished) {
        /* A later vblank (the one due during WAKE_AND_LOOP's loop). */
        iDisableIntc(INTC_VBLANK_S);
        leaveHandler();
        return 0;
    }
    if (!onCarrier(self)) {
        skipped = skipped + 1;
        leaveHandler();
        return 0;
    }
    actingRuns = actingRuns + 1;
    if (actingRuns == 1) carrier = self;
    if (row == PSEUDO_PRIORITY && actingRuns == 2) {
        note('x');
        noteId(self);
        ee_thread_status_t status;
        extra = iReferThreadStatus(0, &status) < 0 ? -2 : status.current_priority;
        iWakeupThread(wId);
        spin(40000);
        noteId(iGetThreadId());
        note('y');
        acted = 1;
        finished = 1;
        iDisableIntc(INTC_VBLANK_S);
        leaveHandler();
        return 0;
    }
    note('v');
    noteId(self);
    switch (row) {
    case VBLANK_ROTATE:
        iRotateThreadReadyQueue(T_PRIORITY);
        noteId(iGetThreadId());
        break;
    case VBLANK_SUSPEND:
        iSuspendThread(tId);
        noteId(iGetThreadId());
        break;
    case PSEUDO_ROTATE:
        iRotateThreadReadyQueue(0);
        noteId(iGetThreadId());
        iWakeupThread(tId);
        break;
    case OTHER_ROTATE:
        iRotateThreadReadyQueue(OTHER_PRIORITY);
        noteId(iGetThreadId());
        break;
    case WAKE_AND_LOOP:
        iSignalSema(wSema);
        spinPastNextVblank();
        noteId(iGetThreadId());
        break;
    case VBLANK_RESUME:
        iResumeThread(rId);
        note('c');
        spin(2000);
        noteId(iGetThreadId());
        break;
    case PSEUDO_PRIORITY:
        iChangeThreadPriority(0, CHANGED_PRIORITY);
        note('z');
        leaveHandler();
        return 0; /* the second run does the rest */
    default:
        break;
    }
    note('z');
    acted = 1;
    finished = 1;
    /* WAKE_AND_LOOP keeps the cause on: the vblank due during its loop is
     * still to be taken. */
    if (row != WAKE_AND_LOOP) iDisableIntc(INTC_VBLANK_S);
    leaveHandler();
    return 0;
}

static int onVif1(int cause, void *argument)
{
    (void)cause;
    (void)argument;
    enterHandler();
    const int self = iGetThreadId();
    actingRuns = actingRuns + 1;
    carrier = self;
    note('i');
    noteId(self);
    spin(40000); /* 1.28 M cycles: about 20 slices */
    noteId(iGetThreadId());
    REG(VIF1_FBRST) = 0x8; /* STC: the path goes on and ends */
    note('z');
    acted = 1;
    finished = 1;
    leaveHandler();
    return 0;
}

static void kick(void)
{
    REG(D1_MADR) = (uint32_t)vifCode;
    REG(D1_QWC) = 1;
    REG(D1_CHCR) = 0x101; /* from memory, normal mode, STR */
}

static void tBody(void *argument)
{
    (void)argument;
    switch (row) {
    case ALARM_ROTATE:
        SignalSema(partnerSema); /* P ready behind T */
        note('T');
        SetAlarm(1, onAlarm, 0);
        break;
    case VBLANK_ROTATE:
    case VBLANK_SUSPEND:
        SignalSema(partnerSema);
        note('T');
        EnableIntc(INTC_VBLANK_S);
        break;
    case PSEUDO_ROTATE:
    case PSEUDO_PRIORITY:
        note('T');
        EnableIntc(INTC_VBLANK_S);
        SleepThread(); /* every thread blocked; a handler or W wakes T */
        break;
    case LONG_HANDLER:
        SignalSema(partnerSema); /* Q ready behind T */
        note('T');
        kick();
        break;
    case ALARM_RESUME:
        note('T');
        SetAlarm(1, onAlarm, 0);
        break;
    default: /* OTHER_ROTATE, WAKE_AND_LOOP, VBLANK_RESUME */
        note('T');
        EnableIntc(INTC_VBLANK_S);
        break;
    }
    while (!finished) observe('T');
    observe('T');
    note('s');
    signalled = 1;
    SignalSema(sema);
}

/* P: the same priority as T, ready behind it. */
static void pBody(void *argument)
{
    (void)argument;
    WaitSema(partnerSema);
    /* A slice turn before the handler came: the processor goes back to T. */
    while (!acted) RotateThreadReadyQueue(T_PRIORITY);
    observe('P');
    note('p');
    if (row == VBLANK_SUSPEND) ResumeThread(tId);
}

/* Q: the same priority as T, ready behind it; its path wait needs the VIF1
 * handler to have ended. */
static void qBody(void *argument)
{
    (void)argument;
    WaitSema(partnerSema);
    observe('Q');
    extra = sceGsSyncPath(0, 0);
    note('q');
}

static void wBody(void *argument)
{
    (void)argument;
    if (row == WAKE_AND_LOOP) {
        WaitSema(wSema);
        note('w');
        observe('W');
        /* Works on for more than a vblank period. */
        for (int i = 0; i < 1500000 && entries < 2; ++i) {
        }
    } else {
        SleepThread();
        note('w');
        observe('W');
        WakeupThread(tId);
    }
}

static void rBody(void *argument)
{
    (void)argument;
    observe('R');
    note('r');
}

static void aBody(void *argument)
{
    (void)argument;
    note('a');
}

static void bBody(void *argument)
{
    (void)argument;
    note('b');
}

static int readRow(void)
{
    FILE *file = fopen("host0:fila.txt", "r");
    if (!file) return -1;
    char text[8] = {0};
    fread(text, 1, sizeof text - 1, file);
    fclose(file);
    int n = 0;
    int digits = 0;
    for (int i = 0; text[i] >= '0' && text[i] <= '9'; ++i, ++digits) n = n * 10 + (text[i] - '0');
    return digits > 0 && n < ROWS ? n : -1;
}

static int dormant(int id)
{
    if (id == 0) return 1;
    ee_thread_status_t status;
    return ReferThreadStatus(id, &status) == 0 && status.status == THS_DORMANT;
}

/* Main drops below every thread of the row until they have all ended (or a
 * bound is up), so that the log is complete when it is printed. */
static void settle(void)
{
    ChangeThreadPriority(mainId, LOWEST_PRIORITY);
    for (volatile int i = 0; i < 4000000; ++i) {
        if ((i & 1023) == 0 && dormant(tId) && dormant(pId) && dormant(qId) && dormant(wId) && dormant(rId) &&
            dormant(aId) && dormant(bId))
            break;
    }
    ChangeThreadPriority(mainId, MAIN_PRIORITY);
}

int main(void)
{
    static char line[256];
    row = readRow();
    if (row < 0) {
        puts("handler_context: sin fila (host0:fila.txt)");
        return 1;
    }
    mainId = GetThreadId();
    ChangeThreadPriority(mainId, MAIN_PRIORITY);
    sema = kit_make_sema(0, 1);
    partnerSema = kit_make_sema(0, 1);
    wSema = kit_make_sema(0, 1);
    tId = kit_make_thread(tBody, tStack, sizeof tStack, T_PRIORITY);

    switch (row) {
    case ALARM_ROTATE:
    case VBLANK_ROTATE:
    case VBLANK_SUSPEND:
        pId = kit_make_thread(pBody, pStack, sizeof pStack, T_PRIORITY);
        StartThread(pId, 0); /* first in queue 60: runs first and waits */
        break;
    case LONG_HANDLER:
        qId = kit_make_thread(qBody, pStack, sizeof pStack, T_PRIORITY);
        StartThread(qId, 0);
        AddIntcHandler(INTC_VIF1, onVif1, 0, 0);
        EnableIntc(INTC_VIF1);
        break;
    case WAKE_AND_LOOP:
    case PSEUDO_PRIORITY:
        wId = kit_make_thread(wBody, wStack, sizeof wStack, BETTER_PRIORITY);
        StartThread(wId, 0); /* runs once main waits, and waits itself */
        break;
    case ALARM_RESUME:
    case VBLANK_RESUME:
        rId = kit_make_thread(rBody, wStack, sizeof wStack, BETTER_PRIORITY);
        StartThread(rId, 0);
        SuspendThread(rId); /* ready, then suspended before it ever ran */
        break;
    default:
        break;
    }
    if (row != ALARM_ROTATE && row != ALARM_RESUME && row != LONG_HANDLER)
        AddIntcHandler(INTC_VBLANK_S, onVblank, 0, 0); /* T enables the cause */
    StartThread(tId, 0);
    if (row == OTHER_ROTATE) {
        aId = kit_make_thread(aBody, aStack, sizeof aStack, OTHER_PRIORITY);
        bId = kit_make_thread(bBody, bStack, sizeof bStack, OTHER_PRIORITY);
        StartThread(aId, 0);
        StartThread(bId, 0); /* queue 70: A, B; the handler's rotation makes it B, A */
    }

    const int answer = WaitSema(sema);
    const int sawSignal = signalled;
    observe('M');
    note('M');
    kit_snprintf(line, sizeof line, "fila %d: vuelta respuesta=%d senal=%d", row, answer, sawSignal);
    puts(line);

    settle();

    char state[16];
    if (observedStatus == -1)
        kit_snprintf(state, sizeof state, "%c:-", observer);
    else if (observedStatus == -2)
        kit_snprintf(state, sizeof state, "%c:err", observer);
    else if (observedStatus == -3)
        kit_snprintf(state, sizeof state, "-");
    else
        kit_snprintf(state, sizeof state, "%c:%x", observer, observedStatus);
    char value[16];
    if (extra == -9999)
        kit_snprintf(value, sizeof value, "-");
    else
        kit_snprintf(value, sizeof value, "%d", extra);
    order[orderLength] = 0;
    ids[idsLength] = 0;
    kit_snprintf(line, sizeof line, "fila %d: respuesta=%d sema=%d senal=%d id=%s orden=%s estado=%s prof=%d x=%s saltos=%d",
                 row, answer, sema, sawSignal, ids, order, state, maxDepth, value, skipped);
    puts(line);
    return 0;
}
