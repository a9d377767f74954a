/* An IOP module whose one import names a library with a line break in its
 * name (the name field is the module's own bytes): its entry calls it once,
 * which no library answers, and stays. */
#include <irx.h>

int odd_library_call(void);

int irx_main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    odd_library_call();
    return MODULE_RESIDENT_END;
}
