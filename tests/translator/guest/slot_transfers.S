/* Branches and jumps in the delay slots of branches and jumps whose target
 * leaves the function: the outer target is another function's first word
 * (layout a), a word in another function's middle (layout b) or this
 * function's last word, the next function starting right after it
 * (layout c). On the console a taken outer transfer with a taken transfer in
 * its slot runs the slot's transfer, then the one instruction at the outer
 * target (as the slot transfer's own delay slot), then goes on at the slot
 * transfer's target.
 *
 * Each case is a function that main calls with s0 at its record
 * (0xF00000 + 32 * case): it clears t1-t3 and ra, runs one pair of transfers
 * and ends at a landing that stores t1, t2, t3 and ra there and returns to
 * main. The words that can run add a mark of their own to one register:
 *   t1: the outer target's first word (0x1 layout a, 0x10 layout b, 0x100
 *       layout c, 0x2000 a target inside the function), 0x1000 the word
 *       after the pair (the slot transfer's own slot when it runs as an
 *       ordinary one);
 *   t2: the word after the outer target (0x2, 0x20, 0x200, 0x4000), which
 *       runs only when control goes on at the outer target;
 *   t3: the landing reached: 0x1 forward in the function, 0x2 backward in
 *       it, 0x8 another function's middle, 0x10 another function's first
 *       word, 0x20 + 0x400 a call that came back to the pair's return point,
 *       0x40 / 0x80 / 0x100 the code after the outer target of layout a / b
 *       / c, 0x200 after the target inside the function, 0x400 the word
 *       twelve bytes past the outer transfer.
 * Then main prints one line per case ("caso N: t1=.. t2=.. t3=.. ra=..") and
 * returns the number of cases. The outer transfer of case N is at the
 * (data) symbol outer_N, so that a test finds the return points the link
 * registers should hold; a data symbol starts no function. */
        .set    noreorder
        .set    noat

        .equ    CASES, 25

/* Stores the record and returns to main. */
        .macro  LAND
        sd      $t1, 0($s0)
        sd      $t2, 8($s0)
        sd      $t3, 16($s0)
        sd      $ra, 24($s0)
        move    $ra, $s1
        jr      $ra
        nop
        .endm

        .macro  CASE n
        .globl  case_\n
        .type   case_\n, @function
case_\n:
        move    $s1, $ra
        move    $ra, $zero
        move    $t1, $zero
        move    $t2, $zero
        move    $t3, $zero
        .endm

/* The outer transfer, the transfer in its slot, then the word after them
 * (the slot's own slot when the slot's transfer runs as an ordinary one) and
 * the word twelve bytes past the outer transfer (the return point of a call
 * in the slot). */
        .macro  PAIR n, outer, inner
        .globl  outer_\n
        .type   outer_\n, @object
outer_\n:
        \outer
        \inner
        addiu   $t1, $t1, 0x1000
        addiu   $t3, $t3, 0x400
        LAND
        .endm

/* A target forward in the case's function. */
        .macro  FORWARD n
.Lforward_\n:
        addiu   $t3, $t3, 0x1
        LAND
        .endm

/* Layout c: the case function's last word is the outer target; the next
 * function starts right after it. */
        .macro  LAST n
.Llast_\n:
        addiu   $t1, $t1, 0x100
        .size   case_\n, . - case_\n
        .globl  after_\n
        .type   after_\n, @function
after_\n:
        addiu   $t2, $t2, 0x200
        addiu   $t3, $t3, 0x100
        LAND
        .size   after_\n, . - after_\n
        .endm

        .text
        .globl  main
        .type   main, @function
main:
        addiu   $sp, $sp, -32
        sd      $ra, 0($sp)
        sd      $s0, 8($sp)
        sd      $s1, 16($sp)
        sd      $s2, 24($sp)
        .irp    n, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25
        lui     $s0, 0x00F0
        jal     case_\n
        ori     $s0, $s0, 32 * \n
        .endr
        addiu   $s2, $zero, 1
1:      lui     $s0, 0x00F0
        sll     $t0, $s2, 5
        or      $s0, $s0, $t0
        lui     $a0, %hi(line)
        addiu   $a0, $a0, %lo(line)
        lui     $a1, %hi(format)
        addiu   $a1, $a1, %lo(format)
        move    $a2, $s2
        lw      $a3, 0($s0)
        lw      $t0, 8($s0)
        lw      $t1, 16($s0)
        jal     sprintf
        lw      $t2, 24($s0)
        lui     $a0, %hi(line)
        jal     puts
        addiu   $a0, $a0, %lo(line)
        addiu   $s2, $s2, 1
        sltiu   $t0, $s2, CASES + 1
        bnez    $t0, 1b
        nop
        ld      $ra, 0($sp)
        ld      $s0, 8($sp)
        ld      $s1, 16($sp)
        ld      $s2, 24($sp)
        addiu   $v0, $zero, CASES
        jr      $ra
        addiu   $sp, $sp, 32
        .size   main, . - main

/* Layout a: the outer target is this function's first word. */
        .globl  other
        .type   other, @function
other:
        addiu   $t1, $t1, 0x1
        addiu   $t2, $t2, 0x2
        addiu   $t3, $t3, 0x40
        LAND
        .size   other, . - other

/* Layout b: the outer target lies in this function's middle. */
        .globl  other_b
        .type   other_b, @function
other_b:
        addiu   $t3, $t3, 0x4000
        LAND
.Lmiddle:
        addiu   $t1, $t1, 0x10
        addiu   $t2, $t2, 0x20
        addiu   $t3, $t3, 0x80
        LAND
        .size   other_b, . - other_b

