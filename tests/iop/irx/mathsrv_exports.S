/* The library mathsrv.c exports. */
#include "irx_tables.h"
IRX_EXPORT_TABLE(irxmath, 0x0102)
IRX_EXPORT(irxmath_nothing)
IRX_EXPORT(irxmath_nothing)
IRX_EXPORT(irxmath_nothing)
IRX_EXPORT(irxmath_nothing)
IRX_EXPORT(irxmath_add)
IRX_EXPORT(irxmath_note)
IRX_EXPORT_END
