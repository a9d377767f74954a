/* The C library's maths routines in single precision, with real guest bodies.
 *
 * The EE's FPU is single precision only, and PS2 programs call sin, cos, sqrt
 * and the rest on 32-bit floats (argument in f12, second one in f14, result in
 * f0). The runtime answers these names with the host's float functions; the
 * bodies here give results within a few units in the last place so that a
 * program that runs without the replacement still computes sensible values.
 * Polynomials are the usual minimax/Taylor ones after range reduction. */
#include <stdint.h>
#include <ps2/libs.h>

static uint32_t bitsOf(float x)
{
    union { float f; uint32_t u; } v = { x };
    return v.u;
}

static float floatOf(uint32_t u)
{
    union { uint32_t u; float f; } v = { u };
    return v.f;
}

static const float kPiOver2 = 1.57079637f;
static const float kPiOver2Low = -4.37113883e-08f; /* pi/2 - kPiOver2 */
static const float kTwoOverPi = 0.636619772f;
static const float kPi = 3.14159274f;

float fabs(float x) { return floatOf(bitsOf(x) & 0x7FFFFFFFu); }

/* |x| >= 2^23 is already integral (and NaN/inf pass through). */
float floor(float x)
{
    if (!(fabs(x) < 8388608.0f)) return x;
    float t = (float)(int32_t)x;
    return t > x ? t - 1.0f : t;
}

float ceil(float x)
{
    if (!(fabs(x) < 8388608.0f)) return x;
    float t = (float)(int32_t)x;
    return t < x ? t + 1.0f : t;
}

/* SQRT.S: the FPU's own square root (a negative input gives the FPU's
 * answer, not a NaN; the host's answer is NaN).
 * The EE encodes SQRT.S with its operand in the ft field (bits 16-20) and fs
 * zero; the cross assembler knows only the generic MIPS form with the operand
 * in fs, so the instruction is written as a word with fixed registers:
 * sqrt.s $f0, $f12 = 0x46000004 | 12 << 16. */
float sqrt(float x)
{
#if defined(__mips__)
    register float in __asm__("$f12") = x;
    register float r __asm__("$f0");
    __asm__(".word 0x460c0004" : "=f"(r) : "f"(in));
    return r;
#else
    return __builtin_sqrtf(x); /* the kit's tests run this file natively */
#endif
}

static int32_t roundToInt(float x) { return (int32_t)(x < 0.0f ? x - 0.5f : x + 0.5f); }

/* x = n * pi/2 + y, |y| <= pi/4 (for |x| below about 2^19; larger arguments
 * lose precision, as single-precision reduction does). */
static int32_t reduceQuarterPi(float x, float *y)
{
    int32_t n = roundToInt(x * kTwoOverPi);
    float fn = (float)n;
    *y = (x - fn * kPiOver2) - fn * kPiOver2Low;
    return n;
}

static float sinKernel(float x)
{
    float z = x * x;
    return x + x * z * (-1.66666672e-01f + z * (8.33333377e-03f + z * (-1.98412701e-04f + z * 2.75573143e-06f)));
}

static float cosKernel(float x)
{
    float z = x * x;
    return 1.0f - 0.5f * z + z * z * (4.16666679e-02f + z * (-1.38888892e-03f + z * (2.48015876e-05f + z * -2.75573143e-07f)));
}

float sin(float x)
{
    float y;
    switch (reduceQuarterPi(x, &y) & 3) {
    case 0: return sinKernel(y);
    case 1: return cosKernel(y);
    case 2: return -sinKernel(y);
    default: return -cosKernel(y);
    }
}

float cos(float x)
{
    float y;
    switch (reduceQuarterPi(x, &y) & 3) {
    case 0: return cosKernel(y);
    case 1: return -sinKernel(y);
    case 2: return -cosKernel(y);
    default: return sinKernel(y);
    }
}

float tan(float x) { return sin(x) / cos(x); }

