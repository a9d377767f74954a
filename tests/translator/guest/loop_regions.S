/* A loop whose registers live in different places: t0 and f2 are set before
 * the loop and only read in it, t1 and f3 are set before it and never named
 * in it (bump reads t1 from the context during the loop), t2 is never named in
 * the loop but bump adds 1 to it at every pass, s0/s1/a3/v0/f1 are written in
 * it, v1 is counted up by bump and read by the loop after each call. Every
 * pass also calls bump, loads a word from the scratchpad (a runtime access)
 * and counts down in a branch delay slot. Results at 0xF00000:
 *   +0 s0  +4 s1  +8 t0  +12 t1  +16 t2  +20 a3  +24 f1  +28 f2  +32 f3
 *   +36 v0  +40 the inner loop's sum  +44 the sum of v1 after each call */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        move    $s7, $ra
        lui     $t3, 0x7000             /* scratchpad */
        addiu   $t4, $zero, 5
        sw      $t4, 0($t3)
        addiu   $t0, $zero, 0x1111
        addiu   $t1, $zero, 0x2222
        addiu   $t2, $zero, 0x3333
        move    $a3, $zero
        move    $s1, $zero
        addiu   $s0, $zero, 100
        lui     $t4, 0x3F00             /* 0.5 */
        mtc1    $t4, $f2
        lui     $t4, 0x4000             /* 2.0 */
        mtc1    $t4, $f3
        mtc1    $zero, $f1
        move    $s2, $zero
        move    $v1, $zero
        move    $s6, $zero
loop:   addu    $s1, $s1, $t0
        jal     bump
        nop
        addu    $s6, $s6, $v1
        lw      $v0, 0($t3)
        add.s   $f1, $f1, $f2
        addu    $s1, $s1, $v0
        addiu   $s3, $zero, 3           /* an inner loop: three passes */
inner:  addu    $s2, $s2, $s3
        addiu   $s3, $s3, -1
        bnez    $s3, inner
        nop
        bnez    $s0, loop
        addiu   $s0, $s0, -1            /* delay slot: runs on the last pass too */
        lui     $t4, 0x00F0
        sw      $s0, 0($t4)
        sw      $s1, 4($t4)
        sw      $t0, 8($t4)
        sw      $t1, 12($t4)
        sw      $t2, 16($t4)
        sw      $a3, 20($t4)
        swc1    $f1, 24($t4)
        swc1    $f2, 28($t4)
        swc1    $f3, 32($t4)
        sw      $v0, 36($t4)
        sw      $s2, 40($t4)
        sw      $s6, 44($t4)
        move    $ra, $s7
        jr      $ra
        move    $v0, $zero
        .size   main, . - main

        .globl  bump
        .type   bump, @function
bump:   addiu   $t2, $t2, 1
        addiu   $v1, $v1, 1
        jr      $ra
        addu    $a3, $a3, $t1
        .size   bump, . - bump
