/* Loops whose registers move by constant steps: runs that fit the 32-bit
   range and plain RAM, and runs that do not (a KSEG0 pointer, a counter
   crossing 0x7FFFFFFF, a scan running off the end of RAM), which must give the
   same results. Results at 0xF00000 + 8 * case. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        /* 0: sum of the 64 bytes 1..64 through a pointer stepped to an end pointer */
        la      $t0, bytes64
        addiu   $t1, $t0, 64
        move    $t2, $zero
sum0:   lbu     $t3, 0($t0)
        addiu   $t0, $t0, 1
        bne     $t0, $t1, sum0
        addu    $t2, $t2, $t3
        sd      $t2, 0($s0)
        /* 1: the same bytes through their KSEG0 address */
        la      $t0, bytes64
        lui     $t4, 0x8000
        addu    $t0, $t0, $t4
        addiu   $t1, $t0, 64
        move    $t2, $zero
sum1:   lbu     $t3, 0($t0)
        addiu   $t0, $t0, 1
        bne     $t0, $t1, sum1
        addu    $t2, $t2, $t3
        sd      $t2, 8($s0)
        /* 2, 3, 4: 16 words 0x11, 0x22 ... 0x110 stored by a loop counting down to zero;
           their sum, the last word and the guard word after them */
        la      $t0, words
        addiu   $t1, $zero, 16
        addiu   $t5, $zero, 0x11
fill2:  sw      $t5, 0($t0)
        addiu   $t1, $t1, -1
        addiu   $t0, $t0, 4
        bne     $t1, $zero, fill2
        addiu   $t5, $t5, 0x11
        la      $t0, words
        addiu   $t1, $t0, 64
        move    $t2, $zero
sum2:   lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, sum2
        addu    $t2, $t2, $t3
        sd      $t2, 16($s0)
        la      $t0, words
        lw      $t3, 60($t0)
        sd      $t3, 24($s0)
        lwu     $t3, 64($t0)
        sd      $t3, 32($s0)
        /* 5, 6: a counter from 0x7FFFFFF0 by 4 to 0xFFFFFFFF80000010 (eight steps across the
           32-bit sign change); the step count and the counter's last value */
        lui     $t0, 0x7FFF
        ori     $t0, $t0, 0xFFF0
        lui     $t1, 0x8000
        ori     $t1, $t1, 0x0010
        move    $t2, $zero
        la      $t3, bytes64
wrap5:  lbu     $t4, 0($t3)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, wrap5
        addiu   $t2, $t2, 1
        sd      $t2, 40($s0)
        sd      $t0, 48($s0)
        /* 7, 8: copy 4 doublewords, the store in the delay slot after both steps;
           the last one copied and the guard after the copy */
        la      $a2, bytes64
        la      $v1, copy
        addiu   $t2, $v1, 32
copy7:  ld      $v0, 0($a2)
        addiu   $v1, $v1, 8
        addiu   $a2, $a2, 8
        bne     $t2, $v1, copy7
        sd      $v0, -8($v1)
        la      $t0, copy
        ld      $t3, 24($t0)
        sd      $t3, 56($s0)
        ld      $t3, 32($t0)
        sd      $t3, 64($s0)
        /* 9: the last four words of RAM (0x03FFFFF0..0x03FFFFFF), summed by a loop
           whose last access is the last word */
        lui     $t0, 0x0400
        addiu   $t5, $zero, 1
        sw      $t5, -16($t0)
        addiu   $t5, $zero, 2
        sw      $t5, -12($t0)
        addiu   $t5, $zero, 4
        sw      $t5, -8($t0)
        addiu   $t5, $zero, 8
        sw      $t5, -4($t0)
        addiu   $t1, $t0, -16
        move    $t2, $zero
last9:  lw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t0, last9
        addu    $t2, $t2, $t3
        sd      $t2, 72($s0)
        /* 10, 11: replace every 'q' by 'Q' in 16 bytes (a likely branch inside the loop
           stores, a likely back-edge loads the next byte); the two words after */
        la      $v0, text
        addiu   $a0, $v0, 16
        addiu   $a1, $zero, 0x71
        addiu   $a3, $zero, 0x51
        lb      $v1, 0($v0)
