/* Kit test program in C: exercises what makes GCC call into the kit on its
 * own (64-bit multiply and divide, struct copies, zeroed arrays, switch
 * tables) plus host-answered library calls. The values it computes come
 * from volatile inputs so that nothing folds away at compile time. */
#include <ps2/libs.h>
#include <kit/format.h>
#include "c_helpers.h"

typedef struct {
    int id;
    char name[40];
    long long score;
} Record;

static volatile long long numerator = 123456789012345ll;
static volatile long long denominator = -977;
static volatile int selector = 5;

static Record makeRecord(int id)
{
    Record r = { 0 };
    r.id = id;
    strcpy(r.name, "corredor");
    r.score = numerator * id;
    return r;
}

int main(void)
{
    Record a = makeRecord(3);
    Record b = a; /* struct copy: memcpy */
    long long q = numerator / denominator;
    long long m = numerator % denominator;
    unsigned long long uq = (unsigned long long)numerator / 1000u;
    unsigned long long um = (unsigned long long)numerator % 1000u;

    char text[64];
    kit_snprintf(text, sizeof text, "%lld %lld", q, m);
    printf("%s %s %u %u\n", b.name, text, (unsigned)uq, (unsigned)um);
    printf("dia %s, suma %d, raiz %d\n", dayName(selector), sumTable(8), (int)(sqrt(2.0f) * 1000.0f));
    printf("operacion %d\n", dispatch(selector, 12, 3));
    return (int)(b.score & 0x7F);
}
