/* R3000A snippets for the interpreter's tables (r3000_test.cpp). Each runs
 * from its label to the matching _end label; the test gives the registers
 * and memory it starts from and the results the processor's rules give.
 * Assembled for the R3000 without reordering, so that every delay slot is
 * the instruction written after its branch or load. */
        .set noreorder
        .set noat
        .text
#define SNIPPET(name) .globl name; name:
#define END(name) .globl name##_end; name##_end: nop

SNIPPET(alu_register)
        addu    $t0, $a0, $a1
        subu    $t1, $a0, $a1
        and     $t2, $a0, $a1
        or      $t3, $a0, $a1
        xor     $t4, $a0, $a1
        nor     $t5, $a0, $a1
        slt     $t6, $a0, $a1
        sltu    $t7, $a0, $a1
        add     $s0, $a1, $a1
        sub     $s1, $a1, $a2
END(alu_register)

SNIPPET(alu_shift)
        sll     $t0, $a0, 4
        srl     $t1, $a0, 4
        sra     $t2, $a0, 4
        sllv    $t3, $a0, $a1
        srlv    $t4, $a0, $a1
        srav    $t5, $a0, $a1
        sll     $zero, $a0, 1
END(alu_shift)

SNIPPET(alu_immediate)
        addiu   $t0, $a0, -1
        slti    $t1, $a0, -1
        sltiu   $t2, $a0, -1
        andi    $t3, $a0, 0xFFFF
        ori     $t4, $a0, 0x8000
        xori    $t5, $a0, 0xFFFF
        lui     $t6, 0x8001
        addi    $t7, $a0, -0x1234
END(alu_immediate)

SNIPPET(mul_div)
        mult    $a0, $a1
        mflo    $t0
        mfhi    $t1
        multu   $a0, $a1
        mflo    $t2
        mfhi    $t3
        div     $zero, $a0, $a1
        mflo    $t4
        mfhi    $t5
        divu    $zero, $a0, $a1
        mflo    $t6
        mfhi    $t7
END(mul_div)

SNIPPET(div_by_zero)
        div     $zero, $a0, $zero
        mflo    $t0
        mfhi    $t1
        div     $zero, $a1, $zero
        mflo    $t2
        mfhi    $t3
        divu    $zero, $a0, $zero
        mflo    $t4
        mfhi    $t5
        div     $zero, $a2, $a3
        mflo    $t6
        mfhi    $t7
END(div_by_zero)

SNIPPET(hi_lo_moves)
        mthi    $a0
        mtlo    $a1
        mfhi    $t0
        mflo    $t1
END(hi_lo_moves)

SNIPPET(load_delay)
        lw      $t0, 0($a0)
        addu    $t1, $t0, $zero
        addu    $t2, $t0, $zero
END(load_delay)

SNIPPET(load_delay_overwritten)
        lw      $t0, 0($a0)
        addiu   $t0, $zero, 7
        addu    $t1, $t0, $zero
END(load_delay_overwritten)

SNIPPET(load_widths)
        lb      $t0, 3($a0)
        lbu     $t1, 3($a0)
        lh      $t2, 2($a0)
        lhu     $t3, 2($a0)
        lw      $t4, 0($a0)
        nop
END(load_widths)

SNIPPET(store_widths)
        sb      $a1, 1($a0)
        sh      $a1, 2($a0)
        sw      $a1, 4($a0)
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        nop
END(store_widths)

SNIPPET(lwl_lwr_pairs)
        lwl     $t0, 3($a0)
        lwr     $t0, 0($a0)
        lwl     $t1, 4($a0)
        lwr     $t1, 1($a0)
        lwl     $t2, 5($a0)
        lwr     $t2, 2($a0)
        lwl     $t3, 6($a0)
        lwr     $t3, 3($a0)
        nop
END(lwl_lwr_pairs)

SNIPPET(lwl_lwr_alone)
        lwl     $t0, 0($a0)
        lwl     $t1, 1($a0)
        lwl     $t2, 2($a0)
        lwl     $t3, 3($a0)
        lwr     $t4, 0($a0)
        lwr     $t5, 1($a0)
        lwr     $t6, 2($a0)
        lwr     $t7, 3($a0)
        nop
END(lwl_lwr_alone)

SNIPPET(swl_swr)
        swl     $a1, 4($a0)
        swr     $a1, 1($a0)
        swl     $a1, 8($a0)
        swr     $a1, 8($a0)
        swl     $a1, 13($a0)
        swr     $a1, 14($a0)
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        lw      $t2, 8($a0)
        lw      $t3, 12($a0)
        lw      $t4, 16($a0)
        nop
END(swl_swr)

SNIPPET(branch_taken)
        beq     $zero, $zero, 1f
        addiu   $t0, $zero, 1
        addiu   $t0, $zero, 2
1:      bne     $zero, $zero, 2f
        addiu   $t1, $zero, 3
        addiu   $t2, $zero, 4
2:      bgtz    $a0, 3f
        addiu   $t3, $zero, 5
        addiu   $t3, $zero, 6
3:      blez    $a0, 4f
        nop
        addiu   $t4, $zero, 7
4:      bltz    $a1, 5f
        nop
        addiu   $t4, $zero, 8
5:      bgez    $a1, 6f
        addiu   $t5, $zero, 9
6:      nop
END(branch_taken)

SNIPPET(links)
        bltzal  $a0, 1f
        nop
1:      addu    $t0, $ra, $zero
        bgezal  $a0, 2f
        nop
        addiu   $t1, $zero, 1
2:      addu    $t2, $ra, $zero
        jal     3f
        nop
3:      addu    $t3, $ra, $zero
        la      $t8, 4f
        jalr    $t9, $t8
        nop
4:      addu    $t4, $t9, $zero
END(links)

SNIPPET(jump_register_delay)
        la      $t8, 1f
        jr      $t8
        addiu   $t0, $zero, 1
        addiu   $t0, $zero, 2
1:      addiu   $t1, $zero, 3
END(jump_register_delay)

SNIPPET(zero_register)
        addiu   $zero, $zero, 5
        lw      $zero, 0($a0)
        addu    $t0, $zero, $zero
        addu    $t1, $zero, $zero
END(zero_register)

SNIPPET(cop0_moves)
        mtc0    $a0, $12
        nop
        mfc0    $t0, $12
        addu    $t1, $t0, $zero
        addu    $t2, $t0, $zero
        rfe
        mfc0    $t3, $12
        nop
END(cop0_moves)

SNIPPET(overflow_add)
        add     $t0, $a0, $a1
        nop
END(overflow_add)

SNIPPET(overflow_in_delay_slot)
        beq     $zero, $zero, 1f
        addi    $t0, $a0, 1
1:      nop
END(overflow_in_delay_slot)

SNIPPET(misaligned_load)
        lw      $t0, 2($a0)
        nop
END(misaligned_load)

SNIPPET(misaligned_half_store)
        sh      $a1, 1($a0)
        nop
END(misaligned_half_store)

SNIPPET(syscall_trap)
        syscall
        nop
END(syscall_trap)

SNIPPET(break_trap)
        break   7
        nop
END(break_trap)

SNIPPET(reserved_instruction)
        .word   0x4A000000      /* COP2: no such coprocessor on the IOP */
        nop
END(reserved_instruction)

SNIPPET(load_cancelled_by_exception)
        lw      $t0, 0($a0)
        add     $t1, $a1, $a1
        nop
END(load_cancelled_by_exception)

/* Forms only the disassembly comparison reads. */
SNIPPET(disassembly_forms)
        jalr    $t8
        nop
        jalr    $a0, $t8
        nop
        syscall 0x12
        break   3, 4
        break
        mfc0    $t0, $8
        mtc0    $t0, $14
        mfc0    $t1, $15
        mfc0    $t1, $3
        j       disassembly_forms
        nop
        lh      $t0, -2($sp)
        lbu     $t0, 32767($gp)
        sb      $t0, -32768($s8)
        swr     $t0, 5($k0)
        sltiu   $v1, $at, 100
        srl     $k1, $t9, 31
END(disassembly_forms)
