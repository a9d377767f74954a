/* Guest entry of the translator's C test programs: runs one kernel into the
 * result block at a fixed RAM address, which the host test reads after the
 * run. RESULT_KERNEL names the kernel (a -D option of the program). */
#include <stdint.h>

#define RESULT_BLOCK ((uint32_t*)0x00F00000)

void RESULT_KERNEL(uint32_t* out);

int main(void)
{
    RESULT_KERNEL(RESULT_BLOCK);
    return 7;
}
