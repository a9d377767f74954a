/* The other side of kernel_calls.S: a semaphore with count 0 and a signaller
 * thread below the main thread's priority. It runs only while the main thread
 * waits; each pass raises `wakeups` and signals once, which puts the main
 * thread back at once. Five wakeups are owed; three spare ones marked 99
 * follow, so that a WaitSema run a second time shows as a wrong count instead
 * of a hang. */
#include <ps2/kernel.h>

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
    ee_sema_t sema;
    sema.count = 0;
    sema.max_count = 8;
    sema.init_count = 0;
    sema.wait_threads = 0;
    sema.attr = 0;
    sema.option = 0;
    semaphore = CreateSema(&sema);

    ee_thread_t thread;
    thread.status = 0;
    thread.func = signaller;
    thread.stack = signallerStack;
    thread.stack_size = sizeof signallerStack;
    thread.gp_reg = 0;
    thread.initial_priority = 10;
    thread.current_priority = 0;
    thread.attr = 0;
    thread.option = 0;
    StartThread(CreateThread(&thread), (void *)0);
    return semaphore;
}
