/* SIF registers, commands and DMA on the EE.
 *   0       passes of the wait for the IOP (SIF register 4, bit 0x20000)
 *   1       sceSifGetReg(4)        2, 3  sceSifSetReg(0x100, 7), sceSifGetReg(0x100)
 *   4       iop_send_test_command(0x12): the IOP sends a command the EE handles
 *   5-8     the handler: a0 & 15, a1, packet payload words 0 and 1
 *   9       the handler's a0 is not the sender's packet (a heap copy)
 *   10      iop_send_test_command(0x99): no handler, not delivered
 *   11      AddDmacHandler(5)      12  sceSifAllocIopHeap(256)
 *   13      sceSifSetDma(one transfer of 64 bytes)
 *   14      WaitSema woken by the DMAC handler    15  the handler's channel
 *   16      sceSifGetOtherData back  17  the bytes came back unchanged
 *   18      the receive record's source and size
 *   19      sceSifSendCmd with 16 bytes of extra data   20  with a 15-byte packet
 *   21      the extra data reached IOP memory (read back)
 *   22, 23  sceSifFreeIopHeap twice
 *   24, 25  sceSifSetDma with no transfer, with an IOP destination past its RAM
 *   26      done */
#include "iop_e2e.h"

volatile int results[RESULT_WORDS];

/* Answered by the test on the host as the IOP's command sender: the IOP side
 * sends a 32-byte command packet with this id to the EE. */
int __attribute__((noinline)) iop_send_test_command(int commandId)
{
    results[63] = commandId;
    return -1;
}

static int commandSema, dmaSema;
static uint32_t lastPacket;

static void onCommand(void *packet, void *argument)
{
    uint32_t *words = packet;
    results[5] = (uint32_t)packet & 15;
    results[6] = (int)argument;
    results[7] = words[4];
    results[8] = words[5];
    lastPacket = (uint32_t)packet;
    iSignalSema(commandSema);
}

static int onSifDma(int channel, void *argument)
{
    (void)argument;
    results[15] = channel;
    iSignalSema(dmaSema);
    return 0;
}

static uint32_t source[16] __attribute__((aligned(16)));
static uint32_t back[16] __attribute__((aligned(16)));
static uint32_t packet[8] __attribute__((aligned(16)));
static uint32_t extra[4] __attribute__((aligned(16))) = {0xE0E0E0E0, 0xE1E1E1E1, 0xE2E2E2E2, 0xE3E3E3E3};
static sceSifDmaData transfer;
static sceSifReceiveData record;

int main(void)
{
    int i, passes = 0;
    while ((sceSifGetReg(4) & 0x20000) == 0)
        passes++;
    results[0] = passes + 1;
    results[1] = sceSifGetReg(4);
    results[2] = sceSifSetReg(0x100, 7);
    results[3] = sceSifGetReg(0x100);

    commandSema = kit_make_sema(0, 1);
    sceSifAddCmdHandler(0x12, onCommand, (void *)0xABC);
    results[4] = iop_send_test_command(0x12);
    WaitSema(commandSema);
    results[9] = lastPacket != 0;
    results[10] = iop_send_test_command(0x99);

    dmaSema = kit_make_sema(0, 1);
    results[11] = AddDmacHandler(5, onSifDma, 0, 0);
    EnableDmac(5);
    uint32_t iop = sceSifAllocIopHeap(256);
    results[12] = iop;
    for (i = 0; i < 16; i++)
        source[i] = 0x01020304u * (i + 1);
    transfer.src = (uint32_t)source;
    transfer.dest = iop;
    transfer.size = 64;
    transfer.attr = 0;
    results[13] = sceSifSetDma(&transfer, 1);
    results[14] = WaitSema(dmaSema) == dmaSema;
    results[16] = sceSifGetOtherData(&record, iop, back, 64, 0);
    results[17] = 1;
    for (i = 0; i < 16; i++)
        if (back[i] != source[i])
            results[17] = 0;
    results[18] = record.source == iop && record.size == 64 && record.destination == (uint32_t)back;

    packet[3] = 0x1234;
    results[19] = sceSifSendCmd(0x20, packet, 32, extra, iop + 128, 16);
    results[20] = sceSifSendCmd(0x20, packet, 15, 0, 0, 0);
    sceSifGetOtherData(&record, iop + 128, back, 16, 0);
    results[21] = back[0] == extra[0] && back[3] == extra[3];

    results[22] = sceSifFreeIopHeap(iop);
    results[23] = sceSifFreeIopHeap(iop);
    results[24] = sceSifSetDma(&transfer, 0);
    transfer.dest = 0x300000;
    results[25] = sceSifSetDma(&transfer, 1);
    results[26] = 1;
    return 0;
}
