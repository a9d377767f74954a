/* The C library's small stdlib routines with real guest bodies: abs, rand,
 * srand, and an allocator for programs that run without the host's
 * malloc. */
#include <ps2/kernel.h>
#include <ps2/libs.h>

int abs(int x) { return x < 0 ? -x : x; }

/* Linear congruential generator with the classic C library constants; the
 * answer is 15 bits wide, as the host's answer is. */
static unsigned int randomState = 1;

int rand(void)
{
    randomState = randomState * 1103515245u + 12345u;
    return (int)((randomState >> 16) & 0x7FFF);
}

void srand(unsigned int seed) { randomState = seed; }


/* Bump allocator between the end of the image and the kernel's end of heap.
 * Every block carries its size in a 16-byte header (16 keeps quadword
 * alignment for LQ/SQ); free() keeps the memory. The host's malloc replaces
 * all of this when the runtime answers the names. */
extern char _end[];
static unsigned int heapNext;
static unsigned int heapLimit;

static void *allocateAligned(size_t size, size_t alignment)
{
    if (heapNext == 0) {
        heapNext = ((unsigned int)_end + 15u) & ~15u;
        void *limit = EndOfHeap();
        heapLimit = limit ? (unsigned int)limit : 0x01F00000u;
    }
    if (alignment < 16) alignment = 16;
    if (alignment & (alignment - 1)) return 0;
    unsigned int block = (heapNext + 16u + (alignment - 1)) & ~(alignment - 1);
    unsigned int bytes = ((unsigned int)size + 15u) & ~15u;
    if (size > 0x7FFFFFFFu || block < heapNext || block + bytes > heapLimit || block + bytes < block)
        return 0;
    *(size_t *)(block - 16u) = size;
    heapNext = block + bytes;
    return (void *)block;
}

void *malloc(size_t size) { return allocateAligned(size, 16); }
void *memalign(size_t alignment, size_t size) { return allocateAligned(size, alignment); }
void free(void *p) { (void)p; }

void *calloc(size_t count, size_t size)
{
    if (size && count > 0xFFFFFFFFu / size) return 0;
    void *p = malloc(count * size);
    if (p) memset(p, 0, count * size);
    return p;
}

void *realloc(void *p, size_t size)
{
    if (!p) return malloc(size);
    size_t old = *(size_t *)((char *)p - 16);
    void *q = malloc(size);
    if (q) memcpy(q, p, old < size ? old : size);
    return q;
}
