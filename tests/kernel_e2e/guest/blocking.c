/* A blocking call three calls deep, woken by another thread, and threads
 * that return from their entry functions. The main thread runs at priority
 * 0, the waiter W at 10, the signaller S at 20, C and D at 30.
 *   0..15   the step log: (thread << 4) | step, M=1 W=2 S=3 C=4 D=5
 *   16      how many steps were logged
 *   17      the work semaphore's id        18  the done semaphore's id
 *   19      WaitSema's answer inside level3 20  level1's result
 *   21      S's SignalSema answer
 *   22, 23  C's and D's StartThread arguments
 *   24..26  ReferThreadStatus status of W, S, C as D sees them
 *   27      D's StartThread of itself       28  ReferThreadStatus status of D from main
 *   29..32  thread ids W, S, C, D */
#include "e2e.h"

volatile int results[RESULT_WORDS];

static char stacks[4][STACK_BYTES] __attribute__((aligned(16)));
static int work, done;
static int ids[4];
static volatile int steps;

static void step(int thread, int n)
{
    results[steps] = (thread << 4) | n;
    steps = steps + 1;
    results[16] = steps;
}

static int status_of(int id)
{
    ee_thread_status_t status;
    if (ReferThreadStatus(id, &status) != 0) return -1;
    return status.status;
}

__attribute__((noinline)) static int level3(int z)
{
    int v = WaitSema(work);
    results[19] = v;
    return z + v * 1000;
}

__attribute__((noinline)) static int level2(int y)
{
    int b = y ^ 0x55;
    int r = level3(b);
    return b * 2 + r;
}

__attribute__((noinline)) static int level1(int x)
{
    int a = x * 3;
    int r = level2(a + 1);
    return a + r * 7;
}

static void waiter(void *argument)
{
    step(2, 1);
    results[20] = level1((int)argument);
    step(2, 2);
    SignalSema(done);
    step(2, 3);
}

static void signaller(void *argument)
{
    (void)argument;
    step(3, 1);
    results[21] = SignalSema(work);
    step(3, 2);
}

static void thread_c(void *argument)
{
    results[22] = (int)argument;
    step(4, 1);
}

static void thread_d(void *argument)
{
    results[23] = (int)argument;
    step(5, 1);
    results[24] = status_of(ids[0]);
    results[25] = status_of(ids[1]);
    results[26] = status_of(ids[2]);
    results[27] = StartThread(ids[3], (void *)0);
    SignalSema(done);
}

int main(void)
{
    work = make_sema(0, 1);
    done = make_sema(0, 1);
    results[17] = work;
    results[18] = done;
    ids[0] = make_thread(waiter, stacks[0], 10);
    ids[1] = make_thread(signaller, stacks[1], 20);
    ids[2] = make_thread(thread_c, stacks[2], 30);
    ids[3] = make_thread(thread_d, stacks[3], 30);
    for (int i = 0; i < 4; ++i) results[29 + i] = ids[i];
    StartThread(ids[0], (void *)5);
    StartThread(ids[1], (void *)0);
    step(1, 1);
    WaitSema(done);
    step(1, 2);
    StartThread(ids[2], (void *)0x1234);
    StartThread(ids[3], (void *)0x5678);
    WaitSema(done);
    step(1, 3);
    results[28] = status_of(ids[3]);
    return 0;
}
