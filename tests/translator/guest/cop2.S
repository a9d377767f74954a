/* COP2 macro mode: 32-bit results at 0xF00000 + 4 * case, vectors at
 * 0xF00100 + 16 * n. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        la      $s1, v
        lqc2    $vf1, 0($s1)    /* (1, -1, 0, -0) */
        lqc2    $vf2, 16($s1)   /* (0, -0, 2, 4) */
        lqc2    $vf5, 32($s1)   /* (1, 2, 3, 4) */
        lqc2    $vf6, 48($s1)   /* (0.5, -1.03, 1e9, -4) */
        /* 0: VDIV 1 / 0; 1: 1 / -0; 2: 0 / 2; 3: -0 / 2 */
        vdiv    $Q, $vf1x, $vf2x
        cfc2    $t0, $vi22
        sw      $t0, 0($s0)
        vdiv    $Q, $vf1x, $vf2y
        cfc2    $t0, $vi22
        sw      $t0, 4($s0)
        vdiv    $Q, $vf1z, $vf2z
        cfc2    $t0, $vi22
        sw      $t0, 8($s0)
        vdiv    $Q, $vf1w, $vf2z
        cfc2    $t0, $vi22
        sw      $t0, 12($s0)
        /* 4: VRSQRT 0 / 0; 5: 1 / 0; 6: 1 / 4; 7: 1 / -4 */
        vrsqrt  $Q, $vf1z, $vf2x
        cfc2    $t0, $vi22
        sw      $t0, 16($s0)
        vrsqrt  $Q, $vf1x, $vf2x
        cfc2    $t0, $vi22
        sw      $t0, 20($s0)
        vrsqrt  $Q, $vf1x, $vf2w
        cfc2    $t0, $vi22
        sw      $t0, 24($s0)
        vrsqrt  $Q, $vf1x, $vf6w
        cfc2    $t0, $vi22
        sw      $t0, 28($s0)
        /* 8: VSQI with vi1 = 0xFF writes the last quadword and leaves vi1 = 0x100;
         * 9: the next VSQI wraps to the first quadword, vi1 = 0x101 */
        addiu   $t0, $zero, 0xFF
        ctc2    $t0, $vi1
        vsqi.xyzw $vf5, ($vi1++)
        cfc2    $t0, $vi1
        sw      $t0, 32($s0)
        vsqi.xz $vf5, ($vi1++)
        cfc2    $t0, $vi1
        sw      $t0, 36($s0)
        /* 10: CTC2 of all ones to FBRST keeps 0xC0C */
        addiu   $t0, $zero, -1
        ctc2    $t0, $vi28
        cfc2    $t0, $vi28
        sw      $t0, 40($s0)
        /* vector 0: VADD.xz vf3 = vf5 + vf2 in x and z, y and w of vf3 kept */
        lqc2    $vf3, 64($s1)
        vadd.xz $vf3, $vf5, $vf2
        sqc2    $vf3, 0x100($s0)
        /* vector 1: VMULw.xyzw vf4 = vf5 * vf4.w with vf4 also the destination */
        lqc2    $vf4, 32($s1)
        vmulw.xyzw $vf4, $vf5, $vf4w
        sqc2    $vf4, 0x110($s0)
        /* vector 2: VFTOI12.x of 0.5, VFTOI4.y of -1.03, VFTOI0.z of 1e9, VFTOI0.w of -4 */
        vftoi12.x $vf7, $vf6
        vftoi4.y $vf7, $vf6
        vftoi0.zw $vf7, $vf6
        sqc2    $vf7, 0x120($s0)
        /* vector 3: cross product (1,2,3) x (0,-0,2) via VOPMULA/VOPMSUB, w of vf8 kept */
        lqc2    $vf8, 64($s1)
        vopmula.xyz $ACC, $vf5, $vf2
        vopmsub.xyz $vf8, $vf2, $vf5
        sqc2    $vf8, 0x130($s0)
        /* vector 4: VMULAx / VMADDAy / VMADDAz / VMADDw: a matrix transform of vf5 */
        lqc2    $vf9, 80($s1)
        lqc2    $vf10, 96($s1)
        lqc2    $vf11, 112($s1)
        lqc2    $vf12, 128($s1)
        vmulax.xyzw $ACC, $vf9, $vf5x
        vmadday.xyzw $ACC, $vf10, $vf5y
        vmaddaz.xyzw $ACC, $vf11, $vf5z
        vmaddw.xyzw $vf13, $vf12, $vf5w
        sqc2    $vf13, 0x140($s0)
        /* vector 5: QMFC2 / QMTC2 move all 128 bits */
        qmfc2   $t1, $vf5
        qmtc2   $t1, $vf14
        sqc2    $vf14, 0x150($s0)
        jr      $ra
        addiu   $v0, $zero, 17
        .size   main, . - main

        .data
        .balign 16
v:
        .word   0x3F800000, 0xBF800000, 0x00000000, 0x80000000   /* 0: (1, -1, 0, -0) */
        .word   0x00000000, 0x80000000, 0x40000000, 0x40800000   /* 16: (0, -0, 2, 4) */
        .word   0x3F800000, 0x40000000, 0x40400000, 0x40800000   /* 32: (1, 2, 3, 4) */
        .word   0x3F000000, 0xBF83D70A, 0x4E6E6B28, 0xC0800000   /* 48: (0.5, -1.03, 1e9, -4) */
        .word   0x11111111, 0x22222222, 0x33333333, 0x44444444   /* 64: marker lanes */
        .word   0x3F800000, 0x00000000, 0x00000000, 0x00000000   /* 80: matrix column x */
        .word   0x00000000, 0x40000000, 0x00000000, 0x00000000   /* 96: column y (2) */
        .word   0x00000000, 0x00000000, 0x40400000, 0x00000000   /* 112: column z (3) */
        .word   0x41200000, 0x41A00000, 0x41F00000, 0x3F800000   /* 128: column w (10, 20, 30, 1) */
