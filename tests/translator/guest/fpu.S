/* FPU rules: 32-bit results at 0xF00000 + 4 * case. Operands from `f`
 * (indices in the comments). FCR31 bit 20 is cleared before each group
 * that reads it. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
#define LOADF(freg, index) lwc1 freg, (4 * (index))($s1)
#define STORE(freg, case) swc1 freg, (4 * (case))($s0)
/* CVT.W.S $f3, $f1 (truncating on the R5900); the assembler does not accept
 * the mnemonic for this processor, so the word is written out. */
#define CVT_W_S_F3_F1 .word 0x46000024 | (1 << 11) | (3 << 6)
/* SQRT.S $f3, $f1: the EE reads the operand from the ft field (bits 16-20);
 * the assembler would put it in fs, so the word is written out. */
#define SQRT_S_F3_F1 .word 0x46000004 | (1 << 16) | (3 << 6)
main:
        lui     $s0, 0x00F0
        la      $s1, f
        ctc1    $zero, $31
        /* 0, 1: DIV.S 1 / +0: FLT_MAX, FCR31 bit 20 */
        LOADF($f1, 0)
        LOADF($f2, 2)
        div.s   $f3, $f1, $f2
        STORE($f3, 0)
        cfc1    $t0, $31
        lui     $t1, 0x0010
        and     $t0, $t0, $t1
        sw      $t0, 4($s0)
        /* 2: 1 / -0 */
        LOADF($f2, 3)
        div.s   $f3, $f1, $f2
        STORE($f3, 2)
        /* 3: -1 / a positive denormal */
        LOADF($f1, 1)
        LOADF($f2, 4)
        div.s   $f3, $f1, $f2
        STORE($f3, 3)
        /* 4: +0 / -2; 5: -0 / -2 */
        LOADF($f1, 2)
        LOADF($f2, 5)
        div.s   $f3, $f1, $f2
        STORE($f3, 4)
        LOADF($f1, 3)
        div.s   $f3, $f1, $f2
        STORE($f3, 5)
        /* 6: a quotient that overflows */
        LOADF($f1, 6)
        LOADF($f2, 7)
        div.s   $f3, $f1, $f2
        STORE($f3, 6)
        /* 7: SQRT.S -4 = 2; 8: SQRT.S -0 = -0; 9: SQRT.S of a denormal = +0 */
        LOADF($f1, 8)
        SQRT_S_F3_F1
        STORE($f3, 7)
        LOADF($f1, 3)
        SQRT_S_F3_F1
        STORE($f3, 8)
        LOADF($f1, 4)
        SQRT_S_F3_F1
        STORE($f3, 9)
        /* 10, 11: RSQRT.S 1 / sqrt(0): FLT_MAX, FCR31 untouched */
        ctc1    $zero, $31
        LOADF($f1, 0)
        LOADF($f2, 2)
        rsqrt.s $f3, $f1, $f2
        STORE($f3, 10)
        cfc1    $t0, $31
        sw      $t0, 44($s0)
        /* 12-17: CVT.W.S */
        LOADF($f1, 9)
        CVT_W_S_F3_F1
        STORE($f3, 12)
        LOADF($f1, 10)
        CVT_W_S_F3_F1
        STORE($f3, 13)
        LOADF($f1, 11)
        CVT_W_S_F3_F1
        STORE($f3, 14)
        LOADF($f1, 12)
        CVT_W_S_F3_F1
        STORE($f3, 15)
        LOADF($f1, 13)
        CVT_W_S_F3_F1
        STORE($f3, 16)
        LOADF($f1, 14)
        CVT_W_S_F3_F1
        STORE($f3, 17)
        /* 18: CVT.S.W 0x7FFFFFFF */
        LOADF($f1, 15)
        cvt.s.w $f3, $f1
        STORE($f3, 18)
        /* 19: C.EQ.S NaN, NaN clears the condition (set first by 1 == 1) */
        LOADF($f1, 0)
        c.eq.s  $f1, $f1
        LOADF($f2, 13)
        c.eq.s  $f2, $f2
        cfc1    $t0, $31
        srl     $t0, $t0, 23
        andi    $t0, $t0, 1
        sw      $t0, 76($s0)
        /* 20: C.LT.S -0 < +0 is false; 21: C.LE.S -0 <= +0 is true */
        LOADF($f1, 3)
        LOADF($f2, 2)
        c.lt.s  $f1, $f2
        cfc1    $t0, $31
        srl     $t0, $t0, 23
        andi    $t0, $t0, 1
        sw      $t0, 80($s0)
        c.le.s  $f1, $f2
        cfc1    $t0, $31
        srl     $t0, $t0, 23
        andi    $t0, $t0, 1
        sw      $t0, 84($s0)
        /* 22: a compare keeps FCR31 bit 20 */
        ctc1    $zero, $31
        LOADF($f1, 0)
        LOADF($f2, 2)
        div.s   $f3, $f1, $f2
        c.eq.s  $f1, $f2
        cfc1    $t0, $31
        lui     $t1, 0x0010
        and     $t0, $t0, $t1
        sw      $t0, 88($s0)
        /* 23: ADD.S FLT_MAX + FLT_MAX = +Inf */
        LOADF($f1, 16)
        add.s   $f3, $f1, $f1
        STORE($f3, 23)
        /* 24: MADD.S rounds twice: ACC = -(1 + 2^-11), fd = ACC + (1 + 2^-12)^2 = 0 */
        LOADF($f1, 17)
        LOADF($f2, 0)
        mula.s  $f1, $f2
        LOADF($f4, 18)
        madd.s  $f3, $f4, $f4
        STORE($f3, 24)
        /* 25: MUL.S and SUB.S */
        LOADF($f1, 8)
        LOADF($f2, 5)
        mul.s   $f3, $f1, $f2
        sub.s   $f3, $f3, $f2
        STORE($f3, 25)
        /* 26, 27: MFC1 of 0x80000000 sign-extends to 64 bits */
        LOADF($f1, 3)
        mfc1    $t0, $f1
        sd      $t0, 104($s0)
        /* 28: ABS.S and NEG.S are bit operations */
        LOADF($f1, 13)
        neg.s   $f3, $f1
        abs.s   $f4, $f3
        neg.s   $f4, $f4
        STORE($f4, 28)
        jr      $ra
        addiu   $v0, $zero, 13
        .size   main, . - main

        .data
        .balign 16
f:
        .word   0x3F800000, 0xBF800000, 0x00000000, 0x80000000   /* 0: 1, -1, +0, -0 */
        .word   0x00000001, 0xC0000000, 0x7F000000, 0x00800000   /* 4: denormal, -2, 2^127, 2^-126 */
        .word   0xC0800000, 0x4F000000, 0xCF000000, 0x4EFFFFFF   /* 8: -4, 2^31, -2^31, 2147483520 */
        .word   0xBFC00000, 0x7FC00000, 0xFF800000, 0x7FFFFFFF   /* 12: -1.5, NaN, -Inf, int 0x7FFFFFFF */
        .word   0x7F7FFFFF, 0xBF801000, 0x3F800800, 0            /* 16: FLT_MAX, -(1+2^-11), 1+2^-12 */
