/* A program that waits on what another host thread asks the kernel for: an
 * alarm set four seconds ahead whose handler wakes the main thread, then a
 * sleep that nothing in the guest ends. A vblank-start INTC handler counts
 * vblanks, the guest's clock.
 *   0       SetAlarm's answer (the alarm id)
 *   1       vblanks counted when the alarm was set
 *   2       the alarm handler's a0 (id)      3  its calls
 *   4       vblanks counted when the handler ran
 *   5       the main thread's WaitSema answer
 *   6       1 if the sleep ever ended
 *   7       the semaphore id (WaitSema's answer when woken) */
#include "e2e.h"

#define ALARM_TICKS 0xFFFF /* 64 us each: 4.19 s */

volatile int results[RESULT_WORDS];

static int wake;
static volatile int vblanks;
static volatile int alarm_calls;

static int on_vblank(int cause, void *argument)
{
    (void)cause;
    (void)argument;
    vblanks = vblanks + 1;
    return 0;
}

static void on_alarm(int id, uint16_t time, void *argument)
{
    (void)time;
    (void)argument;
    results[2] = id;
    alarm_calls = alarm_calls + 1;
    results[3] = alarm_calls;
    results[4] = vblanks;
    iSignalSema(wake);
}

int main(void)
{
    wake = make_sema(0, 1);
    results[7] = wake;
    AddIntcHandler(INTC_VBLANK_S, on_vblank, 0, 0);
    EnableIntc(INTC_VBLANK_S);
    results[1] = vblanks;
    results[0] = SetAlarm(ALARM_TICKS, on_alarm, 0);
    results[5] = WaitSema(wake);
    SleepThread();
    results[6] = 1;
    return 0;
}
