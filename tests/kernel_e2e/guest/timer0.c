/* EE timer 0 on the bus clock with its compare interrupt, taken by an INTC
 * handler for the timer 0 cause while the main thread busy-loops. Two runs:
 * without ZRET (the count runs on past T0_COMP) and with ZRET (the count
 * restarts from 0 at T0_COMP; the handler re-arms three times by clearing
 * EQUF).
 *   0, 1    AddIntcHandler's answer, EnableIntc's answer
 *   2, 3    first run: the handler's a0 (cause) and a1 (argument)
 *   4, 5    first run: T0_MODE and T0_COUNT read in the handler
 *   6       first run: handler calls before the loop
 *   7       first run: loop turns until the handler ran (SPIN_LIMIT: never)
 *   8       first run: handler calls after the loop
 *   9       first run: T0_MODE after the loop (EQUF still set)
 *   10      first run: T0_MODE after writing 1 to EQUF
 *   11      the handler's a0 if it ever differed from the timer 0 cause
 *   12      second run: handler calls when the main thread saw the third
 *   13      second run: loop turns until then (SPIN_LIMIT: never)
 *   14-16   second run: T0_MODE read in the handler, calls 1-3
 *   17-19   second run: T0_COUNT read in the handler, calls 1-3
 *   20      second run: T0_MODE after the handler stopped the timer
 *   21      second run: iDisableIntc's answer in the third call
 *   22      warm-up turns done */
#include "e2e.h"

#define REG(address) (*(volatile uint32_t *)(address))
#define T0_COUNT 0x10000000u
#define T0_MODE 0x10000010u
#define T0_COMP 0x10000020u

#define MODE_ZRET 0x040u
#define MODE_CUE 0x080u
#define MODE_CMPE 0x100u
#define MODE_EQUF 0x400u
#define MODE_OVFF 0x800u

#define COMPARE 1000
#define REARMS 3
#define SPIN_LIMIT 20000000
#define WARM_UP_TURNS 250000

volatile int results[RESULT_WORDS];

static volatile int run;
static volatile int calls;

static int on_timer0(int cause, void *argument)
{
    uint32_t mode = REG(T0_MODE);
    uint32_t count = REG(T0_COUNT);
    if (cause != INTC_TIM0) results[11] = cause;
    calls = calls + 1;
    if (run == 1) {
        results[2] = cause;
        results[3] = (int)argument;
        results[4] = (int)mode;
        results[5] = (int)count;
        return 0;
    }
    if (calls <= REARMS) {
        results[13 + calls] = (int)mode;
        results[16 + calls] = (int)count;
    }
    if (calls < REARMS) {
        REG(T0_MODE) = mode; /* EQUF written 1: cleared, the compare can fire again */
    } else {
        results[21] = iDisableIntc(INTC_TIM0);
        REG(T0_MODE) = MODE_EQUF | MODE_OVFF; /* stopped, flags cleared */
    }
    return 0;
}

static void start_timer0(uint32_t mode)
{
    REG(T0_MODE) = MODE_EQUF | MODE_OVFF;
    REG(T0_COUNT) = 0;
    REG(T0_COMP) = COMPARE;
    REG(T0_MODE) = mode;
}

int main(void)
{
    volatile int spins;

    results[0] = AddIntcHandler(INTC_TIM0, on_timer0, 0, (void *)0xD1D2);
    results[1] = EnableIntc(INTC_TIM0);

    /* Guest time runs ahead of the host's before the timer starts. */
    for (spins = 0; spins < WARM_UP_TURNS; spins = spins + 1) {
    }
    results[22] = spins;

    run = 1;
    start_timer0(MODE_CUE | MODE_CMPE);
    results[6] = calls;
    spins = 0;
    while (calls == 0 && spins < SPIN_LIMIT) spins = spins + 1;
    results[7] = spins;
    results[8] = calls;
    results[9] = (int)REG(T0_MODE);
    REG(T0_MODE) = MODE_EQUF | MODE_CUE | MODE_CMPE;
    results[10] = (int)REG(T0_MODE);
    REG(T0_MODE) = MODE_EQUF | MODE_OVFF;

    run = 2;
    calls = 0;
    start_timer0(MODE_ZRET | MODE_CUE | MODE_CMPE);
    spins = 0;
    while (calls < REARMS && spins < SPIN_LIMIT) spins = spins + 1;
    results[12] = calls;
    results[13] = spins;
    results[20] = (int)REG(T0_MODE);
    return 0;
}
