/* An alarm handler and a vblank-start INTC handler, each waking the main
 * thread from its WaitSema.
 *   0       SetAlarm's answer (the alarm id)
 *   1, 2, 3 the alarm handler's a0 (id), a2 (argument), calls
 *   4       the main thread's WaitSema answer after the alarm
 *   5       AddIntcHandler's answer      6  EnableIntc's answer
 *   7, 8    the INTC handler's a0 (cause) and a1 (argument) on every call
 *   9       INTC handler calls when the main thread woke
 *   10      the main thread's WaitSema answer after the vblanks
 *   11      the semaphore id
 *   12      the INTC handler's a0 if it ever differed from 2, else 0 */
#include "e2e.h"

#define VBLANKS 3

volatile int results[RESULT_WORDS];

static int wake;
static volatile int alarm_calls;
static volatile int vblank_calls;

static void on_alarm(int id, uint16_t time, void *argument)
{
    (void)time;
    results[1] = id;
    results[2] = (int)argument;
    alarm_calls = alarm_calls + 1;
    results[3] = alarm_calls;
    iSignalSema(wake);
}

static int on_vblank(int cause, void *argument)
{
    results[7] = cause;
    results[8] = (int)argument;
    if (cause != INTC_VBLANK_S) results[12] = cause;
    vblank_calls = vblank_calls + 1;
    if (vblank_calls == VBLANKS) {
        iDisableIntc(INTC_VBLANK_S);
        iSignalSema(wake);
    }
    return 0;
}

int main(void)
{
    wake = make_sema(0, 1);
    results[11] = wake;
    results[0] = SetAlarm(100, on_alarm, (void *)0xA1A2);
    results[4] = WaitSema(wake);

    results[5] = AddIntcHandler(INTC_VBLANK_S, on_vblank, 0, (void *)0xB1B2);
    results[6] = EnableIntc(INTC_VBLANK_S);
    results[10] = WaitSema(wake);
    results[9] = vblank_calls;
    return 0;
}
