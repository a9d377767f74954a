/* The FPU where the console's own rules apply: the accumulator forms ADDA.S,
 * SUBA.S, MSUB.S and MSUBA.S, MAX.S and MIN.S, and the control registers.
 * Values as 32-bit words at 0xF00000 + 4 * case; control register reads as
 * 64-bit registers at 0xF00200 + 8 * n. Operands from `w` (index in the
 * comments). The accumulator is read back with MSUB.S fd, 0, 0 (ACC - 0). */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
#define LOADW(freg, index) lwc1 freg, (4 * (index))($s1)
#define STORE(freg, case) swc1 freg, (4 * (case))($s0)
#define READ_ACC(case) msub.s $f9, $f0, $f0; STORE($f9, case)
#define ZERO_ACC mula.s $f0, $f0
/* ACC = w[acc] (ADDA.S of +0 keeps it bit for bit), then ACC - w[fs] x w[ft] */
#define MSUB_CASE(acc, fs, ft, case) LOADW($f5, acc); adda.s $f5, $f0; LOADW($f6, fs); LOADW($f7, ft); \
        msub.s $f3, $f6, $f7; STORE($f3, case)
#define MSUBA_CASE(acc, fs, ft, case) LOADW($f5, acc); adda.s $f5, $f0; LOADW($f6, fs); LOADW($f7, ft); \
        msuba.s $f6, $f7; READ_ACC(case)
#define CONTROL(reg, n) cfc1 $t0, reg; sd $t0, (0x200 + 8 * (n))($s0)
main:
        lui     $s0, 0x00F0
        la      $s1, w
        /* control 0: the first read of FCR31 */
        CONTROL($31, 0)
        LOADW($f0, 0)           /* +0 */
        /* 0-4: ADDA.S */
        LOADW($f1, 1)           /* 0x7FFFFFFF */
        LOADW($f2, 2)           /* 0xFFFFFFFF */
        adda.s  $f1, $f2
        READ_ACC(0)
        LOADW($f1, 3)           /* 0x7F800000 */
        adda.s  $f1, $f1
        READ_ACC(1)
        LOADW($f1, 4)           /* 0x3FFFFFFF */
        LOADW($f2, 5)           /* 1.0 */
        adda.s  $f1, $f2
        READ_ACC(2)
        LOADW($f1, 6)           /* 0x7F800001 */
        adda.s  $f1, $f2
        READ_ACC(3)
        LOADW($f1, 7)           /* 0x00000001 */
        LOADW($f2, 8)           /* -0 */
        adda.s  $f1, $f2
        READ_ACC(4)
        /* 5-7: SUBA.S */
        LOADW($f2, 1)           /* 0x7FFFFFFF */
        suba.s  $f0, $f2
        READ_ACC(5)
        LOADW($f1, 5)           /* 1.0 */
        LOADW($f2, 6)           /* 0x7F800001 */
        suba.s  $f1, $f2
        READ_ACC(6)
        LOADW($f1, 9)           /* 0xFF800000 */
        LOADW($f2, 3)           /* 0x7F800000 */
        suba.s  $f1, $f2
        READ_ACC(7)
        /* 8-11: MSUB.S with ACC = 0; 12-15: MSUBA.S with ACC = 0 */
        LOADW($f1, 1)           /* 0x7FFFFFFF */
        ZERO_ACC
        msub.s  $f3, $f1, $f1
        STORE($f3, 8)
        LOADW($f2, 5)           /* 1.0 */
        msub.s  $f3, $f2, $f1
        STORE($f3, 9)
        LOADW($f1, 9)           /* 0xFF800000 */
        LOADW($f2, 3)           /* 0x7F800000 */
        msub.s  $f3, $f1, $f2
        STORE($f3, 10)
        msub.s  $f3, $f0, $f2
        STORE($f3, 11)
        LOADW($f1, 1)
        msuba.s $f1, $f1
        READ_ACC(12)
        ZERO_ACC
        LOADW($f2, 5)
        msuba.s $f2, $f1
        READ_ACC(13)
        ZERO_ACC
        LOADW($f1, 9)
        LOADW($f2, 3)
        msuba.s $f1, $f2
        READ_ACC(14)
        ZERO_ACC
        msuba.s $f0, $f2
        READ_ACC(15)
        /* 16-22: MAX.S and MIN.S as sign-magnitude numbers */
        LOADW($f1, 8)           /* -0 */
        max.s   $f3, $f0, $f1   /* MAX(+0, -0) */
        STORE($f3, 16)
        min.s   $f3, $f1, $f0   /* MIN(-0, +0) */
        STORE($f3, 17)
        LOADW($f1, 1)           /* 0x7FFFFFFF */
        LOADW($f2, 2)           /* 0xFFFFFFFF */
        max.s   $f3, $f1, $f2
        STORE($f3, 18)
        LOADW($f1, 6)           /* 0x7F800001 */
        LOADW($f4, 5)           /* 1.0 */
        max.s   $f3, $f1, $f4
        STORE($f3, 19)
        max.s   $f3, $f4, $f2   /* MAX(1.0, 0xFFFFFFFF) */
        STORE($f3, 20)
        min.s   $f3, $f2, $f4   /* MIN(0xFFFFFFFF, 1.0) */
        STORE($f3, 21)
        LOADW($f1, 1)
        min.s   $f3, $f0, $f1   /* MIN(0, 0x7FFFFFFF) */
        STORE($f3, 22)
        /* 23-27: MSUB.S whose product overflows, with ACC not 0; 28-32 MSUBA.S */
        MSUB_CASE(1, 1, 1, 23)
        MSUB_CASE(2, 1, 2, 24)
        MSUB_CASE(3, 3, 3, 25)
        MSUB_CASE(9, 9, 3, 26)
        MSUB_CASE(6, 6, 6, 27)
        MSUBA_CASE(1, 1, 1, 28)
        MSUBA_CASE(2, 1, 2, 29)
        MSUBA_CASE(3, 3, 3, 30)
        MSUBA_CASE(9, 9, 3, 31)
        MSUBA_CASE(6, 6, 6, 32)
        /* control 1-6: CFC1 of $0, $1, $15 (FCR0), $16, $30 (FCR31), $31 */
        CONTROL($0, 1)
        CONTROL($1, 2)
        CONTROL($15, 3)
        CONTROL($16, 4)
        CONTROL($30, 5)
        CONTROL($31, 6)
        /* control 7-9: CTC1 to $31 of -1, 0x7C, 0x1F000 */
        addiu   $t1, $zero, -1
        ctc1    $t1, $31
        CONTROL($31, 7)
        addiu   $t1, $zero, 0x7C
        ctc1    $t1, $31
        CONTROL($31, 8)
        lui     $t1, 0x0001
        ori     $t1, $t1, 0xF000
        ctc1    $t1, $31
        CONTROL($31, 9)
        /* control 10: after CTC1 0, DIV.S by zero still sets bit 20;
         * control 11: a true compare then sets the condition, bit 23 */
        ctc1    $zero, $31
        div.s   $f3, $f4, $f0
        CONTROL($31, 10)
        c.eq.s  $f4, $f4
        CONTROL($31, 11)
        jr      $ra
        addiu   $v0, $zero, 17
        .size   main, . - main

        .data
        .balign 4
w:
        .word   0x00000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x7F800000
        .word   0x3FFFFFFF, 0x3F800000, 0x7F800001, 0x00000001
        .word   0x80000000, 0xFF800000
