/* Branches in the delay slots of branches, as the console runs such chains.
 * Each chain is four taken branches in a row, each in the delay slot of the
 * one before; its targets are pads that record their number (the first
 * instruction of each pad is a NOP, so what runs of a pad before control
 * moves on does not show). Results at 0xF00000 + 8 * case. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        /* 0: four taken BEQs: execution ends at the second target */
        move    $t0, $zero
        beq     $zero, $zero, 1f
        beq     $zero, $zero, 2f
        beq     $zero, $zero, 3f
        beq     $zero, $zero, 4f
        nop
        b       9f
        addiu   $t0, $zero, 99
1:      nop
        b       9f
        addiu   $t0, $zero, 1
2:      nop
        b       9f
        addiu   $t0, $zero, 2
3:      nop
        b       9f
        addiu   $t0, $zero, 3
4:      nop
        b       9f
        addiu   $t0, $zero, 4
9:      sd      $t0, 0($s0)

        /* 1: four taken BC1Ts: it ends at the fourth target */
        mtc1    $zero, $f0
        c.eq.s  $f0, $f0
        move    $t0, $zero
        bc1t    1f
        bc1t    2f
        bc1t    3f
        bc1t    4f
        nop
        b       9f
        addiu   $t0, $zero, 99
1:      nop
        b       9f
        addiu   $t0, $zero, 1
2:      nop
        b       9f
        addiu   $t0, $zero, 2
3:      nop
        b       9f
        addiu   $t0, $zero, 3
4:      nop
        b       9f
        addiu   $t0, $zero, 4
9:      sd      $t0, 8($s0)

        /* 2: four taken BC1TLs: it ends at the second target */
        move    $t0, $zero
        bc1tl   1f
        bc1tl   2f
        bc1tl   3f
        bc1tl   4f
        nop
        b       9f
        addiu   $t0, $zero, 99
1:      nop
        b       9f
        addiu   $t0, $zero, 1
2:      nop
        b       9f
        addiu   $t0, $zero, 2
3:      nop
        b       9f
        addiu   $t0, $zero, 3
4:      nop
        b       9f
        addiu   $t0, $zero, 4
9:      sd      $t0, 16($s0)

        jr      $ra
        addiu   $v0, $zero, 11
        .size   main, . - main
