// The kit's C helpers and C library bodies, compiled natively and compared
// with the host's own arithmetic and C library (the oracle): 64-bit multiply,
// divide and remainder, bit counts, float <-> 64-bit conversions, the string
// routines, kit_snprintf against snprintf, and the float maths against libm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

extern "C" {
// The prefix keeps these names apart from the host's own functions, so both sets can be linked
// into one program. C linkage carries no parameter types: a declaration that drifts from its
// definition still links, and then passes wrong arguments.
uint64_t kit_host___muldi3(uint64_t, uint64_t);
uint64_t kit_host___udivdi3(uint64_t, uint64_t);
uint64_t kit_host___umoddi3(uint64_t, uint64_t);
int64_t kit_host___divdi3(int64_t, int64_t);
int64_t kit_host___moddi3(int64_t, int64_t);
int kit_host___clzsi2(uint32_t);
int kit_host___ctzsi2(uint32_t);
int kit_host___clzdi2(uint64_t);
int kit_host___ctzdi2(uint64_t);
int kit_host___popcountdi2(uint64_t);
float kit_host___floatdisf(int64_t);
float kit_host___floatundisf(uint64_t);
int64_t kit_host___fixsfdi(float);
uint64_t kit_host___fixunssfdi(float);
uint32_t kit_host___fixunssfsi(float);

void *kit_host_memcpy(void *, const void *, size_t);
void *kit_host_memmove(void *, const void *, size_t);
void *kit_host_memset(void *, int, size_t);
int kit_host_memcmp(const void *, const void *, size_t);
void *kit_host_memchr(const void *, int, size_t);
size_t kit_host_strlen(const char *);
char *kit_host_strncpy(char *, const char *, size_t);
int kit_host_strcmp(const char *, const char *);
int kit_host_strncmp(const char *, const char *, size_t);
int kit_host_strcasecmp(const char *, const char *);
char *kit_host_strncat(char *, const char *, size_t);
char *kit_host_strchr(const char *, int);
char *kit_host_strrchr(const char *, int);
char *kit_host_strstr(const char *, const char *);

float kit_host_sin(float);
float kit_host_cos(float);
float kit_host_tan(float);
float kit_host_atan(float);
float kit_host_atan2(float, float);
float kit_host_exp(float);
float kit_host_log(float);
float kit_host_log10(float);
float kit_host_pow(float, float);
float kit_host_sqrt(float);
float kit_host_fabs(float);
float kit_host_floor(float);
float kit_host_ceil(float);

int kit_host_kit_snprintf(char *, size_t, const char *, ...);
}

