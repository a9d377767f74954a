/* VU0 control registers in macro mode: what CFC2 reads back after CTC2 of
 * all ones to R (vi20), to CMSAR1 (vi31) and to CMSAR0 (vi27), and TPC (vi26) after VCALLMS of
 * a micro-program whose E bit is on its pair 29 (the rest of VU0 micro
 * memory holds zero words, which do nothing). 64-bit results at
 * 0xF00000 + 8 * case. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        addiu   $t0, $zero, -1
        ctc2    $t0, $vi20
        cfc2    $t1, $vi20
        sd      $t1, 0($s0)
        ctc2    $t0, $vi31
        cfc2    $t1, $vi31
        sd      $t1, 8($s0)
        lui     $t2, 0x1100
        li      $t1, 0x400002FF         /* upper NOP with the E bit, pair 29 */
        sw      $t1, 0xEC($t2)
        vcallms 0
        cfc2    $t1, $vi26
        sd      $t1, 16($s0)
        ctc2    $t0, $vi27
        cfc2    $t1, $vi27
        sd      $t1, 24($s0)
        jr      $ra
        addiu   $v0, $zero, 29
        .size   main, . - main
