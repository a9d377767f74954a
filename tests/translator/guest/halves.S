/* PHMADH and PHMSBH: rd and the four words of HI/LO they write. HI and LO
 * hold a pattern first, so that every word they leave shows. Results at
 * 0xF00000 + 16 * case: 0 rd, 1 PMFLO (LO, LO1), 2 PMFHI (HI, HI1) for
 * PHMADH; 3-5 the same for PHMSBH. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        la      $s1, in
        lq      $t0, 0($s1)     /* rs: halfwords 1, 2, 3, 4, -5, 6, 0x7FFF, -0x8000 */
        lq      $t1, 16($s1)    /* rt: halfwords 10, 20, 30, 40, 50, -60, 0x7FFF, -0x8000 */
        lq      $t2, 32($s1)    /* the pattern */
        pmthi   $t2
        pmtlo   $t2
        phmadh  $t3, $t0, $t1
        sq      $t3, 0($s0)
        pmflo   $t4
        sq      $t4, 16($s0)
        pmfhi   $t4
        sq      $t4, 32($s0)
        pmthi   $t2
        pmtlo   $t2
        phmsbh  $t3, $t0, $t1
        sq      $t3, 48($s0)
        pmflo   $t4
        sq      $t4, 64($s0)
        pmfhi   $t4
        sq      $t4, 80($s0)
        jr      $ra
        addiu   $v0, $zero, 23
        .size   main, . - main

        .data
        .balign 16
in:
        .hword  1, 2, 3, 4, -5, 6, 0x7FFF, -0x8000
        .hword  10, 20, 30, 40, 50, -60, 0x7FFF, -0x8000
        .word   0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD
