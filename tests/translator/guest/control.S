/* Delay slots and control transfers. Results at 0xF00000 + 8 * case. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        move    $s7, $ra
        lui     $s0, 0x00F0
        /* 0: a likely branch not taken skips its delay slot */
        addiu   $t1, $zero, 10
        beql    $zero, $s0, 1f
        addiu   $t1, $t1, 1             /* not executed */
1:      sd      $t1, 0($s0)
        /* 1: a likely branch taken runs it */
        addiu   $t1, $zero, 10
        beql    $zero, $zero, 2f
        addiu   $t1, $t1, 1
        addiu   $t1, $t1, 100           /* skipped by the branch */
2:      sd      $t1, 8($s0)
        /* 2: an ordinary branch reads its registers before the slot */
        addiu   $t2, $zero, 1
        beq     $t2, $zero, 3f
        move    $t2, $zero              /* runs, but the branch saw 1 */
        addiu   $t2, $t2, 40
3:      sd      $t2, 16($s0)
        /* 3: JALR reads its target before the slot overwrites rs */
        la      $t3, callee_a
        la      $t4, callee_b
        jalr    $t3
        move    $t3, $t4                /* too late to change the target */
        sd      $v0, 24($s0)
        /* 4: the delay slot of JALR sees the return point in rd (the callee
         * returns through t5) */
        la      $t3, callee_t5
        jalr    $t5, $t3
        move    $t6, $t5
4:      la      $t7, 4b
        subu    $t6, $t6, $t7
        sd      $t6, 32($s0)
        /* 5: JR through a register the slot overwrites jumps to the old value */
        la      $t3, 5f
        la      $t4, 6f
        jr      $t3
        move    $t3, $t4
5:      addiu   $t8, $zero, 55
        b       7f
        nop
6:      addiu   $t8, $zero, 66
7:      sd      $t8, 40($s0)
        /* 6, 7: BREAK in a taken branch's delay slot: EPC = the branch, BD set, branch taken */
        addiu   $t9, $zero, 1
break_branch:
        bne     $t9, $zero, 8f
        break
        addiu   $t9, $zero, 99
8:      mfc0    $t1, $14
        la      $t2, break_branch
        subu    $t1, $t1, $t2
        sd      $t1, 48($s0)
        mfc0    $t1, $13
        srl     $t2, $t1, 31            /* BD */
        sll     $t2, $t2, 8
        srl     $t1, $t1, 2
        andi    $t1, $t1, 0x1F          /* ExcCode */
        or      $t1, $t1, $t2
        sd      $t1, 56($s0)
        sd      $t9, 64($s0)
        /* 9: a loop with a backward branch (its head is a resume point) */
        move    $t1, $zero
        addiu   $t2, $zero, 100
9:      addiu   $t1, $t1, 3
        addiu   $t2, $t2, -1
        bgtz    $t2, 9b
        nop
        sd      $t1, 72($s0)
        /* 10: BGEZAL links even when not taken */
        move    $ra, $zero
        addiu   $t1, $zero, -1
        bgezal  $t1, callee_a
        nop
10:     la      $t2, 10b
        subu    $t2, $ra, $t2
        sd      $t2, 80($s0)
        /* 11: JAL to a function that tail-jumps (J) to another */
        jal     tail_caller
        nop
        sd      $v0, 88($s0)
        /* 12: ERET to EPC clears EXL */
        mfc0    $t1, $12
        ori     $t1, $t1, 2             /* EXL */
        mtc0    $t1, $12
        la      $t2, eret_target
        mtc0    $t2, $14
        sync.p
        eret
        addiu   $t8, $zero, 1           /* never reached */
eret_target:
        mfc0    $t1, $12
        andi    $t1, $t1, 6
        sd      $t1, 96($s0)
        /* 13: MTC0 Status masks bits 19, 21 and 23 */
        mfc0    $t9, $12
        addiu   $t1, $zero, -1
        mtc0    $t1, $12
        mfc0    $t2, $12
        sd      $t2, 104($s0)
        mtc0    $t9, $12
        /* 14: EI / DI change only EIE */
        di
        mfc0    $t1, $12
        ei
        mfc0    $t2, $12
        xor     $t1, $t1, $t2
        sd      $t1, 112($s0)
        move    $ra, $s7
        jr      $ra
        addiu   $v0, $zero, 5
        .size   main, . - main

        .globl  callee_a
        .type   callee_a, @function
callee_a:
        jr      $ra
        addiu   $v0, $zero, 0xA
        .size   callee_a, . - callee_a

        .globl  callee_t5
        .type   callee_t5, @function
callee_t5:
        jr      $t5
        nop
        .size   callee_t5, . - callee_t5

        .globl  callee_b
        .type   callee_b, @function
callee_b:
        jr      $ra
        addiu   $v0, $zero, 0xB
        .size   callee_b, . - callee_b

        .globl  tail_caller
        .type   tail_caller, @function
tail_caller:
        j       tail_target
        addiu   $a0, $zero, 20
        .size   tail_caller, . - tail_caller

        .globl  tail_target
        .type   tail_target, @function
tail_target:
        jr      $ra
        addiu   $v0, $a0, 22
        .size   tail_target, . - tail_target
