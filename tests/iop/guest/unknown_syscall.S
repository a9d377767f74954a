/* int unknown_syscall(void): a SYSCALL with a number the kernel does not know. */
        .set    noreorder
        .text
        .globl  unknown_syscall
        .ent    unknown_syscall
unknown_syscall:
        li      $3, 200
        syscall
        jr      $31
        nop
        .end    unknown_syscall
