/* Loads and stores through translated code. Results at 0xF00000 + 8 * case. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        move    $s7, $ra
        lui     $s0, 0x00F0
        /* 0: a 32-bit load at 0x03FFFFFE wraps to offsets 0 and 1 */
        lui     $t0, 0x0400
        addiu   $t1, $zero, 0x11
        sb      $t1, -2($t0)
        addiu   $t1, $zero, 0x22
        sb      $t1, -1($t0)
        addiu   $t1, $zero, 0x33
        sb      $t1, 0($zero)
        addiu   $t1, $zero, 0x44
        sb      $t1, 1($zero)
        lw      $t2, -2($t0)
        sd      $t2, 0($s0)
        /* 1, 2: a 64-bit store at KSEG0 0x83FFFFFC: low word at the end, high word at 0 */
        la      $t3, pattern
        ld      $t4, 0($t3)
        lui     $t0, 0x8400
        sd      $t4, -4($t0)
        lui     $t0, 0x0400
        lwu     $t5, -4($t0)
        sd      $t5, 8($s0)
        lwu     $t5, 0($zero)
        sd      $t5, 16($s0)
        /* 3: KSEG1 and the uncached mirror reach the same RAM */
        lui     $t0, 0xA0F0
        addiu   $t1, $zero, 0x5A5
        sw      $t1, 0x100($t0)
        lui     $t0, 0x20F0
        lw      $t2, 0x100($t0)
        sd      $t2, 24($s0)
        /* 4: the scratchpad, written through 0x70000000 and read back */
        lui     $t0, 0x7000
        addiu   $t1, $zero, 0x777
        sw      $t1, 0x10($t0)
        lw      $t2, 0x10($t0)
        sd      $t2, 32($s0)
        /* 5: an unaligned LW in RAM reads the four bytes at the address */
        la      $t3, pattern
        lw      $t2, 1($t3)
        sd      $t2, 40($s0)
        /* 6, 7: an unaligned LW in the IO window gives AdEL and loads 0 */
        addiu   $t2, $zero, 0x999
        lui     $t0, 0x1000
        lw      $t2, 1($t0)
        sd      $t2, 48($s0)
        mfc0    $t1, $13
        srl     $t1, $t1, 2
        andi    $t1, $t1, 0x1F
        sd      $t1, 56($s0)
        /* 8: LWL at k = 3 replaces the low word (and sign-extends) */
        la      $t3, pattern
        ld      $t6, oldvalue
        lwl     $t6, 3($t3)
        sd      $t6, 64($s0)
        /* 9: LWR at k = 0 replaces the low word and sign-extends */
        ld      $t6, oldvalue
        lwr     $t6, 4($t3)
        sd      $t6, 72($s0)
        /* 10: LWR at k = 1 keeps bits 32-63 */
        ld      $t6, oldvalue
        lwr     $t6, 1($t3)
        sd      $t6, 80($s0)
        /* 11: LWL at k = 1 */
        ld      $t6, oldvalue
        lwl     $t6, 1($t3)
        sd      $t6, 88($s0)
        /* 12: LDL/LDR pair: the 8 bytes at pattern + 3 */
        ldl     $t6, 10($t3)
        ldr     $t6, 3($t3)
        sd      $t6, 96($s0)
        /* 13: SWL/SWR pair: 4 bytes at an odd address, neighbours kept */
        la      $t7, scratch
        ld      $t8, oldvalue
        sd      $t8, 0($t7)
        lui     $t9, 0x1234
        ori     $t9, $t9, 0x5678
        swl     $t9, 4($t7)
        swr     $t9, 1($t7)
        ld      $t8, 0($t7)
        sd      $t8, 104($s0)
        /* 14: SDL/SDR pair at scratch + 3 */
        sd      $zero, 16($t7)
        sd      $zero, 24($t7)
        ld      $t8, pattern
        sdl     $t8, 26($t7)
        sdr     $t8, 19($t7)
        ld      $t9, 16($t7)
        sd      $t9, 112($s0)
        ld      $t9, 24($t7)
        sd      $t9, 120($s0)
        /* 16, 17: LB of 0x80 sign-extends, LBU does not */
        la      $t3, bytes
        lb      $t1, 0($t3)
        sd      $t1, 128($s0)
        lbu     $t1, 0($t3)
        sd      $t1, 136($s0)
        /* 18, 19: LH / LHU of 0x8001 */
        lh      $t1, 2($t3)
        sd      $t1, 144($s0)
        lhu     $t1, 2($t3)
        sd      $t1, 152($s0)
        /* 20, 21: LQ at an address that is not a multiple of 16 (RAM) reads 16 bytes there */
        la      $t3, pattern
        lq      $t1, 4($t3)
        sq      $t1, 160($s0)
        /* 22, 23: a base of -1 with offset 3 reaches address 2 (the 64-bit sum wraps) */
        addiu   $t1, $zero, 0x66
        sb      $t1, 2($zero)
        addiu   $t0, $zero, -1
        addiu   $t1, $zero, 0x55
        sb      $t1, 3($t0)
        lbu     $t1, 2($zero)
        sd      $t1, 176($s0)
        lb      $t1, 3($t0)
        sd      $t1, 184($s0)
        /* 24: the last word of RAM through a positive offset at the bound (0x03FFFFF8 + 4) */
        lui     $t0, 0x0400
        addiu   $t0, $t0, -8
        lwu     $t1, 4($t0)
        sd      $t1, 192($s0)
        /* 25: a base whose upper half is not the sign extension of its lower half */
        la      $t3, pattern
        addiu   $t0, $zero, 1
        dsll32  $t0, $t0, 0
        daddu   $t3, $t3, $t0
        lw      $t1, 4($t3)
        sd      $t1, 200($s0)
        /* 26-31: after an LQ every reader of its target sees the loaded
         * quadword, when the target is also the load's base and when it is
         * the base of another access; each case is a function of its own, so
         * that nothing else in it decides how its registers are kept. */
        jal     lq_bgez_self
        nop
        sd      $v0, 208($s0)
        jal     lq_bgez_other
        nop
        sd      $v0, 216($s0)
        jal     lq_beq_self
        nop
        sd      $v0, 224($s0)
        jal     lq_beq_other
        nop
        sd      $v0, 232($s0)
        jal     lq_mult_self
        nop
        sd      $v0, 240($s0)
        jal     lq_mult_other
        nop
        sd      $v0, 248($s0)
        move    $ra, $s7
        jr      $ra
        addiu   $v0, $zero, 9
        .size   main, . - main

        /* 26: BGEZ of an all-ones quadword loaded over its own base: not
         * taken (v0 = 1 when taken) */
        .type   lq_bgez_self, @function
