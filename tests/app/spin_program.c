/* Spins forever, as a guest waiting for a vblank does: the run must end when
 * the window closes. */
#include <ps2/kernel.h>

volatile int counter;

int main(void)
{
    for (;;)
        counter++;
    return 0;
}
