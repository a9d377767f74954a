/* Semaphore ping-pong between two threads of equal priority, and the
 * semaphore limits.
 *   0..9    the turn log: (thread << 4) | round, A=1 B=2
 *   10      entries logged
 *   11, 12  the sum of A's WaitSema answers, of B's
 *   13, 14  the ping and pong semaphore ids
 *   20..26  on a semaphore with count 1 and maximum 1: SignalSema,
 *           PollSema, PollSema, SignalSema, SignalSema, then
 *           ReferSemaStatus's answer and its count
 *   27      its id
 *   28      WaitSema on a deleted semaphore id */
#include "e2e.h"

#define ROUNDS 5

volatile int results[RESULT_WORDS];

static char stacks[2][STACK_BYTES] __attribute__((aligned(16)));
static int ping, pong, done;
static volatile int logged;

static void note(int thread, int round)
{
    results[logged] = (thread << 4) | round;
    logged = logged + 1;
    results[10] = logged;
}

static void thread_a(void *argument)
{
    (void)argument;
    int sum = 0;
    for (int i = 0; i < ROUNDS; ++i) {
        note(1, i);
        SignalSema(ping);
        sum += WaitSema(pong);
    }
    results[11] = sum;
    SignalSema(done);
}

static void thread_b(void *argument)
{
    (void)argument;
    int sum = 0;
    for (int i = 0; i < ROUNDS; ++i) {
        sum += WaitSema(ping);
        note(2, i);
        SignalSema(pong);
    }
    results[12] = sum;
    SignalSema(done);
}

int main(void)
{
    ping = make_sema(0, 1);
    pong = make_sema(0, 1);
    done = make_sema(0, 2);
    results[13] = ping;
    results[14] = pong;
    int a = make_thread(thread_a, stacks[0], 10);
    int b = make_thread(thread_b, stacks[1], 10);
    StartThread(a, 0);
    StartThread(b, 0);
    WaitSema(done);
    WaitSema(done);

    int full = make_sema(1, 1);
    results[27] = full;
    results[20] = SignalSema(full);
    results[21] = PollSema(full);
    results[22] = PollSema(full);
    results[23] = SignalSema(full);
    results[24] = SignalSema(full);
    ee_sema_t status;
    results[25] = ReferSemaStatus(full, &status);
    results[26] = status.count;
    DeleteSema(full);
    results[28] = WaitSema(full);
    return 0;
}
