/* A loop nest of the shape the translator runs eight outer iterations at a
   time: an outer loop of 9 iterations whose start value steps by 32767, and an
   inner loop of 4 that counts from that value by 4 and sums the counter with
   DADDU (a 64-bit add of the register as it is held). Run from 0x1000 (the
   iterations stay far from the 32-bit sign change) and from 0x7FFF0000 (the
   third iteration starts just below it and its inner loop crosses it; the
   later ones start past it, sign-extended), which must give the sequential
   results. Results at 0xF00000 + 8 * case: the nine sums, then the final
   start value. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
/* The nest, from the start value in t0, its nine sums stored from t7 on. */
        .macro  nest outer, inner
        move    $t8, $zero
\outer: move    $v0, $t0
        addiu   $v1, $t0, 16
        move    $a0, $zero
\inner: addiu   $v0, $v0, 4
        bne     $v0, $v1, \inner
        daddu   $a0, $a0, $v0
        sd      $a0, 0($t7)
        addiu   $t8, $t8, 1
        addiu   $t7, $t7, 8
        bne     $t8, $t9, \outer
        addiu   $t0, $t0, 0x7FFF
        .endm

main:
        lui     $s0, 0x00F0
        li      $t9, 9
        /* 0..9: from 0x1000 */
        li      $t0, 0x1000
        move    $t7, $s0
        nest    outer0, inner0
        sd      $t0, 72($s0)
        /* 10..19: from 0x7FFF0000 */
        lui     $t0, 0x7FFF
        addiu   $t7, $s0, 80
        nest    outer1, inner1
        sd      $t0, 152($s0)
        jr      $ra
        addiu   $v0, $zero, 20
        .size   main, . - main
