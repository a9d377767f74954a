/* The bundled demo program. For now it greets and prints a value it
 * computes; later it draws, reads the pad and saves. The text is formatted
 * with sprintf and written with puts: the host answers both (its printf,
 * like the library's, formats and writes nothing). */
#include <ps2/kernel.h>
#include <ps2/libs.h>

/* Sum of the first n squares, in 64 bits so that the kit's divide helper is
 * exercised: n(n+1)(2n+1)/6. */
static unsigned long long sumOfSquares(unsigned long long n)
{
    return n * (n + 1) * (2 * n + 1) / 6;
}

int main(void)
{
    char line[96];
    puts("Hola desde Vexra: programa de prueba R5900");
    unsigned long long total = sumOfSquares(1000);
    sprintf(line, "suma de cuadrados 1..1000 = %u", (unsigned int)total);
    puts(line);
    sprintf(line, "hilo %d, memoria 0x%x", GetThreadId(), GetMemorySize());
    puts(line);
    return 0;
}
