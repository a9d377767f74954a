/* sceMpegDelete while another thread waits in sceMpegGetPicture: a handle
 * with no data and no callback makes the picture call wait; the waiter runs
 * at a higher priority than main, so it is blocked before main goes on.
 * Main deletes the handle, which releases the wait, and then lets the waiter
 * run. The test reads what each side saw from results[]. */
#include <kit/threads.h>
#include <ps2/kernel.h>
#include <ps2/libs.h>

volatile int results[64];
static sceMpeg mpeg;
static unsigned char workArea[0x2000] __attribute__((aligned(64)));
static unsigned char picture[4 * 48 * 64] __attribute__((aligned(64)));
static unsigned char stack[0x4000] __attribute__((aligned(16)));

static void waiter(void *argument) {
    (void)argument;
    results[1] = 1; /* started */
    results[2] = sceMpegGetPicture(&mpeg, picture, 12);
    results[3] = 1; /* returned */
}

int main(void) {
    results[2] = 0x1234;
    ChangeThreadPriority(GetThreadId(), 40);
    sceMpegInit();
    results[0] = sceMpegCreate(&mpeg, workArea, sizeof workArea) != 0;
    int thread = kit_make_thread(waiter, stack, sizeof stack, 20);
    StartThread(thread, 0);
    results[4] = results[1]; /* it ran and waits */
    results[5] = results[3];
    results[6] = sceMpegDelete(&mpeg);
    /* Main yields at its own priority until the waiter has returned. */
    for (int k = 0; k < 1000 && !results[3]; ++k) RotateThreadReadyQueue(40);
    results[7] = results[3];
    results[8] = 1; /* main's end */
    return 0;
}
