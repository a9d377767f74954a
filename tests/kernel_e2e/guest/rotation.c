/* Two threads of equal priority count in a loop to the same total; the main
 * thread waits for both. Results:
 *   0, 1   each thread's final count
 *   2, 3   how often each saw the other's count change while it counted
 *   4, 5   the other's count when each finished
 *   6, 7   each thread's finishing position (0 first, 1 second)
 *   8, 9   the two WaitSema answers of the main thread
 *   10     the semaphore id
 *   11, 12 the thread ids */
#include "e2e.h"

#define TOTAL 200000

volatile int results[RESULT_WORDS];

static char stacks[2][STACK_BYTES] __attribute__((aligned(16)));
static volatile int counts[2];
static volatile int finished;
static int done;

static void counter(void *argument)
{
    int me = (int)argument;
    int other = 1 - me;
    int last = counts[other];
    int changes = 0;
    while (counts[me] < TOTAL) {
        counts[me] = counts[me] + 1;
        int now = counts[other];
        if (now != last) {
            ++changes;
            last = now;
        }
    }
    results[me] = counts[me];
    results[2 + me] = changes;
    results[4 + me] = counts[other];
    results[6 + me] = finished;
    finished = finished + 1;
    SignalSema(done);
}

int main(void)
{
    done = make_sema(0, 2);
    results[10] = done;
    int a = make_thread(counter, stacks[0], 10);
    int b = make_thread(counter, stacks[1], 10);
    results[11] = a;
    results[12] = b;
    StartThread(a, (void *)0);
    StartThread(b, (void *)1);
    results[8] = WaitSema(done);
    results[9] = WaitSema(done);
    return 0;
}
