/* The bundled demo program. For now it greets and prints a value it
 * computes; later it draws, reads the pad and saves. */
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
    printf("Hola desde Vexra: programa de prueba R5900\n");
    unsigned long long total = sumOfSquares(1000);
    printf("suma de cuadrados 1..1000 = %u\n", (unsigned int)total);
    printf("hilo %d, memoria 0x%x\n", GetThreadId(), GetMemorySize());
    return 0;
}
