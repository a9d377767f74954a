/* Waiting for the vertical blank: the vblank-start interrupt (INTC cause 2)
 * signals a semaphore that the main loop waits on. */
#include "demo.h"

#include <kit/threads.h>
#include <ps2/kernel.h>

#define INTC_VBLANK_START 2

static int vblank_sema;

static int on_vblank(int cause, void *argument)
{
    (void)cause;
    (void)argument;
    iSignalSema(vblank_sema);
    return 0;
}

void vblank_start(void)
{
    vblank_sema = kit_make_sema(0, 1);
    AddIntcHandler(INTC_VBLANK_START, on_vblank, 0, 0);
    EnableIntc(INTC_VBLANK_START);
}

void vblank_wait(void)
{
    /* A vblank that passed while the frame was drawn does not count: the
     * frame shows from the next one. */
    PollSema(vblank_sema);
    WaitSema(vblank_sema);
}
