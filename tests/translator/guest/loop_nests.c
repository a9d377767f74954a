/* Loop nests the translator may run eight outer iterations at a time, and
 * nests of the same shape where it must not: inner loops of different lengths
 * per outer iteration, stores into what later iterations load, inner loops
 * too long for one group, outer loops too short for one, and pointers outside
 * plain RAM. Every result goes into out[]; the same file compiled for the
 * host is the oracle. */
#include <stdint.h>

#define ROWS 12
#define INNER 24
#define COLUMNS 20

static float left[ROWS * INNER], right[INNER * COLUMNS], product[ROWS * COLUMNS];
static int32_t image[INNER * COLUMNS], sums[COLUMNS];
static float line[96], prefix[96];

static uint32_t bitsOf(float f)
{
    union { float f; uint32_t u; } b;
    b.f = f;
    return b.u;
}

static uint32_t mix(uint32_t h, uint32_t v) { return h * 33u + v; }

static uint32_t seed = 2024;
static uint32_t nextRandom(void)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

/* The product of a ROWS x INNER and an INNER x COLUMNS matrix: 20 columns per
 * row, so two groups of eight and four iterations in the ordinary form. */
__attribute__((noinline)) static void multiply(const float* a, const float* b, float* c, int columns)
{
    for (int i = 0; i < ROWS; ++i)
        for (int j = 0; j < columns; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < INNER; ++k) sum += a[i * INNER + k] * b[k * COLUMNS + j];
            c[i * COLUMNS + j] = sum;
        }
}

/* Column sums of an integer image: the lanes' accumulators are GPRs. */
__attribute__((noinline)) static void columnSums(const int32_t* img, int32_t* out, int rows)
{
    for (int j = 0; j < COLUMNS; ++j) {
        int32_t s = 0;
        for (int k = 0; k < rows; ++k) s += img[k * COLUMNS + j] - (k ^ j);
        out[j] = s;
    }
}

/* Each sum reads the values stored before it: what an iteration stores, a
 * later one loads. */
__attribute__((noinline)) static void runningSums(float* v, int n, int window)
{
    for (int j = 0; j < n; ++j) {
        float s = 0.0f;
        for (int k = 0; k < window; ++k) s += v[k + j] * 0.5f;
        v[j + window] = s;
    }
}

/* Column sums scaled by a weight loaded after the inner loop. */
__attribute__((noinline)) static void weightedSums(const float* m, const float* weights, float* out)
{
    for (int j = 0; j < COLUMNS; ++j) {
        float s = 0.0f;
        for (int k = 0; k < INNER; ++k) s += m[k * COLUMNS + j];
        out[j] = s * weights[j];
    }
}

/* Sums over a window that grows with the outer index: every iteration's inner
 * loop runs once more than the one before. */
__attribute__((noinline)) static void growingSums(const float* v, float* out, int n)
{
    for (int j = 0; j < n; ++j) {
        float s = 0.0f;
        const float* p = v;
        const float* end = v + j + 1;
        do {
            s += *p * 1.5f;
            ++p;
        } while (p != end);
        out[j] = s;
    }
}

void kernel_loop_nests(uint32_t* out)
{
    seed = 2024;
    for (int i = 0; i < ROWS * INNER; ++i) left[i] = (float)(nextRandom() & 0xFFF) / 1024.0f - 2.0f;
    for (int i = 0; i < INNER * COLUMNS; ++i) right[i] = (float)(nextRandom() & 0xFFF) / 512.0f - 4.0f;
    for (int i = 0; i < INNER * COLUMNS; ++i) image[i] = (int32_t)(nextRandom() & 0xFFFF) - 0x8000;

    uint32_t h = 0;
    multiply(left, right, product, COLUMNS);
    for (int i = 0; i < ROWS * COLUMNS; ++i) h = mix(h, bitsOf(product[i]));
    out[0] = h;

    /* The same through the matrices' KSEG0 addresses (on the guest): the
     * lanes' pointers are outside plain RAM. */
#if defined(__mips__)
    const uintptr_t kseg0 = 0x80000000u;
#else
    const uintptr_t kseg0 = 0;
#endif
    for (int i = 0; i < ROWS * COLUMNS; ++i) product[i] = 0.0f;
    multiply((const float*)((uintptr_t)left | kseg0), (const float*)((uintptr_t)right | kseg0),
             (float*)((uintptr_t)product | kseg0), COLUMNS);
    h = 0;
    for (int i = 0; i < ROWS * COLUMNS; ++i) h = mix(h, bitsOf(product[i]));
    out[1] = h;

    /* Five columns only: fewer outer iterations than one group. */
    for (int i = 0; i < ROWS * COLUMNS; ++i) product[i] = 0.0f;
    multiply(left, right, product, 5);
    h = 0;
    for (int i = 0; i < ROWS * COLUMNS; ++i) h = mix(h, bitsOf(product[i]));
    out[2] = h;

    /* Sixteen columns: the second group ends the loop. */
    for (int i = 0; i < ROWS * COLUMNS; ++i) product[i] = 0.0f;
    multiply(left, right, product, 16);
    h = 0;
    for (int i = 0; i < ROWS * COLUMNS; ++i) h = mix(h, bitsOf(product[i]));
    out[8] = h;

    columnSums(image, sums, INNER);
    h = 0;
    for (int j = 0; j < COLUMNS; ++j) h = mix(h, (uint32_t)sums[j]);
    out[3] = h;
    /* Inner loops of 80 and of 1 iteration. */
    static int32_t tall[80 * COLUMNS];
    for (int i = 0; i < 80 * COLUMNS; ++i) tall[i] = (int32_t)(nextRandom() & 0xFF);
    columnSums(tall, sums, 80);
    h = 0;
    for (int j = 0; j < COLUMNS; ++j) h = mix(h, (uint32_t)sums[j]);
    out[4] = h;
    columnSums(tall, sums, 1);
    h = 0;
    for (int j = 0; j < COLUMNS; ++j) h = mix(h, (uint32_t)sums[j]);
    out[5] = h;

    for (int i = 0; i < 96; ++i) line[i] = (float)(nextRandom() & 0xFF) / 16.0f;
    runningSums(line, 40, 8);
    h = 0;
    for (int i = 0; i < 96; ++i) h = mix(h, bitsOf(line[i]));
    out[6] = h;

    weightedSums(right, line, prefix);
    h = 0;
    for (int j = 0; j < COLUMNS; ++j) h = mix(h, bitsOf(prefix[j]));
    out[9] = h;

    growingSums(line, prefix, 30);
    h = 0;
    for (int i = 0; i < 30; ++i) h = mix(h, bitsOf(prefix[i]));
    out[7] = h;
}
