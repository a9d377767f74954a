# The game's boot file as far as the layer looks at it: its entry point at
# 0x101be8, and functions at the game's addresses, two of them under the
# names the runtime answers on the host (rand, scePadGetState), as a game's
# symbols may name them.
        .set noreorder

        .section .bootentry,"ax",@progbits
# 0x101be8 the entry: on to the kit's start-up code.
        .globl game_entry
        .type game_entry,@function
game_entry:
        j _start
        nop
        .size game_entry, . - game_entry

        .section .gamecode,"ax",@progbits
# 0x29e030 lua_load(L, reader, data, chunk name): boot_program.c reads the chunk.
        .org 0x29e030 - 0x29e000
        .globl game_lua_load
        .type game_lua_load,@function
game_lua_load:
        addiu $sp, $sp, -16
        sd $ra, 0($sp)
        jal read_chunk
        nop
        ld $ra, 0($sp)
        jr $ra
        addiu $sp, $sp, 16
        .size game_lua_load, . - game_lua_load

# 0x2ac568 the game's in-memory chunk reader(L, data, size out): data is
# {buffer, size}; the whole buffer once, then nothing.
        .org 0x2ac568 - 0x29e000
        .globl game_chunk_reader
        .type game_chunk_reader,@function
game_chunk_reader:
        lw $v0, 0($a1)
        lw $t0, 4($a1)
        sw $zero, 4($a1)
        jr $ra
        sw $t0, 0($a2)
        .size game_chunk_reader, . - game_chunk_reader

# A game function at `address` that counts its calls in `counter` and
# answers `value`.
        .macro counted_function name, address, counter, value
        .org \address - 0x29e000
        .globl \name
        .type \name,@function
\name:
        lui $t0, %hi(\counter)
        lw $t1, %lo(\counter)($t0)
        addiu $t1, $t1, 1
        sw $t1, %lo(\counter)($t0)
        jr $ra
        li $v0, \value
        .size \name, . - \name
        .endm

# 0x2e00b8 the game's rand(): 7.
        counted_function rand, 0x2e00b8, own_rand_calls, 7
# 0x2e9258 the game's scePadGetState(port, slot): 6 (stable); the runtime's
# pad library answers in its place.
        counted_function scePadGetState, 0x2e9258, own_pad_state_calls, 6
