/* The import tables of importer.c: two versions of one library. */
#include "irx_tables.h"
IRX_IMPORT_TABLE_AS(math_v1, irxmath, 0x0101)
IRX_IMPORT(math_add, 4)
IRX_IMPORT(math_note, 5)
IRX_IMPORT(math_missing, 9)
IRX_IMPORT_END
IRX_IMPORT_TABLE_AS(math_v2, irxmath, 0x0200)
IRX_IMPORT(math2_add, 4)
IRX_IMPORT_END

/* strlen(*pointer), with the load of the pointer in the delay slot of the
 * call: the library must see the loaded value. */
        .text
        .set noreorder
        .globl strlen_through_delay_slot
        .type strlen_through_delay_slot, @function
strlen_through_delay_slot:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     strlen
        lw      $a0, 0($a0)
        lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
        .set reorder
