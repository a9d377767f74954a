/* Guest-side text formatting, for programs that need formatted text without
 * the host's printf (the host-answered sprintf only writes when the runtime
 * replaces it).
 *
 * Directives: %d %i %u %x %X %o %c %s %p %%, flags '-' '0' '+' ' ', a width
 * and a precision (both may be '*'), length 'l' (same as int here), 'll' and
 * 'j' (64-bit), 'h' 'hh' 'z' 't' (accepted). No floating point.
 * The result is always NUL-terminated when size > 0; the return value is the
 * length the full text would have, as snprintf's. */
#ifndef KIT_FORMAT_H
#define KIT_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int kit_snprintf(char *dst, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int kit_vsnprintf(char *dst, size_t size, const char *format, va_list args) __attribute__((format(printf, 3, 0)));

#ifdef __cplusplus
}
#endif

#endif
