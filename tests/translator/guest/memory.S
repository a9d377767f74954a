/* Loads and stores through translated code. Results at 0xF00000 + 8 * case. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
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
        jr      $ra
        addiu   $v0, $zero, 9
        .size   main, . - main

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
