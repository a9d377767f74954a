/* Calls of host-answered formatters with the PS2 toolchain's argument
 * layout, built by hand: GCC's EABI puts stack arguments in 8-byte slots at
 * sp+0 and its va_list walks 8-byte slots, while the PS2 library reads 4-byte
 * words from sp+16 (doubles in two words from an even slot) and a va_list of
 * 4-byte words with doubles at the next multiple of 8.
 * Registers $8-$11 are the fifth to eighth argument registers. */
        .set    noreorder
        .set    noat
        .text

/* int stack_sprintf(char *dst): "%d %d %d %d %d %d %d %d %d" with 1-6 in
 * a2-a3, $8-$11 and 7, 8, 9 in the words at sp+16, sp+20, sp+24. */
        .globl  stack_sprintf
        .ent    stack_sprintf
stack_sprintf:
        addiu   $sp, $sp, -48
        sd      $ra, 40($sp)
        lui     $a1, %hi(fmt_nine)
        addiu   $a1, $a1, %lo(fmt_nine)
        li      $a2, 1
        li      $a3, 2
        li      $8, 3
        li      $9, 4
        li      $10, 5
        li      $11, 6
        li      $1, 7
        sw      $1, 16($sp)
        li      $1, 8
        sw      $1, 20($sp)
        li      $1, 9
        sw      $1, 24($sp)
        li      $1, 0x7777
        sw      $1, 0($sp)          /* below sp+16: never an argument */
        jal     sprintf
        nop
        ld      $ra, 40($sp)
        jr      $ra
        addiu   $sp, $sp, 48
        .end    stack_sprintf

/* int stack_double_sprintf(char *dst): "%d %d %d %d %d %d %f", the double
 * 2.5 in slots 8-9 (sp+16 low word, sp+20 high word). */
        .globl  stack_double_sprintf
        .ent    stack_double_sprintf
stack_double_sprintf:
        addiu   $sp, $sp, -48
        sd      $ra, 40($sp)
        lui     $a1, %hi(fmt_six_double)
        addiu   $a1, $a1, %lo(fmt_six_double)
        li      $a2, 1
        li      $a3, 2
        li      $8, 3
        li      $9, 4
        li      $10, 5
        li      $11, 6
        sw      $zero, 16($sp)
        lui     $1, 0x4004
        sw      $1, 20($sp)
        jal     sprintf
        nop
        ld      $ra, 40($sp)
        jr      $ra
        addiu   $sp, $sp, 48
        .end    stack_double_sprintf

/* int register_double_sprintf(char *dst): "%d|%f|%d": 9 in a2, a3 skipped
 * (slot 3 is odd), the double 1.5 in $8 (low) and $9 (high), 11 in $10. */
        .globl  register_double_sprintf
        .ent    register_double_sprintf
register_double_sprintf:
        addiu   $sp, $sp, -32
        sd      $ra, 24($sp)
        lui     $a1, %hi(fmt_int_double_int)
        addiu   $a1, $a1, %lo(fmt_int_double_int)
        li      $a2, 9
        li      $a3, 0x5555
        move    $8, $zero
        lui     $9, 0x3FF8
        li      $10, 11
        jal     sprintf
        nop
        ld      $ra, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        .end    register_double_sprintf

/* int valist_vsprintf(char *dst): vsprintf(dst, "%d %f %s", va) over the
 * 8-aligned area va_area. */
        .globl  valist_vsprintf
        .ent    valist_vsprintf
valist_vsprintf:
        addiu   $sp, $sp, -32
        sd      $ra, 24($sp)
        lui     $a1, %hi(fmt_va)
        addiu   $a1, $a1, %lo(fmt_va)
        lui     $a2, %hi(va_area)
        addiu   $a2, $a2, %lo(va_area)
        jal     vsprintf
        nop
        ld      $ra, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        .end    valist_vsprintf

        .data
        .align  3
va_area:
        .word   7
        .word   0x6666              /* padding before the 8-aligned double */
        .word   0
        .word   0x40040000          /* 2.5 */
        .word   va_text
va_text:
        .asciz  "va"
fmt_nine:
        .asciz  "%d %d %d %d %d %d %d %d %d"
fmt_six_double:
        .asciz  "%d %d %d %d %d %d %f"
fmt_int_double_int:
        .asciz  "%d|%f|%d"
fmt_va:
        .asciz  "%d %f %s"
