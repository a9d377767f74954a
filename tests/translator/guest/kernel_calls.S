/* SYSCALL and loop checkpoints: a blocking kernel call resumes behind itself
 * and runs once; a loop that yields at its checkpoint resumes at its head
 * with its registers intact. Results at 0xF00000 + 8 * case. */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, 0x00F0
        /* 0, 1: the stand-in kernel's blocking call (0x7F00) answers its call count */
        addiu   $v1, $zero, 0x7F00
        syscall
        sd      $v0, 0($s0)
        addiu   $v1, $zero, 0x7F00
        syscall
        sd      $v0, 8($s0)
        /* 2, 3: a loop of 1000 iterations with a back-edge checkpoint */
        move    $t0, $zero
        addiu   $t1, $zero, 1000
        addiu   $t2, $zero, 7
        move    $t3, $zero
1:      addu    $t0, $t0, $t1
        xor     $t3, $t3, $t0
        addiu   $t1, $t1, -1
        bgtz    $t1, 1b
        addu    $t3, $t3, $t2
        sd      $t0, 16($s0)
        sd      $t3, 24($s0)
        /* 4: an unknown syscall answers 0 in v0 */
        addiu   $v0, $zero, 55
        addiu   $v1, $zero, 0x7F01
        syscall
        sd      $v0, 32($s0)
        /* 5: the SYSCALL's resume point follows it even inside a loop */
        move    $t4, $zero
        addiu   $t5, $zero, 3
2:      addiu   $v1, $zero, 0x7F00
        syscall
        addu    $t4, $t4, $v0
        addiu   $t5, $t5, -1
        bne     $t5, $zero, 2b
        nop
        sd      $t4, 40($s0)
        jr      $ra
        addiu   $v0, $zero, 21
        .size   main, . - main
