# The game's functions the layer hooks, at the game's own addresses: the
# section starts at 0x259b00 (--section-start), each function at its offset.
        .set noreorder
        .section .gamecode,"ax",@progbits

# 0x259b50 malloc(size): the game's heap answers 0x00180000 + size.
        .org 0x259b50 - 0x259b00
        .globl game_malloc
        .type game_malloc,@function
game_malloc:
        lui $v0, 0x0018
        jr $ra
        addu $v0, $v0, $a0
        .size game_malloc, . - game_malloc

# 0x259de8 free(p): counts its calls in free_calls.
        .org 0x259de8 - 0x259b00
        .globl game_free
        .type game_free,@function
game_free:
        lui $t0, %hi(free_calls)
        lw $t1, %lo(free_calls)($t0)
        addiu $t1, $t1, 1
        jr $ra
        sw $t1, %lo(free_calls)($t0)
        .size game_free, . - game_free

# 0x29b740 the script heap set-up(size): keeps the size it was given.
        .org 0x29b740 - 0x259b00
        .globl game_heap_setup
        .type game_heap_setup,@function
game_heap_setup:
        lui $t0, %hi(heap_size_seen)
        jr $ra
        sw $a0, %lo(heap_size_seen)($t0)
        .size game_heap_setup, . - game_heap_setup

# 0x29c740: takes a script heap buffer; its call of malloc returns to 0x29c760.
        .org 0x29c740 - 0x259b00
        .globl game_take_heap_buffer
        .type game_take_heap_buffer,@function
game_take_heap_buffer:
        addiu $sp, $sp, -16
        sd $ra, 0($sp)
        nop
        nop
        nop
        nop
        jal game_malloc           # at 0x29c758: returns to 0x29c760
        nop
        ld $ra, 0($sp)
        jr $ra
        addiu $sp, $sp, 16
        .size game_take_heap_buffer, . - game_take_heap_buffer

# 0x2af258 the game's os.getenv C function(L): counts its calls, no result.
        .org 0x2af258 - 0x259b00
        .globl game_getenv
        .type game_getenv,@function
game_getenv:
        lui $t0, %hi(getenv_calls)
        lw $t1, %lo(getenv_calls)($t0)
        addiu $t1, $t1, 1
        sw $t1, %lo(getenv_calls)($t0)
        jr $ra
        move $v0, $zero
        .size game_getenv, . - game_getenv

# 0x30f080 the speed effects(object): reads the mask, gives the thread away
# (yield_to_watcher), reads the mask again.
        .org 0x30f080 - 0x259b00
        .globl game_speed_effects
        .type game_speed_effects,@function
game_speed_effects:
        addiu $sp, $sp, -32
        sd $ra, 0($sp)
        sd $s0, 8($sp)
        move $s0, $a0
        lw $t0, 12($s0)
        lui $t1, %hi(mask_before_yield)
        jal yield_to_watcher
        sw $t0, %lo(mask_before_yield)($t1)
        lw $t0, 12($s0)
        lui $t1, %hi(mask_after_yield)
        sw $t0, %lo(mask_after_yield)($t1)
        ld $s0, 8($sp)
        ld $ra, 0($sp)
        jr $ra
        addiu $sp, $sp, 32
        .size game_speed_effects, . - game_speed_effects
