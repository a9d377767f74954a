# The game's bit reader, instruction for instruction in the game's shape, and
# the file read its refill calls through the stream record.
#
# read_bits(R = a0, n = a1; 0 reads 32): the next n bits of the stream, most
# significant first. R+36 is the mask of the next bit in the current byte
# (128: fetch a byte first), R+40 the current byte, R+60 the bytes consumed
# of the 1024-byte buffer whose base is the word at 0x4B0158. When a byte is
# needed and all 1024 are consumed, the refill at 0x279ffc calls the file
# read at R+204 with R+20, R+144 and R+64, and starts the buffer again.
        .set noreorder
        .set noat

        .section .gamebits,"ax",@progbits
        .org 0x279fa8 - 0x279f00
        .globl game_read_bits
        .type game_read_bits,@function
game_read_bits:
        addiu $sp, $sp, -64
        addiu $a1, $a1, -1
        sd $s1, 16($sp)
        addiu $v0, $zero, 1
        sd $s3, 32($sp)
        addu $s1, $a0, $zero
        sd $s4, 40($sp)
        sllv $s3, $v0, $a1
        sq $s0, 0($sp)
        addu $s4, $zero, $zero
        sd $s2, 24($sp)
        beq $s3, $zero, 2f
        sd $ra, 48($sp)
1:      lbu $v1, 36($s1)                # 0x279fdc: the loop head
        addiu $v0, $zero, 128
        bne $v1, $v0, 4f
        nop
        lw $s2, 60($s1)
        addiu $v0, $zero, 1024
        bne $s2, $v0, 3f                # 0x279ff4
        lui $v0, 0x4b
        lw $t9, 204($s1)                # 0x279ffc: the refill
        lw $a0, 20($s1)
        lw $a1, 144($s1)
        jalr $t9
        lw $a2, 64($s1)
        sw $zero, 60($s1)
        lui $v0, 0x4b
3:      lw $v1, 60($s1)                 # fetch the next byte
        lw $v0, 0x158($v0)
        addu $v0, $v0, $v1
        lbu $v0, 0($v0)
        addiu $v1, $v1, 1
        sw $v1, 60($s1)
        sw $v0, 40($s1)
        b 5f
        lbu $a0, 36($s1)
4:      lbu $a0, 36($s1)
5:      or $a1, $s3, $s4                # one bit
        lw $v0, 40($s1)
        srl $s3, $s3, 1
        srl $v1, $a0, 1
        and $v0, $v0, $a0
        beq $v0, $zero, 6f
        sb $v1, 36($s1)
        por $s4, $a1, $zero
6:      bne $v1, $zero, 7f
        nop
        addiu $v0, $zero, 128
        sb $v0, 36($s1)
7:      bne $s3, $zero, 1b
        nop
        .org 0x27a094 - 0x279f00
2:      daddu $v0, $s4, $zero
        lq $s0, 0($sp)
        ld $s1, 16($sp)
        ld $s2, 24($sp)
        ld $s3, 32($sp)
        ld $s4, 40($sp)
        ld $ra, 48($sp)
        jr $ra                          # 0x27a0b0
        addiu $sp, $sp, 64
        .size game_read_bits, . - game_read_bits

# The next function of the game's code starts at 0x27a0b8.
        .globl game_after_read_bits
        .type game_after_read_bits,@function
game_after_read_bits:
        jr $ra
        nop
        .size game_after_read_bits, . - game_after_read_bits

# file_read(source = a0, state = a1, count = a2) at 0x1a3728: refills the
# stream's buffer: byte i = source byte ((i + s) & 63) + s, s the state word;
# then the state grows by count + 1. Answers 1024.
        .section .gamefile,"ax",@progbits
        .org 0x1a3728 - 0x1a3700
        .globl game_file_read
        .type game_file_read,@function
game_file_read:
        lw $t0, 0($a1)
        lui $t1, 0x4b
        lw $t1, 0x158($t1)
        move $t2, $zero
1:      addu $t3, $t2, $t0
        andi $t3, $t3, 63
        addu $t3, $t3, $a0
        lbu $t3, 0($t3)
        addu $t3, $t3, $t0
        addu $t4, $t1, $t2
        sb $t3, 0($t4)
        addiu $t2, $t2, 1
        slti $t5, $t2, 1024
        bne $t5, $zero, 1b
        nop
        addu $t0, $t0, $a2
        addiu $t0, $t0, 1
        sw $t0, 0($a1)
        jr $ra
        addiu $v0, $zero, 1024
        .size game_file_read, . - game_file_read
