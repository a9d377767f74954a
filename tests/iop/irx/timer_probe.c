/* An IOP module that drives the hardware timers through timrman and reports
 * what they did through an RPC server (SID 0x0000'7A01; every call answers
 * the report, 64 words). Times are the system clock's low word.
 *   0       0x71E70000 + number of report words in use
 *   1       AllocHardTimer(1, 16, 1): a 16-bit system-clock timer
 *   2, 3    SetupHardTimer and SetTimerHandler (compare 1000) of it
 *   4, 5    the time before StartHardTimer, and its answer
 *   6, 7    the compare handler's first and second calls (the first answers
 *           500, the second 0); 8 the calls seen long after; 9 the common
 *           argument the handler got was the one given
 *   10      StopHardTimer of the timer the handler stopped
 *   11-14   StartHardTimer again, then StartHardTimer, SetTimerHandler and
 *           StopHardTimer while it runs
 *   15      AllocHardTimer(4, 32, 1): the 32-bit timer with the line clock
 *   16      SetupHardTimer on the line clock; 17, 18 the times at its start
 *           and at its compare handler (compare 1)
 *   19      AllocHardTimer(1, 16, 1) again: the next 16-bit timer
 *   20-22   the time before its start, GetTimerCounter 2 ms later, the time
 *           after the read
 *   23-26   the first timer with prescale 8 and compare 100: the set-up
 *           answer, the start time, the handler's time, its calls
 *   27-30   bad ids: a wrong low part, beyond the sixth timer, 0, and
 *           negative
 *   31-34   the line-clock timer freed: FreeHardTimer, then GetTimerCounter,
 *           StartHardTimer and FreeHardTimer of its id
 *   35-38   SetupHardTimer: mode 2, the pixel clock on a timer without it,
 *           prescale 9 and 0
 *   39      StartHardTimer of a timer never set up
 *   40-42   the second 16-bit timer freed, then AllocHardTimer of the pixel
 *           clock (2, 16, 1) and of a prescale of 16 (1, 16, 16) */
#define PROBE_REPORT_SID 0x7A01
#include "probe_report.h"

static int common;

static volatile int compareCalls;

static unsigned int compareHandler(void* argument)
{
    uint32_t seen = now();
    report[9] = argument == &common;
    report[6 + compareCalls] = seen;
    return compareCalls++ == 0 ? 500 : 0;
}

static unsigned int lineHandler(void* argument)
{
    (void)argument;
    report[18] = now();
    return 0;
}

static volatile int prescaledCalls;

static unsigned int prescaledHandler(void* argument)
{
    (void)argument;
    report[25] = now();
    ++prescaledCalls;
    return 0;
}

static void probe(void* argument)
{
    int timer, line, other, unset;
    (void)argument;

    timer = AllocHardTimer(1, 16, 1);
    report[1] = timer;
    report[2] = SetupHardTimer(timer, 1, 0, 1);
    report[3] = SetTimerHandler(timer, 1000, compareHandler, &common);
    report[4] = now();
    report[5] = StartHardTimer(timer);
    DelayThread(1000);                        /* 36,864 cycles: both calls are due */
    DelayThread(1000);
    report[8] = compareCalls;
    report[10] = StopHardTimer(timer);
    report[11] = StartHardTimer(timer);
    report[12] = StartHardTimer(timer);
    report[13] = SetTimerHandler(timer, 100, prescaledHandler, 0);
    report[14] = StopHardTimer(timer);

    line = AllocHardTimer(4, 32, 1);
    report[15] = line;
    report[16] = SetupHardTimer(line, 4, 0, 1);
    SetTimerHandler(line, 1, lineHandler, 0);
    report[17] = now();
    StartHardTimer(line);
    DelayThread(1000);

    other = AllocHardTimer(1, 16, 1);
    report[19] = other;
    SetupHardTimer(other, 1, 0, 1);
    report[20] = now();
    StartHardTimer(other);
    DelayThread(2000);
    report[21] = GetTimerCounter(other);
    report[22] = now();

    report[23] = SetupHardTimer(timer, 1, 0, 8);
    SetTimerHandler(timer, 100, prescaledHandler, 0);
    report[24] = now();
    StartHardTimer(timer);
    DelayThread(1000);
    report[26] = prescaledCalls;

    report[27] = GetTimerCounter(other + 1);
    report[28] = GetTimerCounter(0x7BF8014B);
    report[29] = GetTimerCounter(0);
    report[30] = GetTimerCounter(-1);
    report[31] = FreeHardTimer(line);
    report[32] = GetTimerCounter(line);
    report[33] = StartHardTimer(line);
    report[34] = FreeHardTimer(line);

    report[35] = SetupHardTimer(timer, 1, 2, 1);
    report[36] = SetupHardTimer(timer, 2, 0, 1);
    report[37] = SetupHardTimer(timer, 1, 0, 9);
    report[38] = SetupHardTimer(timer, 1, 0, 0);
    unset = AllocHardTimer(1, 32, 1);
    report[39] = StartHardTimer(unset);
    report[40] = FreeHardTimer(other);
    report[41] = AllocHardTimer(2, 16, 1);
    report[42] = AllocHardTimer(1, 16, 16);
    report[0] = 0x71E70000 + 43;
}

int irx_main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return startProbe(probe);
}
