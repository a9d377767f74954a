/* For thread_probe.c: an index of thbase that no kernel serves, and a
 * library nothing serves here. */
#include "irx_tables.h"
IRX_IMPORT_TABLE_AS(thbase_extra, thbase, 0x0101)
IRX_IMPORT(thbase_unserved, 42)
IRX_IMPORT_END
IRX_IMPORT_TABLE(libsd, 0x0101)
IRX_IMPORT(libsd_unserved, 5)
IRX_IMPORT_END

/* A thread entry (a0 = a semaphore id) whose last act is the wait, as a tail
 * call: the wait returns to the thread's exit trap once it ends. */
        .text
        .set noreorder
        .globl wait_as_tail_call
        .type wait_as_tail_call, @function
wait_as_tail_call:
        j       WaitSema
        nop
        .set reorder
