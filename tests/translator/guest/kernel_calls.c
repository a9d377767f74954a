/* Control flow the translator must get right, computed into out[]: direct
 * and deep recursion, calls through function pointers (JALR), a switch that
 * GCC turns into a jump table, loops with early exits, and string and copy
 * loops. The same file is compiled for the host as the oracle. */
#include <stdint.h>

typedef uint32_t (*Operation)(uint32_t, uint32_t);

static uint32_t add(uint32_t a, uint32_t b) { return a + b; }
static uint32_t mul(uint32_t a, uint32_t b) { return a * b; }
static uint32_t rotl(uint32_t a, uint32_t b) { return (a << (b & 31)) | (a >> ((32 - b) & 31)); }
static uint32_t xorShift(uint32_t a, uint32_t b) { return a ^ (b << 3) ^ (a >> 7); }

static volatile Operation operations[4] = {add, mul, rotl, xorShift};
static volatile int depth = 18;

__attribute__((noinline)) static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

__attribute__((noinline)) static uint32_t ackermannish(uint32_t m, uint32_t n)
{
    if (m == 0) return n + 1;
    if (n == 0) return ackermannish(m - 1, 1);
    return ackermannish(m - 1, ackermannish(m, n - 1));
}

static volatile int seed = 0x5A5;

/* Each case computes something of its own, so GCC emits a jump table. */
__attribute__((noinline)) static int classify(int x)
{
    int s = seed;
    switch (x) {
    case 0: return s + 11;
    case 1: return s ^ 0x23;
    case 2: return (s << 3) - x;
    case 3: return s * 47;
    case 4: return (s >> 2) | 0x59;
    case 5: return s - 61 * x;
    case 6: return ~s;
    case 7: return s & 0x89;
    case 9: return s % 97;
    default: return -1;
    }
}

__attribute__((noinline)) static uint32_t stringWork(char* buffer)
{
    static const char text[] = "translated code runs at native speed";
    uint32_t n = 0;
    while (text[n]) {
        buffer[n] = (char)(text[n] >= 'a' && text[n] <= 'z' ? text[n] - 32 : text[n]);
        ++n;
    }
    buffer[n] = 0;
    uint32_t hash = 5381;
    for (uint32_t i = 0; buffer[i]; ++i) hash = hash * 33u + (uint8_t)buffer[i];
    return hash ^ n;
}

void kernel_calls(uint32_t* out)
{
    out[0] = (uint32_t)fib(depth);
    out[1] = ackermannish(2, 3);
    uint32_t acc = 0x12345678u;
    for (int i = 0; i < 64; ++i) acc = operations[i & 3](acc, (uint32_t)i * 2654435761u);
    out[2] = acc;
    uint32_t sum = 0;
    for (int i = -2; i < 12; ++i) sum = sum * 31u + (uint32_t)classify(i);
    out[3] = sum;
    char buffer[64];
    out[4] = stringWork(buffer);
    out[5] = (uint32_t)(uint8_t)buffer[3] | ((uint32_t)(uint8_t)buffer[10] << 8);
    /* A loop with a data-dependent exit. */
    uint32_t x = 27, steps = 0;
    while (x != 1) {
        x = (x & 1) ? 3 * x + 1 : x / 2;
        ++steps;
    }
    out[6] = steps;
    out[7] = 0xC0FFEEu;
}