namespace {

// Values chosen around the edges where a 64-bit routine built from 32-bit halves goes wrong: 0,
// both sides of 2^31, 2^32 and 2^63, and numbers with an empty low or high half. The tests that
// take two operands pair every value with every other, in both orders.
const std::vector<uint64_t> &operands()
{
    static const std::vector<uint64_t> values = {
        0, 1, 2, 3, 7, 10, 977, 1000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
        0x100000000ull, 0x123456789ull, 123456789012345ull, 0x7FFFFFFFFFFFFFFFull,
        0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF00000000ull, 0xDEADBEEFCAFEF00Dull,
        0x0000000100000001ull, 18446744073709551557ull /* largest 64-bit prime */,
    };
    return values;
}

TEST(KitArithmeticHelpers, MultiplyMatchesNativeProduct)
{
    // Unsigned products wrap modulo 2^64 on the host too, so overflow needs no exception:
    // 0xFFFFFFFFFFFFFFFF times itself must give 1.
    for (uint64_t a : operands())
        for (uint64_t b : operands()) EXPECT_EQ(kit_host___muldi3(a, b), a * b) << a << " * " << b;
}

TEST(KitArithmeticHelpers, UnsignedDivideAndRemainderMatchNative)
{
    for (uint64_t n : operands())
        for (uint64_t d : operands()) {
            // Division by zero is undefined in C++, so the host has no answer to compare with.
            if (d == 0) continue;
            EXPECT_EQ(kit_host___udivdi3(n, d), n / d) << n << " / " << d;
            EXPECT_EQ(kit_host___umoddi3(n, d), n % d) << n << " % " << d;
        }
}

TEST(KitArithmeticHelpers, SignedDivideTruncatesTowardZeroLikeC)
{
    std::vector<int64_t> values;
    for (uint64_t v : operands()) {
        values.push_back(int64_t(v));
        // The top bit is cleared before negating because the negative of the smallest int64_t does
        // not fit. That smallest value still enters the list through the line above, from
        // 0x8000000000000000.
        values.push_back(-int64_t(v & 0x7FFFFFFFFFFFFFFFull));
    }
    for (int64_t n : values)
        for (int64_t d : values) {
            // The smallest int64_t divided by -1 would be 2^63, one past the largest value; the
            // native division is undefined there and may trap.
            if (d == 0 || (n == std::numeric_limits<int64_t>::min() && d == -1)) continue;
            // With -7 and 2 the quotient is -3 and the remainder -1: the remainder takes the sign
            // of the dividend.
            EXPECT_EQ(kit_host___divdi3(n, d), n / d) << n << " / " << d;
            EXPECT_EQ(kit_host___moddi3(n, d), n % d) << n << " % " << d;
        }
}

TEST(KitArithmeticHelpers, BitCountsMatchCompilerBuiltins)
{
    for (uint64_t v : operands()) {
        // The compiler's clz and ctz builtins are undefined for 0, so zero is checked apart, after
        // the loop.
        if (v == 0) continue;
        EXPECT_EQ(kit_host___clzdi2(v), __builtin_clzll(v)) << v;
        EXPECT_EQ(kit_host___ctzdi2(v), __builtin_ctzll(v)) << v;
        EXPECT_EQ(kit_host___popcountdi2(v), __builtin_popcountll(v)) << v;
        // A value such as 0x100000000 is nonzero but has an empty low half, which the 32-bit
        // builtins do not accept either.
        if (uint32_t(v)) {
            EXPECT_EQ(kit_host___clzsi2(uint32_t(v)), __builtin_clz(uint32_t(v))) << v;
            EXPECT_EQ(kit_host___ctzsi2(uint32_t(v)), __builtin_ctz(uint32_t(v))) << v;
        }
    }
    EXPECT_EQ(kit_host___clzdi2(0), 64);
    EXPECT_EQ(kit_host___popcountdi2(0), 0);
}

// Exact where the value has at most 24 significant bits; within one unit in
// the last place of float otherwise.
TEST(KitArithmeticHelpers, SixtyFourBitToFloatConversions)
{
    for (uint64_t v : operands()) {
        const float expected = float(v);
        const float got = kit_host___floatundisf(v);
        // The bound scales with the result: for 2^32 it is 512, exactly the gap between
        // neighbouring floats there, and for 0 it is 0, so zero must convert exactly.
        EXPECT_LE(std::fabs(got - expected), std::ldexp(std::fabs(expected), -23)) << v;
        // The same bits read as signed, so 0xFFFFFFFFFFFFFFFF is tested here as -1.
        const float signedExpected = float(int64_t(v));
        EXPECT_LE(std::fabs(kit_host___floatdisf(int64_t(v)) - signedExpected),
                  std::ldexp(std::fabs(signedExpected), -23)) << int64_t(v);
    }
    EXPECT_EQ(kit_host___floatdisf(-5), -5.0f);
    // 16777216 is 2^24, the end of the range in which float holds every integer.
    EXPECT_EQ(kit_host___floatundisf(16777216), 16777216.0f);
}

TEST(KitArithmeticHelpers, FloatToIntegerConversionsTruncateAndSaturate)
{
    // One input with its expected signed and unsigned results. They part for negative inputs,
    // where the unsigned result is 0: -1.5 gives -1 and 0.
    struct Case { float in; int64_t s; uint64_t u; };
    const Case cases[] = {
        {0.0f, 0, 0}, {0.75f, 0, 0}, {1.5f, 1, 1}, {-1.5f, -1, 0}, {123456.9f, 123456, 123456},
        {4294967296.0f, 4294967296ll, 4294967296ull}, {1e18f, int64_t(1e18f), uint64_t(1e18f)},
        {-1e18f, int64_t(-1e18f), 0}, {3e19f, std::numeric_limits<int64_t>::max(), uint64_t(3e19f)},
        {-3e19f, std::numeric_limits<int64_t>::min(), 0}, {1e20f, std::numeric_limits<int64_t>::max(), ~0ull},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kit_host___fixsfdi(c.in), c.s) << c.in;
        EXPECT_EQ(kit_host___fixunssfdi(c.in), c.u) << c.in;
    }
    // Above the largest int32_t but within uint32_t, so a conversion that went through a signed
    // int would fail here.
    EXPECT_EQ(kit_host___fixunssfsi(3000000000.0f), 3000000000u);
    EXPECT_EQ(kit_host___fixunssfsi(-2.0f), 0u);
    EXPECT_EQ(kit_host___fixunssfsi(5e9f), 0xFFFFFFFFu);
}

