/* Keeps the scheduler busy for as long as it runs: twelve threads of one
 * priority spin without end, so every time slice hands over to the next,
 * while ten alarms re-arm themselves from their handlers (ten timed events
 * beside the vblank's, always pending). The main thread sleeps. */
#include "e2e.h"

#define SPINNERS 12
#define ALARMS 10

static char stacks[SPINNERS][STACK_BYTES] __attribute__((aligned(16)));
static volatile int counts[SPINNERS];

static void spin(void *argument)
{
    int me = (int)argument;
    for (;;) counts[me] = counts[me] + 1;
}

static void on_alarm(int id, uint16_t time, void *argument)
{
    (void)id;
    (void)time;
    iSetAlarm(0xFFFF, on_alarm, argument);
}

int main(void)
{
    for (int i = 0; i < ALARMS; ++i) SetAlarm(0xFFFF, on_alarm, (void *)i);
    for (int i = 0; i < SPINNERS; ++i) StartThread(make_thread(spin, stacks[i], 20), (void *)i);
    SleepThread();
    return 0;
}
