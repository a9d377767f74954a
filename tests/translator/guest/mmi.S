/* Multimedia instructions: each case stores its 128-bit result (two slots)
 * at 0xF00000 + 16 * case. Operands come from the table `in`. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        la      $s1, in
        lq      $t0, 0($s1)     /* A: words 1, 2, 3, 4 */
        lq      $t1, 16($s1)    /* B: halfwords 0x7FFF, 0x8000, 1, -1, 0x0101, 0x00FF, 0xFF00, 0x8001 */
        lq      $t2, 32($s1)    /* C: bytes 0x00..0x0F */
        lq      $t3, 48($s1)    /* D: bytes 0x10..0x1F */
        lq      $t4, 64($s1)    /* E: halfwords 1, -2, 3, -4, 5, -6, 7, -8 */
        /* 0: PADDH wraps: B + (1 in every lane) */
        lq      $t5, 80($s1)    /* ones: halfwords 1 */
        paddh   $t6, $t1, $t5
        sq      $t6, 0($s0)
        /* 1: PSUBB 0x00 - 0x01 = 0xFF per lane */
        psubb   $t6, $zero, $t5
        sq      $t6, 16($s0)
        /* 2: PMAXH against r0 clamps negatives to 0 */
        pmaxh   $t6, $t1, $zero
        sq      $t6, 32($s0)
        /* 3: PCGTH B > 0 (signed) */
        pcgth   $t6, $t1, $zero
        sq      $t6, 48($s0)
        /* 4: PSRAH by 15, 5: PSRLH by 15 */
        psrah   $t6, $t1, 15
        sq      $t6, 64($s0)
        psrlh   $t6, $t1, 15
        sq      $t6, 80($s0)
        /* 6: PEXTLW of A (rs) and D (rt) */
        pextlw  $t6, $t0, $t3
        sq      $t6, 96($s0)
        /* 7: PCPYLD rs = A, rt = D; 8: PCPYUD rs = A, rt = D */
        pcpyld  $t6, $t0, $t3
        sq      $t6, 112($s0)
        pcpyud  $t6, $t0, $t3
        sq      $t6, 128($s0)
        /* 9: PNOR with r0: the complement */
        pnor    $t6, $t0, $zero
        sq      $t6, 144($s0)
        /* 10: QFSRV with SA = 0 returns rt; 11: with SA = 8 (MTSAB 1) */
        mtsab   $zero, 0
        qfsrv   $t6, $t3, $t2
        sq      $t6, 160($s0)
        addiu   $t7, $zero, 1
        mtsab   $t7, 0
        qfsrv   $t6, $t3, $t2
        sq      $t6, 176($s0)
        /* 12: PPACB rs = D, rt = C: even bytes of C low, of D high */
        ppacb   $t6, $t3, $t2
        sq      $t6, 192($s0)
        /* 13: PPACB of PEXTLB(r0, C) with itself restores C's low bytes in both halves */
        pextlb  $t7, $zero, $t2
        ppacb   $t6, $t7, $t7
        sq      $t6, 208($s0)
        /* 14, 15: PMADDW: HI/LO = 0:1 in both halves, then A x A words 0 and 2;
         * 14 = rd, 15 = LO after */
        addiu   $t7, $zero, 1
        pcpyld  $t7, $t7, $t7
        pmtlo   $t7
        pmthi   $zero
        pmaddw  $t6, $t0, $t0
        sq      $t6, 224($s0)
        pmflo   $t6
        sq      $t6, 240($s0)
        /* 16: PMULTH of E and E (rd) */
        pmulth  $t6, $t4, $t4
        sq      $t6, 256($s0)
        /* 17: PADDSH saturates B + B */
        paddsh  $t6, $t1, $t1
        sq      $t6, 272($s0)
        /* 18: PEXEW of A, 19: PROT3W of A, 20: PREVH of E */
        pexew   $t6, $t0
        sq      $t6, 288($s0)
        prot3w  $t6, $t0
        sq      $t6, 304($s0)
        prevh   $t6, $t4
        sq      $t6, 320($s0)
        /* 21: PCEQW A with itself; 22: PMINW A and a rotated copy */
        pceqw   $t6, $t0, $t0
        sq      $t6, 336($s0)
        pminw   $t6, $t0, $t4
        sq      $t6, 352($s0)
        /* 23: PABSH of E; 24: PCPYH of E */
        pabsh   $t6, $t4
        sq      $t6, 368($s0)
        pcpyh   $t6, $t4
        sq      $t6, 384($s0)
        /* 25: an MMI result with rd = r0 leaves r0 zero */
        paddw   $zero, $t0, $t0
        sq      $zero, 400($s0)
        jr      $ra
        addiu   $v0, $zero, 11
        .size   main, . - main

        .data
        .balign 16
in:
        .word   1, 2, 3, 4
        .hword  0x7FFF, 0x8000, 1, 0xFFFF, 0x0101, 0x00FF, 0xFF00, 0x8001
        .byte   0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F
        .byte   0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F
        .hword  1, 0xFFFE, 3, 0xFFFC, 5, 0xFFFA, 7, 0xFFF8
        .hword  1, 1, 1, 1, 1, 1, 1, 1
