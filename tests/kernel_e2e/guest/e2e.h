/* Shared by the end-to-end kit programs: the result array the tests read
 * (its address comes from the ELF's symbol table) and thread creation with a
 * static stack. */
#ifndef KERNEL_E2E_H
#define KERNEL_E2E_H

#include <ps2/kernel.h>

#define RESULT_WORDS 64
extern volatile int results[RESULT_WORDS];

#define STACK_BYTES 0x4000

static inline int make_thread(void (*entry)(void *), char *stack, int priority)
{
    ee_thread_t param;
    param.status = 0;
    param.func = entry;
    param.stack = stack;
    param.stack_size = STACK_BYTES;
    param.gp_reg = 0;
    param.initial_priority = priority;
    param.current_priority = 0;
    param.attr = 0;
    param.option = 0;
    return CreateThread(&param);
}

static inline int make_sema(int init, int max)
{
    ee_sema_t param;
    param.count = 0;
    param.max_count = max;
    param.init_count = init;
    param.wait_threads = 0;
    param.attr = 0;
    param.option = 0;
    return CreateSema(&param);
}

#endif
