/* exit(): every kit program's crt0 ends through it. The host answers the
 * C library's exit by ending the run; this guest body, used when nothing
 * replaces it, makes the kernel's Exit call. Kept in a file of its own so
 * that a program links only this when it uses nothing else of the C
 * library. */
#include <ps2/kernel.h>
#include <ps2/libs.h>

void exit(int status)
{
    Exit(status);
    for (;;) {}
}
