/* Start-up code of a kit program: what runs between the loader's jump to the
 * entry point and main().
 *
 * The order follows what PS2 start-up code does with the EE kernel:
 *   1. gp = _gp (the linker's small-data base; kernel handlers and interrupt
 *      handlers are handed the gp they were registered with, so it must be
 *      right before anything else runs).
 *   2. Clear .sbss/.bss: the loader zero-fills memsz past filesz, but a
 *      program restarted in place would see stale values otherwise.
 *   3. SetupThread(gp, _stack, _stack_size, args, root): the kernel lays out
 *      the main thread's stack and answers its top, which becomes sp. If the
 *      kernel answers 0 (no stack given) the sp the loader set is kept.
 *   4. SetupHeap(_end, _heap_size): the heap starts behind the image.
 *   5. FlushCache(0): write back the data cache (a no-op on a host, needed on
 *      hardware after clearing .bss through the cache).
 *   6. main(argc, argv) from the argument block the kernel may fill during
 *      SetupThread (argc, then up to 16 argv pointers, then their text);
 *      left as zeros it gives argc = 0, argv = { NULL }. Then exit(result).
 * Syscalls take their number in v1 and answer in v0. A SYSCALL is never put
 * in a branch delay slot (the EE kernel model refuses it). */
        .set    noreorder
        .set    noat

        .section .text.start, "ax", @progbits
        .globl  _start
        .type   _start, @function
        .ent    _start
_start:
        la      $gp, _gp

        /* 2. clear .sbss/.bss, one word at a time (both ends 16-aligned) */
        la      $t0, _bss_start
        la      $t1, _bss_end
1:      sltu    $t2, $t0, $t1
        beq     $t2, $zero, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:
        /* 3. SetupThread(gp, stack, stack size, args, root) */
        move    $a0, $gp
        la      $a1, _stack
        la      $a2, _stack_size
        la      $a3, _kit_args
        move    $t0, $zero
        li      $v1, 60
        syscall
        beq     $v0, $zero, 3f
        nop
        move    $sp, $v0
3:
        /* 4. SetupHeap(_end, heap size) */
        la      $a0, _end
        la      $a1, _heap_size
        li      $v1, 61
        syscall

        /* 5. FlushCache(0) */
        move    $a0, $zero
        li      $v1, 100
        syscall

        /* 6. main(argc, argv) then exit(result) */
        la      $a1, _kit_args
        lw      $a0, 0($a1)
        addiu   $a1, $a1, 4
        jal     main
        nop
        /* exit(result): the C library's exit, which the host answers by
         * ending the run; its guest body (used when nothing replaces it)
         * makes the Exit call, which only ends this thread. */
        jal     exit
        move    $a0, $v0
        li      $v1, 4
        syscall
4:      b       4b                  /* Exit does not come back */
        nop
        .end    _start
        .size   _start, . - _start

        /* SetupThread's argument block: argument count, 16 argv pointers and
         * 256 bytes of argument text (cleared with .bss above). */
        .bss
        .balign 16
_kit_args:
        .space  4 + 16 * 4 + 256
        .size   _kit_args, . - _kit_args
