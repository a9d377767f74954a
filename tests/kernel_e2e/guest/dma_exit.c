/* A program that starts a VIF1 DMA chain and makes the kernel's Exit call
 * at once, the chain's end interrupt still waiting to be delivered: the
 * store to D1_CHCR runs the chain, and the SYSCALL follows it with no call
 * or loop between, so no check of the translated code comes first.
 *
 * HANDLER 0: no DMAC handler. The interrupt runs nothing, and the run ends
 * with this Exit (status 7).
 * HANDLER 1: a channel 1 handler, run after the Exit: it sees thread 1
 * dormant, wakes a worker asleep since before the transfer and disables the
 * channel's interrupt. WORKER_EXITS 1: the worker makes its own Exit call,
 * with 9 when the handler saw what it should, else 1. WORKER_EXITS 0: the
 * worker returns when all was right (the run then ends with thread 1's
 * Exit, nothing being left to run), else makes an Exit with 1.
 *
 * Stripped, so that nothing binds a library exit by its name. */
#include <kit/threads.h>
#include <ps2/kernel.h>

#ifndef HANDLER
#define HANDLER 0
#endif
#ifndef WORKER_EXITS
#define WORKER_EXITS 0
#endif

#define REG(address) (*(volatile uint32_t *)(address))
#define D1_CHCR 0x10009000u
#define D1_QWC 0x10009020u
#define D1_TADR 0x10009030u
#define VIF1_CHANNEL 1
#define HANDLER_ARG 0xC1C2

/* Exit (syscall 4) in line, so that nothing lies between the transfer and
 * the call. */
#define EXIT_NOW(status)                                                   \
    do {                                                                   \
        __asm__ volatile("move $4, %0\n\tli $3, 4\n\tsyscall"              \
                         : : "r"(status) : "$3", "$4", "memory");          \
        for (;;) {}                                                        \
    } while (0)

/* end tag with one quadword of VIF NOPs. */
static uint32_t chain[8] __attribute__((aligned(16))) = {
    0x70000001, 0, 0, 0,
    0, 0, 0, 0,
};

#if HANDLER
static char workerStack[0x4000] __attribute__((aligned(16)));
static int workerId;
static volatile int seenChannel = -1;
static volatile int seenArg;
static volatile int mainDormant;

static int on_vif1_end(int channel, void *arg)
{
    ee_thread_status_t status;
    seenChannel = channel;
    seenArg = (int)arg;
    mainDormant = iReferThreadStatus(1, &status) >= 0 && status.status == THS_DORMANT;
    iWakeupThread(workerId);
    iDisableDmac(channel);
    return 0;
}

static void worker(void *unused)
{
    int right;
    (void)unused;
    SleepThread();
    right = seenChannel == VIF1_CHANNEL && seenArg == HANDLER_ARG && mainDormant;
    if (WORKER_EXITS || !right) Exit(right ? 9 : 1);
}
#endif

int main(void)
{
#if HANDLER
    workerId = kit_make_thread(worker, workerStack, sizeof workerStack, 10);
    StartThread(workerId, 0);
    ChangeThreadPriority(0, 20); /* the worker runs to its sleep */
    AddDmacHandler(VIF1_CHANNEL, on_vif1_end, 0, (void *)HANDLER_ARG);
    EnableDmac(VIF1_CHANNEL);
#endif
    REG(D1_QWC) = 0;
    REG(D1_TADR) = (uint32_t)chain;
    REG(D1_CHCR) = 0x105; /* STR, chain, from memory */
    EXIT_NOW(7);
}