/* Slot targets outside the case functions: a middle, a first word, a call. */
        .globl  far
        .type   far, @function
far:
        addiu   $t3, $t3, 0x4000
        LAND
.Lfar_middle:
        addiu   $t3, $t3, 0x8
        LAND
        .size   far, . - far

        .globl  far_start
        .type   far_start, @function
far_start:
        addiu   $t3, $t3, 0x10
        LAND
        .size   far_start, . - far_start

        .globl  bump
        .type   bump, @function
bump:
        jr      $ra
        addiu   $t3, $t3, 0x20
        .size   bump, . - bump

/* Layout a. */
        CASE    1
        PAIR    1, "beq $zero, $zero, other", "b .Lforward_1"
        FORWARD 1
        .size   case_1, . - case_1

        CASE    2
        PAIR    2, "j other", "j .Lfar_middle"
        .size   case_2, . - case_2

        CASE    3
        PAIR    3, "beq $zero, $zero, other", "bnez $zero, .Lforward_3"
        FORWARD 3
        .size   case_3, . - case_3

        CASE    4
        PAIR    4, "beq $zero, $zero, other", "bnezl $zero, .Lforward_4"
        FORWARD 4
        .size   case_4, . - case_4

        CASE    5
        PAIR    5, "jal other", "b .Lforward_5"
        FORWARD 5
        .size   case_5, . - case_5

        CASE    6
        PAIR    6, "jal other", "jal bump"
        .size   case_6, . - case_6

        CASE    7
        b       .Lgo_7
        nop
.Lback_7:
        addiu   $t3, $t3, 0x2
        LAND
.Lgo_7:
        PAIR    7, "beq $zero, $zero, other", "b .Lback_7"
        .size   case_7, . - case_7

        CASE    8
        PAIR    8, "bal other", "bnez $zero, .Lforward_8"
        FORWARD 8
        .size   case_8, . - case_8

        CASE    9
        PAIR    9, "bnez $zero, other", "b far_start"
        .size   case_9, . - case_9

        CASE    25
        PAIR    25, "jal other", "bnezl $zero, .Lforward_25"
        FORWARD 25
        .size   case_25, . - case_25

/* Layout b. */
        CASE    10
        PAIR    10, "beq $zero, $zero, .Lmiddle", "b .Lforward_10"
        FORWARD 10
        .size   case_10, . - case_10

        CASE    11
        PAIR    11, "j .Lmiddle", "j far_start"
        .size   case_11, . - case_11

        CASE    12
        PAIR    12, "beql $zero, $zero, .Lmiddle", "bnezl $zero, .Lforward_12"
        FORWARD 12
        .size   case_12, . - case_12

        CASE    13
        PAIR    13, "beq $zero, $zero, .Lmiddle", "jal bump"
        .size   case_13, . - case_13

        CASE    14
        lui     $t5, %hi(far_start)
        addiu   $t5, $t5, %lo(far_start)
        PAIR    14, "beq $zero, $zero, .Lmiddle", "jr $t5"
        .size   case_14, . - case_14

        CASE    15
        PAIR    15, "bnez $zero, .Lmiddle", "bnez $zero, .Lforward_15"
        FORWARD 15
        .size   case_15, . - case_15

/* Layout c. */
        CASE    16
        PAIR    16, "beq $zero, $zero, .Llast_16", "b .Lforward_16"
        FORWARD 16
        LAST    16

        CASE    17
        PAIR    17, "j .Llast_17", "j .Lfar_middle"
        LAST    17

        CASE    18
        PAIR    18, "beq $zero, $zero, .Llast_18", "bnez $zero, .Lforward_18"
        FORWARD 18
        LAST    18

        CASE    19
        PAIR    19, "beq $zero, $zero, .Llast_19", "bnezl $zero, .Lforward_19"
        FORWARD 19
        LAST    19

        CASE    20
        lui     $t5, %hi(bump)
        addiu   $t5, $t5, %lo(bump)
        PAIR    20, "beq $zero, $zero, .Llast_20", "jalr $t5"
        LAST    20

        CASE    21
        b       .Lgo_21
        nop
.Lback_21:
        addiu   $t3, $t3, 0x2
        LAND
.Lgo_21:
        PAIR    21, "j .Llast_21", "b .Lback_21"
        LAST    21

/* The outer target inside the function, before the pair: a likely slot
 * branch not taken goes back to the word after it. */
        CASE    22
        b       .Lgo_22
        nop
.Ltarget_22:
        addiu   $t1, $t1, 0x2000
        addiu   $t2, $t2, 0x4000
        addiu   $t3, $t3, 0x200
        LAND
.Lgo_22:
        PAIR    22, "beq $zero, $zero, .Ltarget_22", "bnezl $zero, .Lforward_22"
        FORWARD 22
        .size   case_22, . - case_22

/* A BC1T in the slot, layout a: taken, it takes over; not taken, the outer
 * branch goes on. */
        CASE    23
        mtc1    $zero, $f0
        c.eq.s  $f0, $f0
        PAIR    23, "beq $zero, $zero, other", "bc1t .Lforward_23"
        FORWARD 23
        .size   case_23, . - case_23

        CASE    24
        mtc1    $zero, $f0
        c.lt.s  $f0, $f0
        PAIR    24, "beq $zero, $zero, other", "bc1t .Lforward_24"
        FORWARD 24
        .size   case_24, . - case_24

        .data
format:
        .asciz  "caso %d: t1=%x t2=%x t3=%x ra=%x"
        .bss
line:
        .space  96
