/* An IOP module whose entry never returns: its load must fail. */
#include <irx.h>

int irx_main(int argc, char** argv)
{
    volatile int forever = 1;
    (void)argc;
    (void)argv;
    while (forever) {
    }
    return MODULE_RESIDENT_END;
}
