/* Arithmetic helpers that GCC calls for what the R5900 cannot do in one
 * instruction, in place of the libgcc that Debian ships no EABI build of.
 *
 * The R5900 has 64-bit registers and 64-bit add, subtract, shift and compare,
 * but no 64-bit multiply or divide (no DMULT/DDIV): GCC turns `long long`
 * products and quotients into calls of __muldi3, __divdi3 and friends. These
 * are written so that they never need the operations they implement: the
 * product is built from 32 x 32 -> 64 MULTU steps, the quotient by shift and
 * subtract. Conversions between float and 64-bit integers go through the same
 * kind of code because the FPU only converts 32-bit words. */
#include <stdint.h>

typedef int64_t DItype;
typedef uint64_t UDItype;

/* One MULTU: the full 64-bit product of two 32-bit words (HI:LO). The
 * portable form lets the kit's tests run this file natively against the
 * host's own 64-bit arithmetic. */
static UDItype multiplyWords(uint32_t a, uint32_t b)
{
#if defined(__mips__)
    uint32_t hi, lo;
    __asm__("multu %2, %3\n\tmfhi %0\n\tmflo %1" : "=r"(hi), "=r"(lo) : "r"(a), "r"(b) : "hi", "lo");
    return ((UDItype)hi << 32) | lo;
#else
    return (UDItype)a * b;
#endif
}

UDItype __muldi3(UDItype a, UDItype b);
UDItype __udivmoddi4(UDItype n, UDItype d, UDItype *remainder);
UDItype __udivdi3(UDItype n, UDItype d);
UDItype __umoddi3(UDItype n, UDItype d);
DItype __divdi3(DItype n, DItype d);
DItype __moddi3(DItype n, DItype d);
DItype __negdi2(DItype a);
int __cmpdi2(DItype a, DItype b);
int __ucmpdi2(UDItype a, UDItype b);
int __clzsi2(uint32_t a);
int __ctzsi2(uint32_t a);
int __clzdi2(UDItype a);
int __ctzdi2(UDItype a);
int __popcountsi2(uint32_t a);
int __popcountdi2(UDItype a);
float __floatdisf(DItype a);
float __floatundisf(UDItype a);
DItype __fixsfdi(float a);
UDItype __fixunssfdi(float a);
uint32_t __fixunssfsi(float a);

UDItype __muldi3(UDItype a, UDItype b)
{
    uint32_t al = (uint32_t)a, ah = (uint32_t)(a >> 32);
    uint32_t bl = (uint32_t)b, bh = (uint32_t)(b >> 32);
    UDItype low = multiplyWords(al, bl);
    /* The cross products only reach the upper word; their own upper halves
     * fall off the 64-bit result. */
    uint32_t cross = al * bh + ah * bl;
    return low + ((UDItype)cross << 32);
}

/* Unsigned 64-bit division by shift and subtract, one quotient bit per step.
 * Division by zero yields an all-ones quotient and the dividend as the
 * remainder (the R5900's DIVU leaves undefined values; we pick a fixed one). */
UDItype __udivmoddi4(UDItype n, UDItype d, UDItype *remainder)
{
    if (d == 0) {
        if (remainder) *remainder = n;
        return ~(UDItype)0;
    }
    if (d > n) {
        if (remainder) *remainder = n;
        return 0;
    }
    /* Both fit in 32 bits: DIVU does it in one step. */
    if ((n >> 32) == 0) {
        uint32_t q = (uint32_t)n / (uint32_t)d;
        if (remainder) *remainder = (uint32_t)n - q * (uint32_t)d;
        return q;
    }
    int shift = __clzdi2(d) - __clzdi2(n);
    UDItype divisor = d << shift;
    UDItype quotient = 0;
    for (int i = 0; i <= shift; ++i) {
        quotient <<= 1;
        if (n >= divisor) {
            n -= divisor;
            quotient |= 1;
        }
        divisor >>= 1;
    }
    if (remainder) *remainder = n;
    return quotient;
}

UDItype __udivdi3(UDItype n, UDItype d) { return __udivmoddi4(n, d, 0); }

UDItype __umoddi3(UDItype n, UDItype d)
{
    UDItype r;
    __udivmoddi4(n, d, &r);
    return r;
}

/* Signed forms truncate toward zero, as C requires: the remainder takes the
 * sign of the dividend. */
