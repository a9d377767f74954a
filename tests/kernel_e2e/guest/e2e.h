/* Shared by the end-to-end kit programs: the result array the tests read
 * (its address comes from the ELF's symbol table) and thread creation with a
 * static stack. */
#ifndef KERNEL_E2E_H
#define KERNEL_E2E_H

#include <kit/threads.h>
#include <ps2/kernel.h>

#define RESULT_WORDS 64
extern volatile int results[RESULT_WORDS];

#define STACK_BYTES 0x4000

static inline int make_thread(void (*entry)(void *), char *stack, int priority)
{
    return kit_make_thread(entry, stack, STACK_BYTES, priority);
}

static inline int make_sema(int init, int max) { return kit_make_sema(init, max); }

#endif
