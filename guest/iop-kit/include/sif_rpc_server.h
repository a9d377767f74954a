/* An RPC server that the EE reaches with sceSifCallRpc, served by a thread
 * of its own: the thread sets up the module's side of the RPC layer, binds
 * a queue to itself, registers the server on that queue and parks in
 * sceSifRpcLoop. Each call's data arrives in `buffer`; `function` runs on
 * the server's thread and its answer is what goes back to the EE.
 *
 *   static uint32_t buffer[16];
 *   static SifRpcService_t service = {SID, serve, buffer};
 *   ...
 *   sifServeRpc(&service, 40);   (from irx_main or any thread)
 *
 * The service record holds the server and queue records the IOP side keeps
 * its bookkeeping in, so it must live as long as the module: keep it static. */
#ifndef VEXRA_IOP_KIT_SIF_RPC_SERVER_H
#define VEXRA_IOP_KIT_SIF_RPC_SERVER_H

#include <irx.h>

typedef struct {
    int sid;
    SifRpcFunc_t function;
    void* buffer;
    SifRpcServerData_t server;
    SifRpcDataQueue_t queue;
} SifRpcService_t;

static inline void sifRpcServiceThread(void* argument)
{
    SifRpcService_t* service = argument;
    sceSifInitRpc(0);
    sceSifSetRpcQueue(&service->queue, GetThreadId());
    sceSifRegisterRpc(&service->server, service->sid, service->function, service->buffer, 0, 0, &service->queue);
    sceSifRpcLoop(&service->queue);
}

/* Starts the server's thread (a 2 KiB stack, at `priority`) and answers its
 * id, or CreateThread's negative error when no thread could be made. */
static inline int sifServeRpc(SifRpcService_t* service, int priority)
{
    iop_thread_t thread = {TH_C, 0, sifRpcServiceThread, 0x800, (uint32_t)priority};
    int id = CreateThread(&thread);
    if (id < 0) return id;
    StartThread(id, service);
    return id;
}

#endif
