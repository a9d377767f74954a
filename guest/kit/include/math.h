/* <math.h> for kit programs: the kit's C library declarations (ps2/libs.h). */
#ifndef KIT_MATH_H
#define KIT_MATH_H
#include <ps2/libs.h>
#endif