lq_bgez_self:
        la      $t4, ones
        lq      $t4, 0($t4)
        bgez    $t4, 1f
        move    $v0, $zero
        jr      $ra
        nop
1:      jr      $ra
        addiu   $v0, $zero, 1
        .size   lq_bgez_self, . - lq_bgez_self

        /* 27: the same into a register that is the base of a later LQ */
        .type   lq_bgez_other, @function
lq_bgez_other:
        la      $t4, ones
        lq      $t5, 0($t4)
        bgez    $t5, 1f
        move    $v0, $zero
        la      $t5, zeros
        lq      $t6, 0($t5)
        jr      $ra
        nop
1:      jr      $ra
        addiu   $v0, $zero, 1
        .size   lq_bgez_other, . - lq_bgez_other

        /* 28: two LQs of one zero quadword through two different bases, each
         * loaded over its base: BEQ of the two is taken (v0 = 1) */
        .type   lq_beq_self, @function
lq_beq_self:
        la      $t4, zeros
        addiu   $t5, $t4, -16
        lq      $t4, 0($t4)
        lq      $t5, 16($t5)
        beq     $t4, $t5, 1f
        move    $v0, $zero
        jr      $ra
        nop
1:      jr      $ra
        addiu   $v0, $zero, 1
        .size   lq_beq_self, . - lq_beq_self

        /* 29: the same into registers that are bases of later accesses */
        .type   lq_beq_other, @function
lq_beq_other:
        la      $t4, zeros
        lq      $t6, 0($t4)
        lq      $t7, 0($t4)
        beq     $t6, $t7, 1f
        move    $v0, $zero
        jr      $ra
        nop
1:      move    $t6, $t4
        lq      $t8, 0($t6)
        sq      $zero, 16($t7)
        jr      $ra
        addiu   $v0, $zero, 1
        .size   lq_beq_other, . - lq_beq_other

        /* 30: {1, 0, 0, 0} loaded into two registers over their bases:
         * MULT of them gives LO = 1 */
        .type   lq_mult_self, @function
lq_mult_self:
        la      $t4, one
        addiu   $t5, $t4, -16
        lq      $t4, 0($t4)
        lq      $t5, 16($t5)
        mult    $t4, $t5
        jr      $ra
        mflo    $v0
        .size   lq_mult_self, . - lq_mult_self

        /* 31: the same into registers that are bases of a later SQ */
        .type   lq_mult_other, @function
lq_mult_other:
        la      $t4, one
        lq      $t6, 0($t4)
        lq      $t7, 0($t4)
        mult    $t6, $t7
        mflo    $v0
        la      $t6, scratch
        jr      $ra
        sq      $zero, 0($t6)
        .size   lq_mult_other, . - lq_mult_other

        .data
        .balign 16
pattern:
        .byte   0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88
        .byte   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01
        .byte   0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09
oldvalue:
        .dword  0xAAAAAAAABBBBBBBB
bytes:
        .byte   0x80, 0x00, 0x01, 0x80
        .balign 16
scratch:
        .space  32
ones:
        .dword  -1, -1
zeros:
        .dword  0, 0
one:
        .word   1, 0, 0, 0
