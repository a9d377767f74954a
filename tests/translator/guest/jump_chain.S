/* Two functions that J to each other's first address three million times:
 * on the host each J is a nested call, so without a bound the host stack
 * would overflow. Result: the number of hops at 0xF00000. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        move    $s7, $ra
        lui     $a0, 0x002D
        ori     $a0, $a0, 0xC6C0        /* 3,000,000 */
        move    $a1, $zero
        jal     ping
        nop
        lui     $t0, 0x00F0
        sw      $a1, 0($t0)
        move    $ra, $s7
        jr      $ra
        addiu   $v0, $zero, 7
        .size   main, . - main

        .globl  ping
        .type   ping, @function
ping:
        beq     $a0, $zero, 1f
        addiu   $a1, $a1, 1
        j       pong
        addiu   $a0, $a0, -1
1:      jr      $ra
        nop
        .size   ping, . - ping

        .globl  pong
        .type   pong, @function
pong:
        beq     $a0, $zero, 1f
        addiu   $a1, $a1, 1
        j       ping
        addiu   $a0, $a0, -1
1:      jr      $ra
        nop
        .size   pong, . - pong