DItype __divdi3(DItype n, DItype d)
{
    UDItype un = n < 0 ? -(UDItype)n : (UDItype)n;
    UDItype ud = d < 0 ? -(UDItype)d : (UDItype)d;
    UDItype q = __udivmoddi4(un, ud, 0);
    return (DItype)(((n < 0) != (d < 0)) ? -q : q);
}

DItype __moddi3(DItype n, DItype d)
{
    UDItype un = n < 0 ? -(UDItype)n : (UDItype)n;
    UDItype ud = d < 0 ? -(UDItype)d : (UDItype)d;
    UDItype r;
    __udivmoddi4(un, ud, &r);
    return (DItype)(n < 0 ? -r : r);
}

DItype __negdi2(DItype a) { return (DItype)(-(UDItype)a); }

/* libgcc's comparison convention: 0 less, 1 equal, 2 greater. */
int __cmpdi2(DItype a, DItype b) { return a < b ? 0 : (a == b ? 1 : 2); }
int __ucmpdi2(UDItype a, UDItype b) { return a < b ? 0 : (a == b ? 1 : 2); }

/* Bit counts; the results for 0 are undefined in libgcc, we answer the width. */
int __clzsi2(uint32_t a)
{
    int n = 0;
    if (a == 0) return 32;
    while (!(a & 0x80000000u)) { a <<= 1; ++n; }
    return n;
}

int __ctzsi2(uint32_t a)
{
    int n = 0;
    if (a == 0) return 32;
    while (!(a & 1u)) { a >>= 1; ++n; }
    return n;
}

int __clzdi2(UDItype a)
{
    uint32_t hi = (uint32_t)(a >> 32);
    return hi ? __clzsi2(hi) : 32 + __clzsi2((uint32_t)a);
}

int __ctzdi2(UDItype a)
{
    uint32_t lo = (uint32_t)a;
    return lo ? __ctzsi2(lo) : 32 + __ctzsi2((uint32_t)(a >> 32));
}

int __popcountsi2(uint32_t a)
{
    int n = 0;
    for (; a; a &= a - 1) ++n;
    return n;
}

int __popcountdi2(UDItype a) { return __popcountsi2((uint32_t)a) + __popcountsi2((uint32_t)(a >> 32)); }

/* float <-> 64-bit integer. CVT.S.W converts only signed 32-bit words, so a
 * 64-bit value is converted as hi * 2^32 + lo. Rounding can differ from a
 * correctly rounded conversion by one unit in the last place for values
 * above 2^24 (a double rounding); exact for smaller magnitudes. */
float __floatundisf(UDItype a)
{
    uint32_t hi = (uint32_t)(a >> 32), lo = (uint32_t)a;
    float fhi = (float)(int32_t)(hi >> 1) * 2.0f + (float)(int32_t)(hi & 1u);
    float flo = (float)(int32_t)(lo >> 1) * 2.0f + (float)(int32_t)(lo & 1u);
    return fhi * 4294967296.0f + flo;
}

float __floatdisf(DItype a)
{
    if (a < 0) return -__floatundisf(-(UDItype)a);
    return __floatundisf((UDItype)a);
}

/* Truncation toward zero; out-of-range values saturate (the FPU's own
 * CVT.W.S saturates the same way). */
UDItype __fixunssfdi(float a)
{
    if (!(a > 0.0f)) return 0; /* negative and NaN */
    if (a >= 18446744073709551616.0f) return ~(UDItype)0;
    float hiPart = a * (1.0f / 4294967296.0f);
    uint32_t hi = __fixunssfsi(hiPart);
    float rest = a - (float)__floatundisf((UDItype)hi << 32);
    uint32_t lo = rest > 0.0f ? __fixunssfsi(rest) : 0;
    return ((UDItype)hi << 32) + lo;
}

DItype __fixsfdi(float a)
{
    if (a != a) return 0;
    if (a >= 9223372036854775808.0f) return (DItype)0x7FFFFFFFFFFFFFFFll;
    if (a <= -9223372036854775808.0f) return (DItype)(-0x7FFFFFFFFFFFFFFFll - 1);
    if (a < 0.0f) return -(DItype)__fixunssfdi(-a);
    return (DItype)__fixunssfdi(a);
}

uint32_t __fixunssfsi(float a)
{
    if (!(a > 0.0f)) return 0;
    if (a >= 4294967296.0f) return 0xFFFFFFFFu;
    if (a < 2147483648.0f) return (uint32_t)(int32_t)a;
    return (uint32_t)(int32_t)(a - 2147483648.0f) + 0x80000000u;
}
