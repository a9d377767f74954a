/* An IOP module whose RPC server (SID 0x0000'EC00) answers every call with
 * the bytes it was sent: the receive buffer gets the server buffer back.
 * For the RPC round-trip benchmark and the facade tests. */
#include <irx.h>

#define SID 0xEC00

static SifRpcServerData_t server;
static SifRpcDataQueue_t queue;
static uint8_t buffer[65536] __attribute__((aligned(64)));

static void* serve(int function, void* data, int size)
{
    (void)function;
    (void)size;
    return data;
}

static void serverThread(void* argument)
{
    (void)argument;
    sceSifInitRpc(0);
    sceSifSetRpcQueue(&queue, GetThreadId());
    sceSifRegisterRpc(&server, SID, serve, buffer, 0, 0, &queue);
    sceSifRpcLoop(&queue);
}

int irx_main(int argc, char** argv)
{
    iop_thread_t thread = {TH_C, 0, serverThread, 0x800, 30};
    (void)argc;
    (void)argv;
    StartThread(CreateThread(&thread), 0);
    return MODULE_RESIDENT_END;
}
