/* An IOP module whose RPC server (SID 0x0000'EC00) answers every call with
 * the bytes it was sent: the receive buffer gets the server buffer back.
 * For the RPC round-trip benchmark and the facade tests. */
#include <sif_rpc_server.h>

#define SID 0xEC00

static uint8_t buffer[65536] __attribute__((aligned(64)));

static void* serve(int function, void* data, int size)
{
    (void)function;
    (void)size;
    return data;
}

static SifRpcService_t service = {SID, serve, buffer};

int irx_main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    sifServeRpc(&service, 30);
    return MODULE_RESIDENT_END;
}
