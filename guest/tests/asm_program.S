/* Kit test program in assembler: main prints through the host-answered
 * printf and returns 7. */
        .set    noreorder
        .text
        .globl  main
        .type   main, @function
        .ent    main
main:
        addiu   $sp, $sp, -16
        sd      $ra, 0($sp)
        la      $a0, message
        jal     printf
        li      $a1, 42
        ld      $ra, 0($sp)
        li      $v0, 7
        jr      $ra
        addiu   $sp, $sp, 16
        .end    main
        .size   main, . - main

        .section .rodata
message:
        .asciz  "programa en ensamblador: %d\n"
