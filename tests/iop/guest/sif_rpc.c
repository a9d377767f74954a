/* SIF RPC from the EE: a call to a high-level service on the IOP (dbcman's
 * version check), binds of served and unserved SIDs, an unanswered call, and
 * a server the program registers on the EE itself, called blocking and
 * without waiting with an end function.
 *   0       SifLoadModule("rom0:DBCMAN")        1   SifBindRpc of dbcman's SID
 *   2       its client's server field set         3   SifCallRpc of the version check
 *   4-7     the reply words                       8   SifCheckStatRpc afterwards
 *   9, 10   bind of an unserved SID, its server field
 *   11, 12  call of a never-bound client; receive words 0 and 3 afterwards
 *   13      SifSetRpcQueue                        14  SifRegisterRpc
 *   15      queue link is the server              16  SifBindRpc of the EE server's SID
 *   17      client server field is the server     18  blocking SifCallRpc
 *   19-21   the server function's rpc number, send size, buffer == its
 *           buffer (of the last call)
 *   22      the send data reached the server buffer
 *   23      the reply reached the receive buffer
 *   24      SifCallRpc without waiting, with an end function
 *   25-27   the no-wait call's order log: its length, then the server (1)
 *           and the end function (3 when the reply was already in place,
 *           2 when not)
 *   28      SifCheckStatRpc inside the end function  29  the end function's a0
 *   30      SifCheckStatRpc after the call
 *   31, 32  call whose end function has no code: v0, PollSema of its semaphore
 *   33      SifRemoveRpc                           34  the queue's link after it
 *   35      SifRemoveRpcQueue                      36  done
 *   37      a call of the never-bound client with a 256 MB receive size
 *   38      its receive buffer and a buffer far past it untouched
 *   39      a call of the EE server with a 256 MB receive size
 *   40      the same buffers untouched, and the server never ran
 *   41      call whose end function has no code and whose end parameter
 *           names no semaphore: v0 */
#include "iop_e2e.h"

volatile int results[RESULT_WORDS];

static sceSifClientData dbc, unserved, never, client;
static sceSifServeData server;
static sceSifQueueData queue;
static uint32_t serverBuffer[16];
static uint32_t sendData[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
static uint32_t receiveData[4];
static uint32_t secondReceive[4];
static uint32_t reply[4] = {0x5A5A0001, 0x5A5A0002, 0x5A5A0003, 0x5A5A0004};
static int orderLog[8];
static int orderCount;
static int notCode[4];
static uint32_t farMarker[4] = {0xC0DEC0DE, 0, 0, 0xC0DEC0DE};

static void *serve(int rpc, void *buffer, int size)
{
    results[19] = rpc;
    results[20] = size;
    results[21] = buffer == serverBuffer;
    orderLog[orderCount++] = 1;
    return reply;
}

static void finished(void *argument)
{
    results[28] = SifCheckStatRpc(&client);
    results[29] = (int)argument;
    orderLog[orderCount++] = secondReceive[0] == reply[0] ? 3 : 2;
}

int main(void)
{
    int i;
    SifInitRpc(0);
    results[0] = SifLoadModule("rom0:DBCMAN", 0, 0);
    results[1] = SifBindRpc(&dbc, 0x80001300, 0);
    results[2] = dbc.server != 0;
    results[3] = SifCallRpc(&dbc, 0x80001363, 0, sendData, 4, receiveData, 16, 0, 0);
    for (i = 0; i < 4; i++)
        results[4 + i] = receiveData[i];
    results[8] = SifCheckStatRpc(&dbc);

    results[9] = SifBindRpc(&unserved, 0x12345, 0);
    results[10] = (int)unserved.server;
    for (i = 0; i < 4; i++)
        receiveData[i] = 0xAAAAAAAA;
    results[11] = SifCallRpc(&never, 7, 0, sendData, 16, receiveData, 16, 0, 0);
    results[12] = receiveData[0] | receiveData[3];

    results[13] = SifSetRpcQueue(&queue, 1);
    results[14] = sif_register_rpc(&server, 0x7001, serve, serverBuffer, 0, 0, &queue);
    results[15] = queue.link == &server;
    results[16] = SifBindRpc(&client, 0x7001, 0);
    results[17] = client.server == &server;
    results[18] = SifCallRpc(&client, 3, 0, sendData, 16, receiveData, 16, 0, 0);
    results[22] = serverBuffer[0] == sendData[0] && serverBuffer[3] == sendData[3];
    results[23] = receiveData[0] == reply[0] && receiveData[3] == reply[3];

    orderCount = 0;
    results[24] = SifCallRpc(&client, 4, 1, sendData, 16, secondReceive, 16, finished, (void *)0x77);
    results[25] = orderCount;
    results[26] = orderLog[0];
    results[27] = orderLog[1];
    results[30] = SifCheckStatRpc(&client);

    {
        int sema = kit_make_sema(0, 1);
        results[31] = SifCallRpc(&client, 5, 0, sendData, 16, receiveData, 16, (void (*)(void *))notCode,
                                 (void *)sema);
        results[32] = PollSema(sema) == sema;
    }
    /* The same without a semaphore to signal: the end parameter names none. */
    results[41] = SifCallRpc(&client, 5, 0, sendData, 16, receiveData, 16, (void (*)(void *))(notCode + 1),
                             (void *)0x123456);
    /* A receive range that runs past the end of RAM is refused whole: the
     * mirrors are never walked, nothing is zero-filled or copied. */
    for (i = 0; i < 4; i++)
        receiveData[i] = 0xAAAAAAAA;
    results[37] = sif_call_rpc_stacked(&never, 7, 0, sendData, 16, receiveData, 0x10000000, 0, 0);
    results[38] = receiveData[0] == 0xAAAAAAAA && receiveData[3] == 0xAAAAAAAA && farMarker[0] == 0xC0DEC0DE &&
                  farMarker[3] == 0xC0DEC0DE;
    orderCount = 0;
    results[39] = sif_call_rpc_stacked(&client, 6, 0, sendData, 16, receiveData, 0x10000000, 0, 0);
    results[40] = receiveData[0] == 0xAAAAAAAA && farMarker[0] == 0xC0DEC0DE && orderCount == 0;
    results[33] = SifRemoveRpc(&server, &queue) == &server;
    results[34] = (int)queue.link;
    results[35] = SifRemoveRpcQueue(&queue) == &queue;
    results[36] = 1;
    return 0;
}
