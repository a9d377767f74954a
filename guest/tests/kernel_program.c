/* Kit test program for the kernel calls: a second thread and a semaphore. */
#include <ps2/kernel.h>
#include <ps2/libs.h>

/* Starts a worker thread and blocks on a semaphore until it signals; the worker adds its argument
   to the counter first, so main prints and returns 5 only after the addition. */
static int semaphore;
static volatile int counter;
static unsigned char workerStack[0x1000] __attribute__((aligned(16)));

static void worker(void *arg)
{
    counter += (int)arg;
    SignalSema(semaphore);
    ExitThread();
}

static void onAlarm(int id, uint16_t time, void *arg)
{
    (void)id;
    (void)time;
    (void)arg;
}

int main(void)
{
    InitThread();
    ReleaseAlarm(SetAlarm(100, onAlarm, 0));
    ee_sema_t sema = { 0 };
    sema.init_count = 0;
    sema.max_count = 1;
    semaphore = CreateSema(&sema);

    ee_thread_t thread = { 0 };
    thread.func = worker;
    thread.stack = workerStack;
    thread.stack_size = sizeof workerStack;
    thread.initial_priority = 10;
    int id = CreateThread(&thread);
    StartThread(id, (void *)5);
    WaitSema(semaphore);
    /* The wait left the count at 0; this raises it to the maximum of 1, which the poll takes
       without blocking. */
    iSignalSema(semaphore);
    PollSema(semaphore);
    printf("contador %d\n", counter);
    DeleteSema(semaphore);
    FlushCache(0);
    return counter;
}
