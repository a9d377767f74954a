/* An IOP module that suspends waiting threads, deletes running ones and
 * leaves a known state behind for the thread report; it reports through an
 * RPC server (SID 0x0000'7A02; every call answers the report, 64 words):
 *   0       0x7B0BE000 + number of report words in use, once done
 *   A thread waiting on a semaphore, suspended, its unit signalled, resumed:
 *   1       its ReferThreadStatus status while it waits
 *   2, 3    status and wait type once suspended (still waiting)
 *   4       whether it ran on after the signal, before ResumeThread
 *   5       its status then (suspended, the wait over)
 *   6       PollSema after the signal (the unit went to the waiter)
 *   7, 8    whether it ran on after ResumeThread; its WaitSema answer
 *   A waiting thread suspended and resumed before its semaphore is signalled:
 *   9, 10   whether it ran on after the resume; its status then
 *   11, 12  whether it ran on after the signal; its WaitSema answer
 *   A thread in DelayThread suspended past its delay:
 *   13, 14  whether it ran on before ResumeThread; its status then
 *   15      whether it ran on after ResumeThread
 *   A suspended waiter whose wait ReleaseWaitThread ends:
 *   16      its WaitSema answer once resumed
 *   Threads that end themselves for good:
 *   20-22   ExitDeleteThread: code after the call ran (0), ReferThreadStatus
 *           of the thread afterwards, free memory afterwards less before
 *           its creation
 *   23-25   DeleteThread(its own id): the same three
 *   26-29   DeleteThread(own id) from a CpuInvokeInKmode function: the
 *           function ran on to its end (1), the thread's code after the
 *           call ran (0), ReferThreadStatus, free memory difference
 *   For the trace and report tests, the state left behind:
 *   40, 41  a thread waiting on a semaphore for good: its id and priority
 *   42      that semaphore's id;  43 the thread's entry
 *   44      an event flag's id (bits 0x5A)
 *   45      an alarm's handler (common argument 0x1234, due in 2^40 cycles)
 *   46      the stub address of SignalSema (called once with id 0x7777)
 *   47      the stub address of an unserved thbase index (42, a0 = 0x4242)
 *   48      GetThreadId calls made after those two, to fill the trace
 *   49      the waiting thread's status (its entry's last act is the wait,
 *           as a tail call: it waits, it has not ended)
 *   50      the stub address of libsd index 5 (no module serves libsd; called
 *           once with a0 = 0x5D05, before the GetThreadId calls) */
#define PROBE_REPORT_SID 0x7A02
#include "probe_report.h"

int thbase_unserved(int argument); /* thread_probe_imports.S */
int libsd_unserved(int argument);
void wait_as_tail_call(void* semaphore);

static int semaphore;
static volatile int ranOn[8];
static volatile int answers[8];

static int threadStatus(int id)
{
    iop_thread_info_t info;
    int result = ReferThreadStatus(id, &info);
    return result < 0 ? result : (int)info.status;
}

static void semaphoreWaiter(void* argument)
{
    int slot = (int)argument;
    answers[slot] = WaitSema(semaphore);
    ranOn[slot] = 1;
}

static void delayer(void* argument)
{
    int slot = (int)argument;
    DelayThread(200);
    ranOn[slot] = 1;
}

static int emptySemaphore(void)
{
    iop_sema_t sema = {0, 0, 0, 1};
    return CreateSema(&sema);
}

/* A thread of its own slot, waiting on a new empty semaphore. */
static int newWaiter(int slot)
{
    int waiter;
    semaphore = emptySemaphore();
    waiter = startThread(semaphoreWaiter, 70, (void*)slot);
    DelayThread(10);
    return waiter;
}

static void suspendedWaits(void)
{
    iop_thread_info_t info;
    int waiter = newWaiter(0);

    report[1] = threadStatus(waiter);
    SuspendThread(waiter);
    ReferThreadStatus(waiter, &info);
    report[2] = info.status;
    report[3] = info.waitType;
    SignalSema(semaphore);
    DelayThread(100);
    report[4] = ranOn[0];
    report[5] = threadStatus(waiter);
    report[6] = PollSema(semaphore);
    ResumeThread(waiter);
    DelayThread(100);
    report[7] = ranOn[0];
    report[8] = answers[0];

    waiter = newWaiter(1);
    SuspendThread(waiter);
    ResumeThread(waiter);
    DelayThread(100);
    report[9] = ranOn[1];
    report[10] = threadStatus(waiter);
    SignalSema(semaphore);
    DelayThread(100);
    report[11] = ranOn[1];
    report[12] = answers[1];

    waiter = startThread(delayer, 70, (void*)2);
    DelayThread(10);
    SuspendThread(waiter);
    DelayThread(1000); /* the delay ends meanwhile */
    report[13] = ranOn[2];
    report[14] = threadStatus(waiter);
    ResumeThread(waiter);
    DelayThread(100);
    report[15] = ranOn[2];

    waiter = newWaiter(3);
    SuspendThread(waiter);
    ReleaseWaitThread(waiter);
    ResumeThread(waiter);
    DelayThread(100);
    report[16] = answers[3];
}

static void exitDeleting(void* argument)
{
    ExitDeleteThread();
    ranOn[(int)argument] = 1;
}

static void deletingItself(void* argument)
{
    DeleteThread(GetThreadId());
    ranOn[(int)argument] = 1;
}

static volatile int nestedRanOn;

static int deleteCurrent(void* argument)
{
    DeleteThread((int)argument);
    nestedRanOn = 1;
    return 77;
}

static void deletingInKmode(void* argument)
{
    CpuInvokeInKmode(deleteCurrent, (void*)GetThreadId());
    ranOn[(int)argument] = 1;
}

/* Starts `entry` and reports whether it ran on, what ReferThreadStatus says
 * of it afterwards and how free memory moved over its life. */
static void endsForGood(void (*entry)(void*), int slot, int first)
{
    int before = QueryTotalFreeMemSize();
    int thread = startThread(entry, 70, (void*)slot);
    DelayThread(100);
    report[first] = ranOn[slot];
    report[first + 1] = threadStatus(thread);
    report[first + 2] = QueryTotalFreeMemSize() - before;
}

static unsigned int lateAlarm(void* argument)
{
    (void)argument;
    return 0;
}

static void probe(void* argument)
{
    iop_event_t event = {0, 0, 0x5A};
    iop_sys_clock_t clock = {0, 0x100};
    int i;
    (void)argument;

    /* First, while the import trace still writes: two calls it shows. */
    report[46] = (uint32_t)SignalSema;
    SignalSema(0x7777);
    report[47] = (uint32_t)thbase_unserved;
    thbase_unserved(0x4242);
    report[50] = (uint32_t)libsd_unserved;
    libsd_unserved(0x5D05);
    for (i = 0; i < 4100; i++) GetThreadId();
    report[48] = 4100;

    suspendedWaits();

    endsForGood(exitDeleting, 4, 20);
    endsForGood(deletingItself, 5, 23);
    endsForGood(deletingInKmode, 6, 27);
    report[26] = nestedRanOn;

    semaphore = emptySemaphore();
    report[42] = semaphore;
    report[40] = startThread(wait_as_tail_call, 33, (void*)semaphore);
    report[41] = 33;
    report[43] = (uint32_t)wait_as_tail_call;
    report[44] = CreateEventFlag(&event);
    report[45] = (uint32_t)lateAlarm;
    SetAlarm(&clock, lateAlarm, (void*)0x1234);
    DelayThread(10);
    report[49] = threadStatus(report[40]);

    report[0] = 0x7B0BE000 + 51;
}

int irx_main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return startProbe(probe);
}
