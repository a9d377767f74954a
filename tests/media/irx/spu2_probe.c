/* An IOP module that drives the SPU2 through its registers and IOP DMA
 * channel 4, as a sound driver does, and reports what the chip answered
 * through an RPC server (SID 0x0000'7A50; every call answers the report,
 * 16 words):
 *   0   0x5B20'0000 + 16 once the probe is done
 *   1   STATX of core 0 after the first DMA (bit 7: a DMA happened)
 *   2   TSA after it: the blocks' address plus the 24 words moved
 *   3   completion interrupts of DMA channel 4 (IOP line 36) by then
 *   4-5 four words written through the data port at 0x7000, read back by
 *       a DMA from the SPU2 into IOP RAM (two words of each pair per word)
 *   6   SPU2 interrupts (IOP line 9) seen: a silent voice fetched the block
 *       at IRQA; 7 the IRQ status word (0x7C2) the handler read
 *   8   ENVX of the tone's voice 250 ms after its KON (held at its top)
 *   9   NAX of the tone's voice then (inside its one looping block)
 *   10  ENDX of core 0 then: the tone's loop end and the one-shot's end
 *   11  ENVX of the one-shot voice then (ended by its loop end: off)
 *
 * The tone: one period of 7 * sin over the 28 samples of a block, looped,
 * on voice 0 at pitch 0x800 (857.14 Hz), a voice volume of 0x2000 (half),
 * core 0's output mixed through core 1 at unity; keyed on for 270 ms, then
 * keyed off with the fastest release. */
#include <sif_rpc_server.h>

#define SID 0x7A50

#define SPU2_REG(offset) (*(volatile uint16_t*)(0xBF900000 + (offset)))
#define DMA4 ((volatile uint32_t*)0xBF8010C0) /* MADR, BCR, CHCR */

#define TONE_ADDRESS 0x6000    /* one looping block */
#define ONE_SHOT_ADDRESS 0x6008 /* two blocks, the second ends the sound */
#define PORT_ADDRESS 0x7000

static uint32_t buffer[16];
static volatile uint32_t report[16];
static uint16_t blocks[24] __attribute__((aligned(64)));
static uint16_t readBack[8] __attribute__((aligned(64)));
static volatile int dmaInterrupts, spuInterrupts;

static const signed char sine[28] = {0,  2,  3,  4,  5,  6,  7,  7,  7,  6,  5,  4,  3,  2,
                                     0, -2, -3, -4, -5, -6, -7, -7, -7, -6, -5, -4, -3, -2};

static int dmaDone(void* argument)
{
    (void)argument;
    ++dmaInterrupts;
    return 1;
}

static int spuInterrupt(void* argument)
{
    (void)argument;
    report[7] = SPU2_REG(0x7C2);
    SPU2_REG(0x19A) = 0x8000; /* IRQ off: the status bit clears */
    ++spuInterrupts;
    return 1;
}

static void encode(uint16_t* words, uint8_t flags)
{
    int i;
    words[0] = (uint16_t)(flags << 8);
    for (i = 1; i < 8; i++) words[i] = 0;
    for (i = 0; i < 28; i++) words[1 + i / 4] |= (uint16_t)((sine[i] & 0xF) << (4 * (i % 4)));
}

static void setTsa(uint32_t address)
{
    SPU2_REG(0x1A8) = address >> 16;
    SPU2_REG(0x1AA) = address & 0xFFFF;
}

static void dma(void* iopAddress, uint32_t words, uint32_t toSpu)
{
    DMA4[0] = (uint32_t)iopAddress & 0x1FFFFF;
    DMA4[1] = (1 << 16) | words;
    DMA4[2] = 0x01000200 | toSpu;
    while (DMA4[2] & 0x01000000) {
    }
    DelayThread(100); /* the completion interrupt is due meanwhile */
}

static void voice(int v, uint16_t volume, uint16_t pitch, uint32_t start)
{
    SPU2_REG(16 * v + 0) = volume;
    SPU2_REG(16 * v + 2) = volume;
    SPU2_REG(16 * v + 4) = pitch;
    SPU2_REG(16 * v + 6) = 0x00FF; /* fastest attack, held at the top */
    SPU2_REG(16 * v + 8) = 0x1FC0; /* no sustain change, fastest release */
    SPU2_REG(0x1C0 + 12 * v) = start >> 16;
    SPU2_REG(0x1C2 + 12 * v) = start & 0xFFFF;
}

