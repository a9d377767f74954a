/* Branches in the delay slots of branches, as the console runs such chains.
 * Each chain is four taken branches in a row, each in the delay slot of the
 * one before; its targets are pads that record their number (the first
 * instruction of each pad is a NOP, so what runs of a pad before control
 * moves on does not show). Results at 0xF00000 + 8 * case.
 * Cases 3-5 run the same chains with pads that end in a J: no pad falls
 * through to the next, so the third and fourth targets are reached only
 * through the branches in the delay slots. */
        .set    noreorder
        .set    noat

/* Four taken `branch`es to pads 1-4; the number of the pad the chain ends
 * at (99: none) goes to `offset`($s0). */
        .macro  CHAIN branch, offset, leave=b
        move    $t0, $zero
        \branch 1f
        \branch 2f
        \branch 3f
        \branch 4f
        nop
        \leave  9f
        addiu   $t0, $zero, 99
1:      nop
        \leave  9f
        addiu   $t0, $zero, 1
2:      nop
        \leave  9f
        addiu   $t0, $zero, 2
3:      nop
        \leave  9f
        addiu   $t0, $zero, 3
4:      nop
        \leave  9f
        addiu   $t0, $zero, 4
9:      sd      $t0, \offset($s0)
        .endm

        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        /* 0: four taken BEQs: execution ends at the second target */
        CHAIN   "beqz $zero,", 0
        /* 1: four taken BC1Ts: it ends at the fourth target */
        mtc1    $zero, $f0
        c.eq.s  $f0, $f0
        CHAIN   bc1t, 8
        /* 2: four taken BC1TLs: it ends at the second target */
        CHAIN   bc1tl, 16
        /* 3-5: the same with pads apart */
        CHAIN   "beqz $zero,", 24, j
        CHAIN   bc1t, 32, j
        CHAIN   bc1tl, 40, j
        jr      $ra
        addiu   $v0, $zero, 11
        .size   main, . - main
