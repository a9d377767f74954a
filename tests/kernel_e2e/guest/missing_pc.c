/* Reaches a pc without translated code: a call through a pointer to data.
 * The scheduler then finds no function for the pc and prints its dispatch
 * trace. */
#include <ps2/kernel.h>

/* Words in the data, never a function: the translation has nothing here. */
const unsigned int not_code[4] = {0, 0, 0, 0};

int main(void)
{
    void (*volatile jump)(void) = (void (*)(void))not_code;
    jump();
    return 0;
}
