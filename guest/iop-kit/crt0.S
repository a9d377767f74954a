/* The entry point of a kit IOP module. The loader calls _start with the
 * length of the module's argument bytes in a0 and their address in a1 (0
 * when there are none); the bytes are NUL-separated strings. _start splits
 * them into argv (at most 15 entries, then a null pointer) on its own stack
 * frame and returns irx_main's result: 0 (resident) or 2 (resident, may be
 * unloaded) keep the module loaded, 1 unloads it. */
#define IRX_MAX_ARGS 15
        .section .text.start, "ax", @progbits
        .set noreorder
        .globl _start
        .type _start, @function
_start:
        addiu   $sp, $sp, -(16 + 4 * (IRX_MAX_ARGS + 1) + 8)
        sw      $ra, (16 + 4 * (IRX_MAX_ARGS + 1) + 4)($sp)
        addiu   $t0, $sp, 16            /* t0: the next argv slot */
        move    $t1, $zero              /* t1: argc */
        beq     $a1, $zero, 3f
        addu    $t2, $a1, $a0           /* t2: end of the bytes */
        move    $t3, $a1                /* t3: start of the current string */
1:      sltu    $t4, $t3, $t2
        beq     $t4, $zero, 3f
        sltiu   $t4, $t1, IRX_MAX_ARGS
        beq     $t4, $zero, 3f
        nop
        sw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        addiu   $t1, $t1, 1
2:      lbu     $t4, 0($t3)             /* skip to the byte after the NUL */
        addiu   $t3, $t3, 1
        bne     $t4, $zero, 2b
        nop
        b       1b
        nop
3:      sw      $zero, 0($t0)
        move    $a0, $t1
        jal     irx_main
        addiu   $a1, $sp, 16
        lw      $ra, (16 + 4 * (IRX_MAX_ARGS + 1) + 4)($sp)
        nop                             /* the load delay: jr must see the loaded ra */
        jr      $ra
        addiu   $sp, $sp, (16 + 4 * (IRX_MAX_ARGS + 1) + 8)
        .size _start, . - _start