// The C library promises only the sign of a comparison, not its size, so both sides are reduced to
// -1, 0 or 1 before they are compared.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(KitStringRoutines, ComparisonsAgreeInSignWithTheHostLibrary)
{
    // "\xff" must sort after the letters, which holds only if bytes are compared as unsigned char.
    // The two spellings of "corredor" differ for strcmp and are equal for strcasecmp.
    const char *words[] = {"", "a", "ab", "abc", "abd", "B", "b", "\xff", "corredor", "Corredor"};
    for (const char *a : words)
        for (const char *b : words) {
            EXPECT_EQ(sign(kit_host_strcmp(a, b)), sign(std::strcmp(a, b))) << a << " " << b;
            // With a limit of 2, "ab", "abc" and "abd" must compare equal, while "a" and "ab"
            // still differ at the second byte.
            EXPECT_EQ(sign(kit_host_strncmp(a, b, 2)), sign(std::strncmp(a, b, 2))) << a << " " << b;
            EXPECT_EQ(sign(kit_host_strcasecmp(a, b)), sign(strcasecmp(a, b))) << a << " " << b;
            // The shorter length plus its terminator: for "ab" and "abc" it is 3, so the NUL meets
            // the 'c' and neither array is read past its end.
            const size_t n = std::min(std::strlen(a), std::strlen(b)) + 1;
            EXPECT_EQ(sign(kit_host_memcmp(a, b, n)), sign(std::memcmp(a, b, n))) << a << " " << b;
        }
}

TEST(KitStringRoutines, SearchesMatchTheHostLibrary)
{
    const char text[] = "la pista de la montaña";
    // 'l' occurs at offsets 0 and 12, which tells a first match from a last one; 'z' is absent and
    // must give null; 0 must find the terminator.
    for (int c : {int('l'), int('a'), int('z'), 0, int('p')}) {
        EXPECT_EQ(kit_host_strchr(text, c), std::strchr(text, c)) << c;
        EXPECT_EQ(kit_host_strrchr(text, c), std::strrchr(text, c)) << c;
        EXPECT_EQ(kit_host_memchr(text, c, sizeof text), std::memchr(text, c, sizeof text)) << c;
    }
    // An empty needle matches at the start of the text, and "a m" matches only across a word
    // boundary.
    for (const char *needle : {"", "la", "pista", "montaña", "x", "a m"})
        EXPECT_EQ(kit_host_strstr(text, needle), std::strstr(text, needle)) << needle;
    EXPECT_EQ(kit_host_strlen(text), std::strlen(text));
}