/* Internals of a float trigonometry that programs sometimes call directly. */
float __kernel_cosf(float x, float y) { return cos(x + y); }
float __kernel_sinf(float x, float y, int useTail) { return useTail ? sin(x + y) : sin(x); }

int __ieee754_rem_pio2f(float x, float *y)
{
    int32_t n = roundToInt(x * kTwoOverPi);
    y[0] = x - (float)n * kPiOver2;
    y[1] = 0.0f;
    return n;
}

/* atan on |t| <= tan(pi/8): odd series up to t^13. */
static float atanSmall(float t)
{
    float z = t * t;
    return t * (1.0f + z * (-0.333333333f + z * (0.2f + z * (-0.142857143f + z * (0.111111111f + z * (-0.0909090909f + z * 0.0769230769f))))));
}

float atan(float x)
{
    float a = fabs(x), r;
    if (a != a) return x;
    if (a > 1.0f) {
        r = kPiOver2 - atan(1.0f / a);
    } else if (a > 0.414213562f) {
        r = 0.785398163f + atanSmall((a - 1.0f) / (a + 1.0f));
    } else {
        r = atanSmall(a);
    }
    return x < 0.0f ? -r : r;
}

float atan2(float y, float x)
{
    if (x == 0.0f) {
        if (y == 0.0f) return 0.0f;
        return y > 0.0f ? kPiOver2 : -kPiOver2;
    }
    float r = atan(y / x);
    if (x < 0.0f) r += (y < 0.0f) ? -kPi : kPi;
    return r;
}

static const float kLn2 = 0.693147182f;

float exp(float x)
{
    if (x != x) return x;
    if (x > 88.7228f) return floatOf(0x7F800000u);
    if (x < -103.97f) return 0.0f;
    int32_t n = roundToInt(x / kLn2);
    float r = (x - (float)n * 0.693145752f) - (float)n * 1.42860677e-06f;
    float p = 1.0f + r * (1.0f + r * (0.5f + r * (0.166666667f + r * (0.0416666667f + r * (0.00833333333f + r * (0.00138888889f + r * 0.000198412698f))))));
    /* Scale by 2^n in two steps so that results near the edges of the
     * exponent range do not overflow the intermediate factor. */
    int32_t half = n / 2;
    p *= floatOf((uint32_t)(half + 127) << 23);
    return p * floatOf((uint32_t)(n - half + 127) << 23);
}

float log(float x)
{
    uint32_t u = bitsOf(x);
    if (x != x || x == floatOf(0x7F800000u)) return x;
    if (x == 0.0f) return floatOf(0xFF800000u);
    if (x < 0.0f) return floatOf(0x7FC00000u);
    int32_t e = 0;
    if ((u & 0x7F800000u) == 0) { /* denormal: bring into the normal range */
        x *= 16777216.0f;
        u = bitsOf(x);
        e = -24;
    }
    e += (int32_t)((u >> 23) & 0xFF) - 127;
    float m = floatOf((u & 0x007FFFFFu) | 0x3F800000u); /* 1 <= m < 2 */
    if (m > 1.41421356f) { m *= 0.5f; ++e; }
    float s = (m - 1.0f) / (m + 1.0f), z = s * s;
    float lm = 2.0f * s * (1.0f + z * (0.333333333f + z * (0.2f + z * (0.142857143f + z * 0.111111111f))));
    return lm + (float)e * kLn2;
}

float log10(float x) { return log(x) * 0.434294482f; }

float pow(float x, float y)
{
    if (y == 0.0f) return 1.0f;
    if (x == 1.0f) return 1.0f;
    if (x == 0.0f) return y > 0.0f ? 0.0f : floatOf(0x7F800000u);
    if (x < 0.0f) {
        /* Only integral exponents have a real result. */
        if (floor(y) != y) return floatOf(0x7FC00000u);
        float r = exp(y * log(-x));
        int odd = fabs(y) < 16777216.0f && ((int32_t)y & 1);
        return odd ? -r : r;
    }
    return exp(y * log(x));
}
