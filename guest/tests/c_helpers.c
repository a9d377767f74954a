/* Second translation unit of the kit's C test program: two dense switches (a
 * lookup of constants and a jump table of code), and a zero-initialised local array. */
#include <ps2/libs.h>
#include "c_helpers.h"

const char *dayName(int day)
{
    switch (day) {
    case 0: return "lunes";
    case 1: return "martes";
    case 2: return "miercoles";
    case 3: return "jueves";
    case 4: return "viernes";
    case 5: return "sabado";
    case 6: return "domingo";
    default: return "?";
    }
}

/* Cases doing different work: GCC makes a jump table of code addresses. */
int dispatch(int operation, int a, int b)
{
    switch (operation) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a ^ b;
    case 4: return a << (b & 31);
    case 5: return a | b;
    case 6: return a & b;
    case 7: return sumTable(a & 63) + b;
    default: return -1;
    }
}

int sumTable(int n)
{
    int table[64] = { 0 };
    int total = 0;
    for (int i = 0; i < n && i < 64; ++i) table[i] = i * i;
    for (int i = 0; i < 64; ++i) total += table[i];
    return total;
}