TEST(KitStringRoutines, CopiesFillsAndOverlappingMoves)
{
    char a[32], b[32];
    for (size_t shift : {0u, 1u, 3u, 7u}) {
        // The 32 bytes all differ, so any byte copied from the wrong place shows. The largest
        // shift touches 7 + 20 = 27 of them.
        for (int i = 0; i < 32; ++i) a[i] = b[i] = char('A' + i);
        // The destination lies above the source, so an ascending byte copy would overwrite source
        // bytes before reading them; with shift 1 it would smear the first 'A' along the buffer.
        kit_host_memmove(a + shift, a, 20);
        std::memmove(b + shift, b, 20);
        EXPECT_EQ(std::memcmp(a, b, 32), 0) << "forward overlap " << shift;
        // The opposite direction, where a descending copy would do the damage. It starts from what
        // the first move left, which is the same in both buffers.
        kit_host_memmove(a, a + shift, 20);
        std::memmove(b, b + shift, 20);
        EXPECT_EQ(std::memcmp(a, b, 32), 0) << "backward overlap " << shift;
    }
    std::memset(b, 0x5A, sizeof b);
    EXPECT_EQ(kit_host_memset(a, 0x15A, sizeof a), a);
    std::memset(b, 0x5A, sizeof b);
    EXPECT_EQ(std::memcmp(a, b, 32), 0) << "memset stores the low byte";
    // Five bytes, so that the terminator is copied too and the string comparison below can stop.
    EXPECT_EQ(kit_host_memcpy(a, "hola", 5), a);
    EXPECT_STREQ(a, "hola");

    char padded[8];
    std::memset(padded, 'x', sizeof padded);
    // The 'x' fill makes the extent of the write visible: two letters, four NULs, and the last two
    // bytes untouched.
    kit_host_strncpy(padded, "ab", 6);
    EXPECT_EQ(std::memcmp(padded, "ab\0\0\0\0xx", 8), 0) << "strncpy pads with NULs to n";
    std::memset(padded, 'x', sizeof padded);
    kit_host_strncpy(padded, "abcdefgh", 4);
    EXPECT_EQ(std::memcmp(padded, "abcdxxxx", 8), 0) << "strncpy writes no terminator when src is long";

    char joined[16] = "pa";
    // The limit counts characters taken from the source, not the size of the buffer; the
    // terminator is written on top of the three.
    kit_host_strncat(joined, "sillo", 3);
    EXPECT_STREQ(joined, "pasil");
}

