/* syncPathOverStale: sceGsSyncPath(0, 0) entered with v0 already holding
 * a0, as a tail call: an answer that never reaches the caller's own
 * registers leaves that value behind, so the caller can tell a lost answer
 * from a real 0. */
        .set    noreorder
        .text
        .globl  syncPathOverStale
        .type   syncPathOverStale, @function
syncPathOverStale:
        move    $v0, $a0
        move    $a0, $zero
        j       sceGsSyncPath
        move    $a1, $zero
        .size   syncPathOverStale, . - syncPathOverStale

/* A raw SYSCALL of number a0, as a kernel-call wrapper makes it: the number
 * in v1, the answer in v0. */
        .globl  rawSyscall
        .type   rawSyscall, @function
rawSyscall:
        move    $v1, $a0
        syscall
        jr      $ra
        nop
        .size   rawSyscall, . - rawSyscall
