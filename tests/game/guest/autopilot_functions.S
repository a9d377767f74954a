# The game's functions the autopilot runs behind, at the game's own addresses:
# the section starts at 0x28c000 (autopilot_functions.ld).
        .set noreorder
        .section .autopilotcode,"ax",@progbits

# 0x28cda8 the front end's graph.outcome(L): the layer reads the outcome from
# the Lua state; the function itself does nothing here.
        .org 0x28cda8 - 0x28c000
        .globl game_graph_outcome
        .type game_graph_outcome,@function
game_graph_outcome:
        jr $ra
        nop
        .size game_graph_outcome, . - game_graph_outcome

# 0x2e91e0 scePadRead(port, slot, data): a pad at rest in analog mode. Byte 1
# the mode (0x79), bytes 2-3 the buttons (active low: none pressed), bytes 4-7
# the sticks centred, the pressures 0; answers 1.
        .org 0x2e91e0 - 0x28c000
        .globl game_pad_read
        .type game_pad_read,@function
game_pad_read:
        li $t0, 0xffff7900
        sw $t0, 0($a2)
        li $t0, 0x80808080
        sw $t0, 4($a2)
        sw $zero, 8($a2)
        sw $zero, 12($a2)
        sw $zero, 16($a2)
        sw $zero, 20($a2)
        sw $zero, 24($a2)
        sw $zero, 28($a2)
        jr $ra
        li $v0, 1
        .size game_pad_read, . - game_pad_read
