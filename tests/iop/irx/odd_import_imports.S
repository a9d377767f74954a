/* The import table of odd_import.c, written out by hand: the table macros
 * take a library name as a symbol, and this one holds a carriage return and
 * a line feed ("ab", CR, LF, "FAKE": the name field's 8 bytes). */
#include "irx_tables.h"
        .section .text, "ax", @progbits
        .set noreorder
        .balign 4
        .globl odd_import_table
odd_import_table:
        .word 0x41E00000
        .word 0
        .half 0x0101
        .half 0
        .ascii "ab\r\nFAKE"
IRX_IMPORT(odd_library_call, 4)
IRX_IMPORT_END