repl10: beql    $v1, $a1, next10
        sb      $a3, 0($v0)
next10: addiu   $v0, $v0, 1
        bnel    $a0, $v0, repl10
        lb      $v1, 0($v0)
        la      $t0, text
        lwu     $t3, 8($t0)
        sd      $t3, 80($s0)
        lwu     $t3, 16($t0)
        sd      $t3, 88($s0)
        /* 12: a register stepped only on some iterations is no step: sum the bytes of
           bytes64 at a pointer that moves on for odd counts only (1+1+2+2+3+3+4+4);
           the load of an unchanged address makes the loop a counted one */
        move    $t0, $zero
        addiu   $t1, $zero, 8
        la      $t3, bytes64
        move    $t2, $zero
odd12:  lbu     $t4, 0($t3)
        lw      $t6, 0($s0)
        andi    $t5, $t0, 1
        beq     $t5, $zero, even12
        addu    $t2, $t2, $t4
        addiu   $t3, $t3, 1
even12: addiu   $t0, $t0, 1
        bne     $t0, $t1, odd12
        nop
        sd      $t2, 96($s0)
        /* 13: the length of a 100-byte string (a loop that ends on its data) */
        la      $t0, long
        addiu   $t1, $t0, 100
        addiu   $t5, $zero, 0x61
fill13: sb      $t5, 0($t0)
        addiu   $t0, $t0, 1
        bne     $t0, $t1, fill13
        nop
        sb      $zero, 0($t0)
        la      $a2, long
        move    $t2, $zero
len13:  lb      $v0, 0($a2)
        addiu   $a2, $a2, 1
        bnez    $v0, len13
        addiu   $t2, $t2, 1
        addiu   $t2, $t2, -1
        sd      $t2, 104($s0)
        /* 14: a scan for a zero byte from 0x03FFFF00, where all 256 bytes to the end of
           RAM are not zero: the load at 0x04000000 is no RAM and reads 0 */
        lui     $t0, 0x0400
        addiu   $t1, $t0, -256
        addiu   $t5, $zero, 0x7F
fill14: sb      $t5, 0($t1)
        addiu   $t1, $t1, 1
        bne     $t1, $t0, fill14
        nop
        addiu   $a2, $t0, -256
        move    $t2, $zero
scan14: lbu     $v0, 0($a2)
        addiu   $a2, $a2, 1
        bnez    $v0, scan14
        addiu   $t2, $t2, 1
        addiu   $t2, $t2, -1
        sd      $t2, 112($s0)
        /* 15: the length of the 100-byte string through its KSEG0 address */
        la      $a2, long
        lui     $t4, 0x8000
        addu    $a2, $a2, $t4
        move    $t2, $zero
len15:  lb      $v0, 0($a2)
        addiu   $a2, $a2, 1
        bnez    $v0, len15
        addiu   $t2, $t2, 1
        addiu   $t2, $t2, -1
        sd      $t2, 120($s0)
        /* 16: compare the 100-byte string with 60 'a' and a 'b', the second pointer kept in
           two registers (a move, then an addiu from the copy: a compiler's delay-slot shape);
           the count includes the differing byte */
        la      $a2, long
        la      $v0, text2
        move    $t2, $zero
cmp16:  lb      $v1, 0($a2)
        beq     $v1, $zero, done16
        nop
        move    $t0, $v0
        lb      $t1, 0($t0)
        addiu   $a2, $a2, 1
        addiu   $t2, $t2, 1
        beq     $t1, $v1, cmp16
        addiu   $v0, $t0, 1
done16: sd      $t2, 128($s0)
        jr      $ra
        addiu   $v0, $zero, 17
        .size   main, . - main

        .data
        .balign 16
bytes64:
        .byte   1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
        .byte   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
        .byte   33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48
        .byte   49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64
words:
        .space  64
        .word   0xDEADBEEF
        .balign 16
copy:
        .space  32
        .dword  0x0123456789ABCDEF
text:
        .ascii  "aqbqqcdeqfgqhijq"
        .ascii  "qqqq"
long:
        .space  112
text2:
        .fill   60, 1, 0x61
        .byte   0x62, 0
