/* The C library's memory and string routines, with real guest bodies.
 *
 * The runtime answers these names on the host, but GCC also calls memcpy,
 * memset and memmove on its own (struct copies, zeroed arrays), and a program
 * must behave the same whether or not a name is replaced. Plain byte loops:
 * small and obviously right; speed is the host handler's business.
 *
 * Loop-to-call pattern recognition is off for this file: it would turn the
 * loop inside memset into a call of memset. */
#pragma GCC optimize("no-tree-loop-distribute-patterns")
#include <ps2/libs.h>

void *memcpy(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    if (d == s || n == 0) return dst;
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        d += n;
        s += n;
        while (n--) *--d = *--s;
    }
    return dst;
}

void *memset(void *dst, int value, size_t n)
{
    unsigned char *d = dst;
    while (n--) *d++ = (unsigned char)value;
    return dst;
}

void memclr(void *dst, size_t n) { memset(dst, 0, n); }

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = a, *y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

void *memchr(const void *p, int value, size_t n)
{
    const unsigned char *s = p;
    for (; n; --n, ++s)
        if (*s == (unsigned char)value) return (void *)s;
    return 0;
}

size_t strlen(const char *s)
{
    const char *p = s;
    while (*p) ++p;
    return (size_t)(p - s);
}

char *strcpy(char *dst, const char *src)
{
    char *d = dst;
    while ((*d++ = *src++)) {}
    return dst;
}

/* Copies at most n bytes and pads with NULs; no terminator when src is as
 * long as n or longer (the C rule). */
char *strncpy(char *dst, const char *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

int strcmp(const char *a, const char *b)
{
    while (*a && *a == *b) { ++a; ++b; }
    return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char *a, const char *b, size_t n)
{
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (unsigned char)*a - (unsigned char)*b;
        if (!*a) break;
    }
    return 0;
}

static int lowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int strcasecmp(const char *a, const char *b)
{
    int x, y;
    do {
        x = lowerAscii((unsigned char)*a++);
        y = lowerAscii((unsigned char)*b++);
    } while (x && x == y);
    return x - y;
}

char *strcat(char *dst, const char *src)
{
    strcpy(dst + strlen(dst), src);
    return dst;
}

char *strncat(char *dst, const char *src, size_t n)
{
    char *d = dst + strlen(dst);
    while (n-- && *src) *d++ = *src++;
    *d = 0;
    return dst;
}

char *strchr(const char *s, int c)
{
    for (;; ++s) {
        if (*s == (char)c) return (char *)s;
        if (!*s) return 0;
    }
}

char *strrchr(const char *s, int c)
{
    const char *found = 0;
    for (;; ++s) {
        if (*s == (char)c) found = s;
        if (!*s) return (char *)found;
    }
}

char *strstr(const char *haystack, const char *needle)
{
    size_t n = strlen(needle);
    if (n == 0) return (char *)haystack;
    for (; *haystack; ++haystack)
        if (*haystack == *needle && strncmp(haystack, needle, n) == 0) return (char *)haystack;
    return 0;
}
