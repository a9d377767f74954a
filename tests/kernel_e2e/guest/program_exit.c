/* A program that ends: main returns, crt0 calls exit, and, the program being
 * stripped so that nothing binds exit by its name, the kit's own exit makes
 * the kernel's Exit call with main's result. */
volatile int sum;

int main(void)
{
    int i;
    for (i = 1; i <= 1000; i = i + 1)
        sum = sum + i;
    return sum == 500500 ? 7 : 1;
}
