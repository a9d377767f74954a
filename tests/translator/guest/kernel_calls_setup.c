/* The other side of kernel_calls.S: a semaphore with count 0 and a signaller
 * thread below the main thread's priority. It runs only while the main thread
 * waits; each pass raises `wakeups` and signals once, which puts the main
 * thread back at once. Five wakeups are owed; three spare ones marked 99
 * follow, so that a WaitSema run a second time shows as a wrong count instead
 * of a hang. */
#include <kit/threads.h>

volatile int wakeups;

static char signallerStack[0x4000] __attribute__((aligned(16)));
static int semaphore;

static void signaller(void *argument)
{
    (void)argument;
    for (int i = 1; i <= 5; ++i) {
        wakeups = i;
        SignalSema(semaphore);
    }
    for (int i = 0; i < 3; ++i) {
        wakeups = 99;
        SignalSema(semaphore);
    }
}

int kernel_calls_setup(void)
{
    semaphore = kit_make_sema(0, 8);
    StartThread(kit_make_thread(signaller, signallerStack, sizeof signallerStack, 10), (void *)0);
    return semaphore;
}
