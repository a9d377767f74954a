/* Thread and semaphore creation in one call, for kit programs: the
 * parameter records of CreateThread and CreateSema filled with the usual
 * values (no attributes, the starter's gp). */
#ifndef KIT_THREADS_H
#define KIT_THREADS_H

#include <ps2/kernel.h>

static inline int kit_make_thread(void (*entry)(void *), void *stack, int stack_size, int priority)
{
    ee_thread_t param;
    param.status = 0;
    param.func = entry;
    param.stack = stack;
    param.stack_size = stack_size;
    param.gp_reg = 0;
    param.initial_priority = priority;
    param.current_priority = 0;
    param.attr = 0;
    param.option = 0;
    return CreateThread(&param);
}

static inline int kit_make_sema(int init, int max)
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
