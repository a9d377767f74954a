/* Integer rules through translated code. Each case stores its 64-bit result
 * into the result block at 0xF00000 + 8 * case; the host test holds the
 * expected values, taken from the R5900 rules. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        /* 0: ADDIU 0x7FFFFFFF + 1 wraps and sign-extends */
        lui     $t0, 0x7FFF
        ori     $t0, $t0, 0xFFFF
        addiu   $t1, $t0, 1
        sd      $t1, 0($s0)
        /* 1: SRL 0x80000000 by 0 sign-extends the 32-bit result */
        lui     $t0, 0x8000
        srl     $t1, $t0, 0
        sd      $t1, 8($s0)
        /* 2: SRL 0xFFFFFFFF by 1 */
        addiu   $t0, $zero, -1
        srl     $t1, $t0, 1
        sd      $t1, 16($s0)
        /* 3: SRAV uses rs & 31: 33 shifts by 1 */
        lui     $t0, 0x8000
        addiu   $t2, $zero, 33
        srav    $t1, $t0, $t2
        sd      $t1, 24($s0)
        /* 4: LUI 0x8000 */
        lui     $t1, 0x8000
        sd      $t1, 32($s0)
        /* 5: SLT compares 64 bits: 0x100000000 < 1 is false */
        addiu   $t0, $zero, 1
        dsll32  $t0, $t0, 0
        addiu   $t2, $zero, 1
        slt     $t1, $t0, $t2
        sd      $t1, 40($s0)
        /* 6, 7: MULTU 0xFFFFFFFF x 0xFFFFFFFF: LO 1, HI sign-extended 0xFFFFFFFE */
        addiu   $t0, $zero, -1
        multu   $t0, $t0
        mflo    $t1
        mfhi    $t2
        sd      $t1, 48($s0)
        sd      $t2, 56($s0)
        /* 8, 9: DIV 5 / 0: LO -1, HI 5 */
        addiu   $t0, $zero, 5
        div     $zero, $t0, $zero
        mflo    $t1
        mfhi    $t2
        sd      $t1, 64($s0)
        sd      $t2, 72($s0)
        /* 10, 11: DIV -5 / 0: LO 1, HI -5 */
        addiu   $t0, $zero, -5
        div     $zero, $t0, $zero
        mflo    $t1
        mfhi    $t2
        sd      $t1, 80($s0)
        sd      $t2, 88($s0)
        /* 12, 13: DIV 0x80000000 / -1: LO 0xFFFFFFFF80000000, HI 0 */
        lui     $t0, 0x8000
        addiu   $t3, $zero, -1
        div     $zero, $t0, $t3
        mflo    $t1
        mfhi    $t2
        sd      $t1, 96($s0)
        sd      $t2, 104($s0)
        /* 14, 15: DIVU 0x80000000 / 0: LO all ones, HI 0xFFFFFFFF80000000 */
        divu    $zero, $t0, $zero
        mflo    $t1
        mfhi    $t2
        sd      $t1, 112($s0)
        sd      $t2, 120($s0)
        /* 16, 17: MADD with HI 0, LO 0xFFFFFFFF and a product of 1: LO 0, HI 1 */
        mthi    $zero
        addiu   $t0, $zero, -1
        dsrl32  $t0, $t0, 0
        mtlo    $t0
        addiu   $t3, $zero, 1
        madd    $t3, $t3
        mflo    $t1
        mfhi    $t2
        sd      $t1, 128($s0)
        sd      $t2, 136($s0)
        /* 18: MTSAB 0x13 gives SA 24 */
        addiu   $t0, $zero, 0x13
        mtsab   $t0, 0
        mfsa    $t1
        sd      $t1, 144($s0)
        /* 19: three-operand MULT writes LO into rd as well */
        addiu   $t0, $zero, -3
        addiu   $t3, $zero, 7
        mult    $t1, $t0, $t3
        sd      $t1, 152($s0)
        /* 20, 21: ADDI 0x7FFFFFFF + 0x20 overflows: destination kept, ExcCode 12 */
        lui     $t0, 0x7FFF
        ori     $t0, $t0, 0xFFFF
        addiu   $t1, $zero, 0x1234
addi_site:
        addi    $t1, $t0, 0x20
        sd      $t1, 160($s0)
        mfc0    $t2, $13
        srl     $t2, $t2, 2
        andi    $t2, $t2, 0x1F
        sd      $t2, 168($s0)
        /* 22: EPC names the ADDI */
        mfc0    $t2, $14
        la      $t3, addi_site
        subu    $t2, $t2, $t3
        sd      $t2, 176($s0)
        /* 23: ADDI -1 on a non-negative value never overflows */
        addi    $t1, $zero, -1
        sd      $t1, 184($s0)
        /* 24: DSRA32 of a negative value */
        addiu   $t0, $zero, -256
        dsra32  $t1, $t0, 4
        sd      $t1, 192($s0)
        /* 25: MOVN moves when rt != 0; 26: MOVZ does not */
        addiu   $t0, $zero, 77
        addiu   $t1, $zero, 1
        addiu   $t2, $zero, 5
        movn    $t2, $t0, $t1
        sd      $t2, 200($s0)
        addiu   $t2, $zero, 5
        movz    $t2, $t0, $t1
        sd      $t2, 208($s0)
        /* 27: SLTIU with a sign-extended immediate: 5 < 0xFFFFFFFFFFFF8000 */
        addiu   $t0, $zero, 5
        sltiu   $t1, $t0, -32768
        sd      $t1, 216($s0)
        /* 28: the upper 64 bits of a register survive a 32-bit ALU write */
        la      $t4, wide_source
        lq      $t5, 0($t4)
        addiu   $t5, $t5, 1
        sq      $t5, 224($s0)
        /* 30: writes to r0 are dropped */
        addiu   $zero, $zero, 5
        sd      $zero, 240($s0)
        jr      $ra
        addiu   $v0, $zero, 3
        .size   main, . - main

        .data
        .balign 16
wide_source:
        .dword  0x0000000000000010, 0x1122334455667788
