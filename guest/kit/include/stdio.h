/* <stdio.h> for kit programs: the kit's C library declarations (ps2/libs.h). */
#ifndef KIT_STDIO_H
#define KIT_STDIO_H
#include <ps2/libs.h>
#endif
