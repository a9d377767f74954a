/* Shared by the IOP unit's kit programs: the result array the tests read
 * (its address comes from the ELF's symbol table), and the registration of
 * an EE RPC server with its fifth to seventh arguments on the stack. */
#ifndef IOP_E2E_H
#define IOP_E2E_H

#include <kit/threads.h>
#include <ps2/kernel.h>
#include <ps2/libs.h>

#define RESULT_WORDS 64
extern volatile int results[RESULT_WORDS];

/* register_shim.S: SifRegisterRpc with cfunction, cbuffer and the queue in
 * the stack words at sp+16, sp+20 and sp+24, where the PS2 library's callers
 * put them. */
int sif_register_rpc(sceSifServeData *server, uint32_t sid, sceSifRpcFunc function, void *buffer,
                     sceSifRpcFunc cfunction, void *cbuffer, sceSifQueueData *queue);

/* register_shim.S: SifCallRpc with its fifth to ninth arguments in the
 * registers and in the stack words alike. */
int sif_call_rpc_stacked(sceSifClientData *client, int rpc, int mode, void *send, int sendSize, void *receive,
                         int receiveSize, void (*end)(void *), void *param);

/* Calls `rpc` of the bound client until word 0 of the reply is `magic` (the
 * module's own server answered: it starts on an IOP thread of its own, and
 * nobody, or a high-level server of the SID, answers before that), at most
 * 2000 times: the calls made. The send buffer goes along with each call. */
static inline int iop_call_until_answered(sceSifClientData *client, int rpc, void *send, int sendSize,
                                          uint32_t *reply, int replySize, uint32_t magic)
{
    int i, calls;
    for (calls = 1; calls < 2000; calls++) {
        reply[0] = 0;
        SifCallRpc(client, rpc, 0, send, sendSize, reply, replySize, 0, 0);
        if (reply[0] == magic) break;
        for (i = 0; i < 2000; i++) __asm__ volatile("nop");
    }
    return calls;
}

#endif
