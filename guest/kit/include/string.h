/* <string.h> for kit programs: the kit's C library declarations (ps2/libs.h). */
#ifndef KIT_STRING_H
#define KIT_STRING_H
#include <ps2/libs.h>
#endif