// Returns the host's formatting as a string. Output past 255 characters would be cut and its size
// would no longer be the full length, so the cases must stay shorter than that.
std::string hostFormat(const char *format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A macro, because the same variable arguments go to two functions and are also printed as text on
// failure. They are evaluated twice, so they must have no side effects.
#define EXPECT_FORMAT(...)                                                          \
    do {                                                                            \
        char kitBuffer[256];                                                        \
        const int kitLength = kit_host_kit_snprintf(kitBuffer, sizeof kitBuffer, __VA_ARGS__); \
        const std::string expected = hostFormat(__VA_ARGS__);                       \
        EXPECT_EQ(std::string(kitBuffer), expected) << #__VA_ARGS__;                \
        EXPECT_EQ(kitLength, int(expected.size())) << #__VA_ARGS__;                 \
    } while (0)

TEST(KitFormatter, IntegerDirectivesMatchSnprintf)
{
    EXPECT_FORMAT("%d|%i|%u", 0, -42, 3000000000u);
    // Zero padding goes between the sign and the digits and the sign counts toward the width: %05d
    // of -42 is "-0042".
    EXPECT_FORMAT("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 7, 7);
    // The # flag adds no prefix to a zero, so %#x of 0 is just "0".
    EXPECT_FORMAT("%x|%X|%08x|%#x|%o", 0xBEEFu, 0xBEEFu, 0x12u, 0u, 8u);
    // Precision sets the least number of digits, apart from width: %8.3d of -5 is four spaces and
    // "-005". Zero with precision 0 prints nothing at all.
    EXPECT_FORMAT("%.3d|%8.3d|%-8.3d|%.0d|", 5, -5, 5, 0);
    // Each star consumes an int argument before the value itself, so 6, 1 prints 1 in a field of
    // six.
    EXPECT_FORMAT("%*d|%-*d|%.*d", 6, 1, 6, 2, 4, 3);
    EXPECT_FORMAT("%lld|%llu|%llx", -1234567890123ll, 18446744073709551615ull, 0x123456789ABCull);
    // The smallest int has no positive counterpart in int, so a formatter cannot simply negate it
    // to get its digits. It is written as a subtraction because 2147483648 is not an int literal.
    EXPECT_FORMAT("%d", -2147483647 - 1);
    EXPECT_FORMAT("%lld", (long long)(-9223372036854775807ll - 1));
}

TEST(KitFormatter, TextDirectivesMatchSnprintf)
{
    EXPECT_FORMAT("[%s][%8s][%-8s][%.2s]", "pista", "pista", "pista", "pista");
    EXPECT_FORMAT("%c%c%3c|%-3c|", 'o', 'k', 'x', 'y');
    EXPECT_FORMAT("100%% seguro");
}

TEST(KitFormatter, TruncatesButReportsTheFullLength)
{
    char small[6];
    // The full text "vuelta-12" has 9 characters; six bytes hold five of them and the terminator.
    EXPECT_EQ(kit_host_kit_snprintf(small, sizeof small, "%s-%d", "vuelta", 12), 9);
    EXPECT_STREQ(small, "vuelt");
    // A size of 0 only measures: nothing may be written, so a null buffer is allowed.
    EXPECT_EQ(kit_host_kit_snprintf(nullptr, 0, "%d", 12345), 5);
}

// The guest maths are single precision with simple polynomials: compared with
// the host's float functions within a small relative-plus-absolute error.
TEST(KitMaths, FloatFunctionsTrackTheHostLibrary)
{
    const float inputs[] = {-10.0f, -3.5f, -1.0f, -0.5f, -0.001f, 0.0f, 0.001f, 0.3f, 0.5f, 0.7854f,
                            1.0f, 1.5708f, 2.0f, 3.14159f, 5.0f, 10.0f, 100.0f};
    // The added 1 makes the bound absolute near zero and relative for large results: at 2e-6 a
    // wanted 0 allows 2e-6, a wanted 99 allows 2e-4. A NaN on either side fails, since comparisons
    // with it are false.
    auto near = [](float got, float want, float tolerance) {
        return std::fabs(got - want) <= tolerance * (1.0f + std::fabs(want));
    };
    for (float x : inputs) {
        EXPECT_PRED3(near, kit_host_sin(x), std::sin(x), 2e-6f) << "sin " << x;
        EXPECT_PRED3(near, kit_host_cos(x), std::cos(x), 2e-6f) << "cos " << x;
        EXPECT_PRED3(near, kit_host_atan(x), std::atan(x), 2e-6f) << "atan " << x;
        // Zero tolerance demands equality, as the result is a whole number that float can hold.
        EXPECT_PRED3(near, kit_host_floor(x), std::floor(x), 0.0f) << "floor " << x;
        EXPECT_PRED3(near, kit_host_ceil(x), std::ceil(x), 0.0f) << "ceil " << x;
        EXPECT_EQ(kit_host_fabs(x), std::fabs(x)) << x;
        // Next to a pole a tiny error in the angle becomes a huge one in the tangent; this leaves
        // out 1.5708, whose cosine is about -4e-6.
        if (std::fabs(std::cos(x)) > 0.01f) {
            EXPECT_PRED3(near, kit_host_tan(x), std::tan(x), 1e-5f) << "tan " << x;
        }
        // exp overflows float a little above 88, and the difference of two infinities is NaN,
        // which the comparison rejects. Of the inputs only 100 is left out.
        if (x < 80.0f) {
            EXPECT_PRED3(near, kit_host_exp(x), std::exp(x), 4e-6f) << "exp " << x;
        }
        // The logarithms and a power of 1.7 have no finite real result for negative inputs, and
        // log of 0 is infinite.
        if (x > 0.0f) {
            EXPECT_PRED3(near, kit_host_log(x), std::log(x), 2e-6f) << "log " << x;
            EXPECT_PRED3(near, kit_host_log10(x), std::log10(x), 2e-6f) << "log10 " << x;
            EXPECT_PRED3(near, kit_host_sqrt(x), std::sqrt(x), 1e-7f) << "sqrt " << x;
            EXPECT_PRED3(near, kit_host_pow(x, 1.7f), std::pow(x, 1.7f), 2e-5f) << "pow " << x;
        }
        // The loop's x is passed first, as the ordinate. The negative second argument puts the
        // point in the left half-plane, where the quotient alone would give the wrong quadrant.
        for (float y : {-2.0f, 0.5f, 3.0f})
            EXPECT_PRED3(near, kit_host_atan2(x, y), std::atan2(x, y), 2e-6f) << "atan2 " << x << " " << y;
    }
    // A negative base is valid with a whole exponent and keeps its sign when that exponent is odd;
    // with a fractional one the result must be NaN.
    EXPECT_EQ(kit_host_pow(-2.0f, 3.0f), -8.0f);
    EXPECT_TRUE(std::isnan(kit_host_pow(-2.0f, 0.5f)));
    // Infinities and NaN are tested by kind, because the tolerance check above cannot accept them.
    EXPECT_TRUE(std::isinf(kit_host_log(0.0f)) && kit_host_log(0.0f) < 0.0f);
    EXPECT_TRUE(std::isnan(kit_host_log(-1.0f)));
}

} // namespace