static void probe(void* argument)
{
    int i;
    (void)argument;
    RegisterIntrHandler(36, 1, dmaDone, 0);
    EnableIntr(36);
    RegisterIntrHandler(9, 1, spuInterrupt, 0);
    EnableIntr(9);

    encode(&blocks[0], 0x07);  /* loop start, repeat, loop end */
    encode(&blocks[8], 0x00);
    encode(&blocks[16], 0x01); /* loop end without repeat: the end */
    setTsa(TONE_ADDRESS);
    dma(blocks, 12, 1);
    report[1] = SPU2_REG(0x344);
    report[2] = ((uint32_t)SPU2_REG(0x1A8) << 16) | SPU2_REG(0x1AA);
    report[3] = dmaInterrupts;

    setTsa(PORT_ADDRESS);
    for (i = 0; i < 4; i++) SPU2_REG(0x1AC) = (uint16_t)(0x1111 * (i + 1));
    setTsa(PORT_ADDRESS);
    dma(readBack, 2, 0);
    report[4] = readBack[0] | ((uint32_t)readBack[1] << 16);
    report[5] = readBack[2] | ((uint32_t)readBack[3] << 16);

    /* Core 0's voices dry into its output, that into core 1's mix. */
    SPU2_REG(0x19A + 0x400) = 0x8000;
    SPU2_REG(0x188) = 1; /* VMIXL, VMIXR: the tone only */
    SPU2_REG(0x190) = 1;
    SPU2_REG(0x198) = 0x0C00;
    SPU2_REG(0x198 + 0x400) = 0x000C;
    SPU2_REG(0x760) = 0x3FFF;
    SPU2_REG(0x762) = 0x3FFF;
    SPU2_REG(0x768 + 0x28) = 0x7FFF;
    SPU2_REG(0x76A + 0x28) = 0x7FFF;
    SPU2_REG(0x760 + 0x28) = 0x3FFF;
    SPU2_REG(0x762 + 0x28) = 0x3FFF;
    voice(0, 0x2000, 0x0800, TONE_ADDRESS);
    voice(1, 0x0000, 0x1000, ONE_SHOT_ADDRESS);
    /* IRQA at the one-shot's second block; core 0 on with its IRQ. */
    SPU2_REG(0x19C) = (ONE_SHOT_ADDRESS + 8) >> 16;
    SPU2_REG(0x19E) = (ONE_SHOT_ADDRESS + 8) & 0xFFFF;
    SPU2_REG(0x19A) = 0x8040;
    SPU2_REG(0x1A0) = 3; /* KON voices 0 and 1 */

    /* The chip answers reads from what its engine last published, and the
     * engine renders up to the IOP time of the latest access: one access,
     * a moment for the engine, then the reads. */
    DelayThread(250000);
    (void)SPU2_REG(0x7C2);
    DelayThread(20000);
    report[8] = SPU2_REG(0x00A);
    report[9] = ((uint32_t)SPU2_REG(0x1C8) << 16) | SPU2_REG(0x1CA);
    report[10] = SPU2_REG(0x340) | ((uint32_t)SPU2_REG(0x342) << 16);
    report[11] = SPU2_REG(0x01A);
    report[6] = spuInterrupts;
    SPU2_REG(0x1A4) = 1; /* KOFF the tone */
    report[0] = 0x5B200000 + 16;
}

static void* serve(int function, void* data, int size)
{
    (void)function;
    (void)size;
    memcpy(data, (const void*)report, sizeof report);
    return data;
}

static SifRpcService_t service = {SID, serve, buffer};

int irx_main(int argc, char** argv)
{
    iop_thread_t probeThread = {TH_C, 0, probe, 0x800, 30};
    (void)argc;
    (void)argv;
    sifServeRpc(&service, 40);
    StartThread(CreateThread(&probeThread), 0);
    return MODULE_RESIDENT_END;
}
