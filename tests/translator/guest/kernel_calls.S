/* SYSCALL and loop checkpoints on the EE kernel: a blocking WaitSema resumes
 * behind its own SYSCALL and runs once; a loop that yields at its checkpoint
 * resumes at its head with its registers intact. kernel_calls_setup (C) makes
 * the semaphore and a lower-priority signaller thread that raises `wakeups`
 * before each SignalSema; the main thread (priority 0) runs again at once.
 * Results at 0xF00000 + 8 * case:
 *   0, 1  `wakeups` after the first and second WaitSema (1, 2)
 *   2, 3  the loop's sum and mix
 *   4     an unknown syscall's answer
 *   5     `wakeups` summed over three WaitSema inside a loop (3 + 4 + 5)
 *   6     v0 of the first WaitSema (the semaphore's id)
 *   7     the semaphore's id as CreateSema gave it */
        .set    noreorder
        .set    noat
        .text
        .globl  main
        .type   main, @function
main:
        addiu   $sp, $sp, -32
        sd      $ra, 0($sp)
        sd      $s0, 8($sp)
        sd      $s1, 16($sp)
        jal     kernel_calls_setup
        nop
        move    $s1, $v0                /* the semaphore id */
        lui     $s0, 0x00F0
        sd      $s1, 56($s0)
        /* 0, 1: two blocking calls, each woken by the signaller */
        move    $a0, $s1
        addiu   $v1, $zero, 68          /* WaitSema */
        syscall
        sd      $v0, 48($s0)
        lui     $at, %hi(wakeups)
        lw      $t0, %lo(wakeups)($at)
        sd      $t0, 0($s0)
        move    $a0, $s1
        addiu   $v1, $zero, 68
        syscall
        lui     $at, %hi(wakeups)
        lw      $t0, %lo(wakeups)($at)
        sd      $t0, 8($s0)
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
        /* 4: a number the kernel does not know answers 0 in v0 */
        addiu   $v0, $zero, 55
        addiu   $v1, $zero, 0x7F01
        syscall
        sd      $v0, 32($s0)
        /* 5: the SYSCALL's resume point follows it even inside a loop */
        move    $t4, $zero
        addiu   $t5, $zero, 3
2:      move    $a0, $s1
        addiu   $v1, $zero, 68
        syscall
        lui     $at, %hi(wakeups)
        lw      $t0, %lo(wakeups)($at)
        addu    $t4, $t4, $t0
        addiu   $t5, $t5, -1
        bne     $t5, $zero, 2b
        nop
        sd      $t4, 40($s0)
        ld      $s1, 16($sp)
        ld      $s0, 8($sp)
        ld      $ra, 0($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        addiu   $v0, $zero, 21
        .size   main, . - main
