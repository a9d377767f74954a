/* VU0 micro mode from translated code: the program puts a micro-program
 * into VU0 micro memory (0x11000000), loads vf1, vf2 and vi2, runs it with
 * VCALLMS and stores what comes back. The micro-program:
 *   0x00  IADDIU vi1, vi2, 5      ADD.xyzw vf3, vf1, vf2
 *   0x08  NOP                     NOP  (E bit)
 *   0x10  NOP                     MUL.x vf4, vf1, vf2  (the delay slot)
 * Results at 0xF00000: vf3, vf4 (quadwords), then vi1, TPC, vi0 and the
 * w lane of vf0 as 64-bit words. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $t0, 0x1100
        li      $t1, 0x10011005         /* IADDIU vi1, vi2, 5 */
        sw      $t1, 0($t0)
        li      $t1, 0x01E208E8         /* ADD.xyzw vf3, vf1, vf2 */
        sw      $t1, 4($t0)
        li      $t1, 0x8000033C         /* NOP */
        sw      $t1, 8($t0)
        li      $t1, 0x400002FF         /* NOP with the E bit */
        sw      $t1, 12($t0)
        li      $t1, 0x8000033C
        sw      $t1, 16($t0)
        li      $t1, 0x0102092A         /* MUL.x vf4, vf1, vf2 */
        sw      $t1, 20($t0)

        lui     $s0, 0x00F0
        la      $s1, operands
        lqc2    $vf1, 0($s1)            /* (1, 2, 3, 4) */
        lqc2    $vf2, 16($s1)           /* (0.5, 0.25, -3, 8) */
        addiu   $t2, $zero, 0x7FF0
        ctc2    $t2, $vi2
        vcallms 0
        sqc2    $vf3, 0($s0)
        sqc2    $vf4, 16($s0)
        cfc2    $t1, $vi1
        sd      $t1, 32($s0)
        cfc2    $t1, $vi26
        sd      $t1, 40($s0)
        cfc2    $t1, $vi0
        sd      $t1, 48($s0)
        sqc2    $vf0, 64($s0)
        jr      $ra
        addiu   $v0, $zero, 24
        .size   main, . - main

        .data
        .align  4
operands:
        .float  1.0, 2.0, 3.0, 4.0
        .float  0.5, 0.25, -3.0, 8.0
