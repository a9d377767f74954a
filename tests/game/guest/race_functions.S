# The game's race preparation at its own address: the section starts at
# 0x1e6a00 (race_functions.ld). The preparation leaves through its tail, a
# function of its own, so the call made at 0x1e6ac8 comes back to the caller
# only after the tail ran: the tail writes the prepared race's flags. The
# jump goes through a register, so the translated preparation hands the tail
# to the dispatcher (pc at the tail) instead of calling it.
        .set noreorder
        .section .racecode,"ax",@progbits

# 0x1e6ac8 the race preparation(preparation, profile).
        .org 0x1e6ac8 - 0x1e6a00
        .globl game_prepare_race
        .type game_prepare_race,@function
game_prepare_race:
        lui $t9, %hi(game_prepare_race_tail)
        addiu $t9, $t9, %lo(game_prepare_race_tail)
        jr $t9
        nop
        .size game_prepare_race, . - game_prepare_race

# 0x1e6c00 its tail: preparation +0x120 = 0x4000, back to the caller.
        .org 0x1e6c00 - 0x1e6a00
        .globl game_prepare_race_tail
        .type game_prepare_race_tail,@function
game_prepare_race_tail:
        li $t0, 0x4000
        jr $ra
        sw $t0, 0x120($a0)
        .size game_prepare_race_tail, . - game_prepare_race_tail
