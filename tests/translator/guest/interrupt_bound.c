/* How soon translated code takes an interrupt. EE timer 0 counts on the bus
 * clock (one tick per two EE cycles) and raises its compare interrupt at
 * T0_COMP; the INTC handler reads T0_COUNT first and stops the timer, so the
 * ticks past T0_COMP it finds are how long the guest ran on before it took
 * the interrupt.
 *   armed at N cycles: the main thread waits in a loop that polls a flag the
 *     handler sets, for each N of kArmedAt;
 *   raised during a long loop that never looks: a loop that calls a function,
 *     a stepped loop over an array, and a loop nest of the shape the
 *     translator runs eight outer iterations at a time.
 * out[3 * i] = handler calls, out[3 * i + 1] = T0_COMP, out[3 * i + 2] =
 * T0_COUNT in the handler, case i in the order above. */
#include <ps2/kernel.h>
#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))
#define T0_COUNT 0x10000000u
#define T0_MODE 0x10000010u
#define T0_COMP 0x10000020u
#define MODE_CUE 0x080u
#define MODE_CMPE 0x100u
#define MODE_EQUF 0x400u
#define MODE_OVFF 0x800u

#define POLL_LIMIT 10000000
#define LONG_COMPARE 10000 /* ticks: 20,000 EE cycles into a loop of about 500,000 */

static const uint32_t kArmedAt[] = {600, 2000, 6000, 40000, 130000}; /* EE cycles */
#define ARMED_CASES (sizeof kArmedAt / sizeof kArmedAt[0])

static volatile int calls;
static volatile uint32_t seenCount;

static int onTimer0(int cause, void *argument)
{
    uint32_t count = REG(T0_COUNT);
    (void)cause;
    (void)argument;
    REG(T0_MODE) = MODE_EQUF | MODE_OVFF; /* stopped, flags cleared */
    seenCount = count;
    calls = calls + 1;
    return 0;
}

static void startTimer0(uint32_t compare)
{
    calls = 0;
    seenCount = 0;
    REG(T0_MODE) = MODE_EQUF | MODE_OVFF;
    REG(T0_COUNT) = 0;
    REG(T0_COMP) = compare;
    REG(T0_MODE) = MODE_CUE | MODE_CMPE;
}

static void record(uint32_t *out, uint32_t compare)
{
    out[0] = (uint32_t)calls;
    out[1] = compare;
    out[2] = seenCount;
}

/* A loop that calls a function at every turn. */
static volatile int sink;
__attribute__((noinline)) static int stepOnce(int value, int turn) { return value * 3 + turn; }
__attribute__((noinline)) static void callingLoop(int turns)
{
    int value = 1;
    int turn;
    for (turn = 0; turn < turns; ++turn)
        value = stepOnce(value, turn);
    sink = value;
}

/* A stepped loop: one load per turn at a base that moves by four bytes. */
#define WORDS 16384
static int32_t words[WORDS];
__attribute__((noinline)) static void steppedLoop(const int32_t *v, int n)
{
    int32_t sum = 0;
    int i;
    for (i = 0; i < n; ++i)
        sum += v[i];
    sink = sum;
}

/* A matrix product with an inner loop of 64: the translator runs eight
 * columns at a time, and such a group asks the kernel once, at its end. */
#define ROWS 2
#define INNER 64
#define COLUMNS 64
static float left[ROWS * INNER], right[INNER * COLUMNS], product[ROWS * COLUMNS];
__attribute__((noinline)) static void multiply(const float *a, const float *b, float *c, int columns)
{
    int i, j, k;
    for (i = 0; i < ROWS; ++i)
        for (j = 0; j < columns; ++j) {
            float sum = 0.0f;
            for (k = 0; k < INNER; ++k)
                sum += a[i * INNER + k] * b[k * COLUMNS + j];
            c[i * COLUMNS + j] = sum;
        }
}

void kernel_interrupt_bound(uint32_t *out)
{
    unsigned i;
    int k;
    AddIntcHandler(INTC_TIM0, onTimer0, 0, 0);
    EnableIntc(INTC_TIM0);
    for (k = 0; k < WORDS; ++k)
        words[k] = k;
    for (k = 0; k < ROWS * INNER; ++k)
        left[k] = (float)(k & 7);
    for (k = 0; k < INNER * COLUMNS; ++k)
        right[k] = (float)(k & 3);

    for (i = 0; i < ARMED_CASES; ++i) {
        volatile int spins = 0;
        const uint32_t compare = kArmedAt[i] / 2;
        startTimer0(compare);
        while (calls == 0 && spins < POLL_LIMIT)
            spins = spins + 1;
        record(out + 3 * i, compare);
    }

    startTimer0(LONG_COMPARE);
    callingLoop(40000);
    record(out + 3 * ARMED_CASES, LONG_COMPARE);

    startTimer0(LONG_COMPARE);
    steppedLoop(words, WORDS);
    record(out + 3 * ARMED_CASES + 3, LONG_COMPARE);

    startTimer0(LONG_COMPARE);
    multiply(left, right, product, COLUMNS);
    record(out + 3 * ARMED_CASES + 6, LONG_COMPARE);
    sink = (int)product[ROWS * COLUMNS - 1];
}
