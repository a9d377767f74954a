/* <stdlib.h> for kit programs: the kit's C library declarations (ps2/libs.h). */
#ifndef KIT_STDLIB_H
#define KIT_STDLIB_H
#include <ps2/libs.h>
#endif
