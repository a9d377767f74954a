/* kit_snprintf: a small printf-style formatter that runs on the guest. The
 * va_list here is GCC's own, so it never crosses to the host. */
#include <stdint.h>
#include <kit/format.h>

/* The sink every conversion writes through. `length` keeps counting after the buffer is full, so
   it can exceed `size`; it is both the next write index and the eventual return value. */
typedef struct {
    char *dst;
    size_t size;
    size_t length; /* characters the full text has so far */
} Output;

/* Stores only while a byte remains for the terminator: with size 4, "hello" stores "hel" and
   length still reaches 5. With size 0 nothing is stored, so `dst` is never touched. */
static void put(Output *out, char c)
{
    if (out->length + 1 < out->size) out->dst[out->length] = c;
    ++out->length;
}

static void putRepeated(Output *out, char c, int count)
{
    while (count-- > 0) put(out, c);
}

enum { kLeft = 1, kZero = 2, kPlus = 4, kSpace = 8 };

/* One number: sign or prefix, zero padding to the precision, then the
 * field padding to the width. */
static void putNumber(Output *out, uint64_t value, int negative, unsigned base, int upper,
                      int flags, int width, int precision, const char *prefix)
{
    /* Base 8 is the longest case: a 64-bit value needs at most 22 octal digits. */
    char digits[24];
    int n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    /* Digits come out lowest first and are emitted in reverse below. Zero produces none, so its
       "0" comes from the default precision of 1; an explicit precision of 0 prints no digit for
       it. */
    while (value) {
        digits[n++] = set[value % base];
        value /= base;
    }
    if (precision < 0) precision = 1;
    else flags &= ~kZero;
    int zeros = precision > n ? precision - n : 0;
    char sign = negative ? '-' : (flags & kPlus) ? '+' : (flags & kSpace) ? ' ' : 0;
    int prefixLength = 0;
    while (prefix && prefix[prefixLength]) ++prefixLength;
    int total = n + zeros + (sign ? 1 : 0) + prefixLength;
    /* At most one of the three uses of `pad` may run. For -42 with "%05d", n is 2, total 3 and pad
       2; the sign goes out before the zeros, giving "-0042". */
    int pad = width > total ? width - total : 0;
    if (!(flags & (kLeft | kZero))) putRepeated(out, ' ', pad);
    if (sign) put(out, sign);
    for (int i = 0; i < prefixLength; ++i) put(out, prefix[i]);
    if (flags & kZero) putRepeated(out, '0', pad);
    putRepeated(out, '0', zeros);
    while (n) put(out, digits[--n]);
    if (flags & kLeft) putRepeated(out, ' ', pad);
}

/* Walks the format once, reading each directive in the fixed order flags, width, precision,
   length, conversion. A '*' takes its int from `args` as it is met, before the value itself. */
int kit_vsnprintf(char *dst, size_t size, const char *format, va_list args)
{
    Output out = { dst, size, 0 };
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            put(&out, *p);
            continue;
        }
        ++p;
        int flags = 0;
        for (;; ++p) {
            if (*p == '-') flags |= kLeft;
            else if (*p == '0') flags |= kZero;
            else if (*p == '+') flags |= kPlus;
            else if (*p == ' ') flags |= kSpace;
            else if (*p == '#') {} /* accepted, no effect */
            else break;
        }
        int width = 0;
        if (*p == '*') {
            width = va_arg(args, int);
            if (width < 0) { flags |= kLeft; width = -width; }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        /* -1 means no precision was given, which differs from 0: a bare '.' leaves 0. */
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                if (precision < 0) precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
            }
        }
        int wide = 0;
        for (;; ++p) {
            /* The pair must be tested before the single 'l' below, which would otherwise consume
               both letters and leave a 64-bit argument read as 32 bits. */
            if (*p == 'l' && p[1] == 'l') { wide = 1; ++p; }
            else if (*p == 'j') wide = 1;
            else if (*p == 'l' || *p == 'h' || *p == 'z' || *p == 't') {}
            else break;
        }
        /* Without this, "%-05d" would pad twice in putNumber, with zeros before the digits and
           spaces after. */
        if (flags & kLeft) flags &= ~kZero;
        switch (*p) {
        case 'd':
        case 'i': {
            int64_t v = wide ? va_arg(args, int64_t) : (int64_t)va_arg(args, int);
            /* Negating in unsigned arithmetic keeps the most negative value defined: its magnitude
               is 2^63, which int64_t cannot hold. */
            uint64_t magnitude = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
            putNumber(&out, magnitude, v < 0, 10, 0, flags, width, precision, 0);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t v = wide ? va_arg(args, uint64_t) : (uint64_t)va_arg(args, unsigned int);
            unsigned base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
            putNumber(&out, v, 0, base, *p == 'X', flags & ~(kPlus | kSpace), width, precision, 0);
            break;
        }
        case 'p':
            putNumber(&out, (uintptr_t)va_arg(args, void *), 0, 16, 0, flags & ~(kPlus | kSpace), width, precision, "0x");
            break;
        case 'c': {
            int pad = width > 1 ? width - 1 : 0;
            if (!(flags & kLeft)) putRepeated(&out, ' ', pad);
            put(&out, (char)va_arg(args, int));
            if (flags & kLeft) putRepeated(&out, ' ', pad);
            break;
        }
        case 's': {
            const char *s = va_arg(args, const char *);
            /* The substitute text still obeys width and precision, so "%.3s" prints "(nu". */
            if (!s) s = "(null)";
            int n = 0;
            while (s[n] && (precision < 0 || n < precision)) ++n;
            int pad = width > n ? width - n : 0;
            if (!(flags & kLeft)) putRepeated(&out, ' ', pad);
            for (int i = 0; i < n; ++i) put(&out, s[i]);
            if (flags & kLeft) putRepeated(&out, ' ', pad);
            break;
        }
        case '%':
            put(&out, '%');
            break;
        case 0:
            /* Stepping back lets the loop's ++p land on the terminator again instead of running
               past it. */
            --p; /* a lone '%' at the end: stop */
            break;
        default: /* unknown directive: copy it */
            put(&out, '%');
            put(&out, *p);
            break;
        }
    }
    /* Terminates after the text if it fitted, otherwise in the last byte: length 5 with size 4
       writes dst[3]. */
    if (size) dst[out.length < size ? out.length : size - 1] = 0;
    return (int)out.length;
}

int kit_snprintf(char *dst, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = kit_vsnprintf(dst, size, format, args);
    va_end(args);
    return n;
}
