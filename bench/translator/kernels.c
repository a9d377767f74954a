/* Benchmark kernels, compiled twice: natively for the host and for the R5900
 * (then translated). Each kernel works on its own static buffers and returns
 * a checksum, so that both builds can be checked against each other. */
#include <stdint.h>

#define CRC_BYTES (64 * 1024)
#define MATRIX 48
#define SORT_COUNT 4096
/* Keep this a multiple of four: bench_strings copies TEXT_BYTES / 4 whole words, and a remainder,
   terminator included, would stay uncopied. */
#define TEXT_BYTES 8192

static uint8_t crcData[CRC_BYTES];
static uint32_t crcTable[256];
static float matrixA[MATRIX * MATRIX], matrixB[MATRIX * MATRIX], matrixC[MATRIX * MATRIX];
static uint32_t sortData[SORT_COUNT];
static char textSource[TEXT_BYTES], textCopy[TEXT_BYTES];

/* Linear congruential step modulo 2^32 by unsigned wrap-around. The low bits repeat quickly, so
   bench_init takes its values from the high ones. */
static uint32_t nextRandom(uint32_t* state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

/* Must run before the CRC, matrix and string kernels; bench_sort fills its own data. One state
   feeds all the buffers in turn, so adding or reordering draws changes the later data and the
   checksums. */
void bench_init(void)
{
    uint32_t state = 12345;
    for (uint32_t i = 0; i < CRC_BYTES; ++i) crcData[i] = (uint8_t)(nextRandom(&state) >> 24);
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
    for (uint32_t i = 0; i < MATRIX * MATRIX; ++i) {
        /* Twelve random bits give 0..4095, so values run from -0.5 to 4095/4096 - 0.5 =
           0.499755859375, all exact in a float. */
        matrixA[i] = (float)(nextRandom(&state) >> 20) / 4096.0f - 0.5f;
        matrixB[i] = (float)(nextRandom(&state) >> 20) / 4096.0f - 0.5f;
    }
    /* Five bits added to 'a' give codes 97 to 128: never zero, so the only terminator is the last
       byte. */
    for (uint32_t i = 0; i < TEXT_BYTES - 1; ++i) textSource[i] = (char)('a' + (nextRandom(&state) >> 27));
    textSource[TEXT_BYTES - 1] = 0;
}

uint32_t bench_crc32(void)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < CRC_BYTES; ++i) crc = crcTable[(crc ^ crcData[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t bench_matrix(void)
{
    for (int i = 0; i < MATRIX; ++i)
        for (int j = 0; j < MATRIX; ++j) {
            float sum = 0.0f;
            /* The order of additions matters: the checksum takes in the raw bits of each sum, so
               different rounding changes it. */
            for (int k = 0; k < MATRIX; ++k) sum += matrixA[i * MATRIX + k] * matrixB[k * MATRIX + j];
            matrixC[i * MATRIX + j] = sum;
        }
    uint32_t check = 0;
    for (int i = 0; i < MATRIX * MATRIX; ++i) {
        union { float f; uint32_t u; } bits;
        bits.f = matrixC[i];
        check = check * 31u + bits.u;
    }
    return check;
}

/* Shell sort of fresh pseudo-random data (no recursion, no library calls). */
uint32_t bench_sort(void)
{
    /* Reseeded on each call, so every run sorts the same unsorted data. */
    uint32_t state = 777;
    for (int i = 0; i < SORT_COUNT; ++i) sortData[i] = nextRandom(&state);
    /* The final gap of 1 is a plain insertion sort, which guarantees full order whatever the
       earlier passes did. */
    static const int gaps[] = {1750, 701, 301, 132, 57, 23, 10, 4, 1};
    for (unsigned g = 0; g < sizeof gaps / sizeof gaps[0]; ++g) {
        const int gap = gaps[g];
        for (int i = gap; i < SORT_COUNT; ++i) {
            const uint32_t value = sortData[i];
            int j = i;
            /* Testing j >= gap first keeps the index from going negative. */
            while (j >= gap && sortData[j - gap] > value) {
                sortData[j] = sortData[j - gap];
                j -= gap;
            }
            sortData[j] = value;
        }
    }
    uint32_t check = 0;
    for (int i = 0; i < SORT_COUNT; i += 64) check = check * 33u + sortData[i];
    return check;
}

/* Copies, lengths and comparisons of strings, word-wise and byte-wise. */
static void copyWords(uint32_t* to, const uint32_t* from, uint32_t words)
{
    for (uint32_t i = 0; i < words; ++i) to[i] = from[i];
}
static uint32_t length(const char* s)
{
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}
static int compare(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    /* Unsigned bytes make the result independent of whether plain char is signed. */
    return (unsigned char)*a - (unsigned char)*b;
}
uint32_t bench_strings(void)
{
    uint32_t check = 0;
    for (int round = 0; round < 8; ++round) {
        /* A fresh copy undoes the 'Z' and 'Q' edits of the previous round. */
        copyWords((uint32_t*)textCopy, (const uint32_t*)textSource, TEXT_BYTES / 4);
        /* 'Z' (90) does not occur in the source, so compare stops exactly here: round 2 matches
           1994 characters first. Against an 'a' it returns 90 - 97 = -7, which wraps when added to
           check. */
        textCopy[(round * 997) % (TEXT_BYTES - 1)] = 'Z';
        check += length(textCopy) + (uint32_t)compare(textCopy, textSource);
        for (uint32_t i = 0; i < TEXT_BYTES - 1; ++i)
            if (textCopy[i] == 'q') textCopy[i] = 'Q';
        check = check * 7u + (uint8_t)textCopy[round * 31];
    }
    return check;
}
