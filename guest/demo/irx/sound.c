/* The demo's sound module on the IOP (SONIDO.IRX on the demo disc), doing
 * what a game's sound driver does with the SPU2 itself: it encodes one
 * period of a sine wave as PS-ADPCM blocks, sends them into sound RAM by DMA
 * channel 4 (core 0's channel, at core 0's transfer address), routes core 0's
 * voices through core 1's mix to the output and keys voice 0 on: a 440 Hz
 * tone at start, keyed off after 600 ms. Each call of its RPC server keys
 * voice 1 on: an 880 Hz ping that fades away by itself.
 *
 * Levels: a sample of the sine peaks at 7 << 12 = 28,672; the voices play at
 * a quarter (VOL 0x1000 is a level of 0x2000 of 0x8000), every other volume
 * on the way is unity, so the tone peaks at 7,168 on both sides. */
#include <sif_rpc_server.h>

#define SOUND_SID 0x0000D500
#define SOUND_PING 1

/* The SPU2 register window and IOP DMA channel 4 (MADR, BCR, CHCR). */
#define SPU2_REG(offset) (*(volatile uint16_t*)(0xBF900000 + (offset)))
#define DMA4_MADR (*(volatile uint32_t*)0xBF8010C0)
#define DMA4_BCR (*(volatile uint32_t*)0xBF8010C4)
#define DMA4_CHCR (*(volatile uint32_t*)0xBF8010C8)

/* Core 0's registers; core 1's are 0x400 higher (its volumes 0x28 higher). */
#define VOICE(v, reg) (0x000 + 16 * (v) + (reg)) /* 0 VOLL, 2 VOLR, 4 PITCH, 6 ADSR1, 8 ADSR2 */
#define VOICE_SSA(v) (0x1C0 + 12 * (v))          /* high word, then low word */
#define VMIXL 0x188
#define VMIXR 0x190
#define MMIX 0x198
#define ATTR 0x19A
#define KON 0x1A0
#define KOFF 0x1A4
#define TSA_HIGH 0x1A8
#define TSA_LOW 0x1AA
#define MVOL_L 0x760
#define MVOL_R 0x762
#define AVOL_L 0x768
#define AVOL_R 0x76A
#define CORE1 0x400
#define CORE1_VOLUMES 0x28

/* Sound-RAM word address of the two blocks: the tone's, then the ping's. */
#define SAMPLES_ADDRESS 0x5000
#define TONE_VOICE 0
#define PING_VOICE 1
/* Pitch 0x1000 plays 48,000 samples a second, so a 28-sample period plays
 * at f = pitch * 48000 / (4096 * 28): 1051 is 439.9 Hz, 2103 880.2 Hz. */
#define TONE_PITCH 1051
#define PING_PITCH 2103
#define TONE_MICROSECONDS 600000

/* One period of 7 * sin(2 pi i / 28), rounded: the nibbles of a block. */
static const signed char sine[28] = {0,  2,  3,  4,  5,  6,  7,  7,  7,  6,  5,  4,  3,  2,
                                     0, -2, -3, -4, -5, -6, -7, -7, -7, -6, -5, -4, -3, -2};

/* Two 16-byte blocks, aligned as the DMA wants its source. */
static uint16_t samples[16] __attribute__((aligned(64)));

static uint32_t buffer[16];
static int pings;

/* A block: header (shift 0, filter 0, flags: loop start, repeat, loop
 * end, so the block plays again and again), then 28 nibbles low first. */
static void encodeBlock(uint16_t* words)
{
    int i;
    words[0] = 0x0700;
    for (i = 1; i < 8; i++) words[i] = 0;
    for (i = 0; i < 28; i++) words[1 + i / 4] |= (uint16_t)((sine[i] & 0xF) << (4 * (i % 4)));
}

static void sendSamples(void)
{
    encodeBlock(&samples[0]);
    encodeBlock(&samples[8]);
    SPU2_REG(TSA_HIGH) = SAMPLES_ADDRESS >> 16;
    SPU2_REG(TSA_LOW) = SAMPLES_ADDRESS & 0xFFFF;
    DMA4_MADR = (uint32_t)samples & 0x1FFFFF;
    DMA4_BCR = (1 << 16) | 8;   /* one block of 8 words */
    DMA4_CHCR = 0x01000201;     /* start, from IOP RAM to the SPU2 */
    while (DMA4_CHCR & 0x01000000) {
    }
}

static void setVoice(int v, uint16_t pitch, uint16_t adsr1, uint16_t adsr2, uint32_t start)
{
    SPU2_REG(VOICE(v, 0)) = 0x1000;
    SPU2_REG(VOICE(v, 2)) = 0x1000;
    SPU2_REG(VOICE(v, 4)) = pitch;
    SPU2_REG(VOICE(v, 6)) = adsr1;
    SPU2_REG(VOICE(v, 8)) = adsr2;
    SPU2_REG(VOICE_SSA(v)) = start >> 16;
    SPU2_REG(VOICE_SSA(v) + 2) = start & 0xFFFF;
}

static void setUpSpu2(void)
{
    /* Both cores on; core 0 mixes its voices dry and sends its output to
     * core 1, which mixes it dry to the output. */
    SPU2_REG(ATTR) = 0x8000;
    SPU2_REG(CORE1 + ATTR) = 0x8000;
    SPU2_REG(VMIXL) = (1 << TONE_VOICE) | (1 << PING_VOICE);
    SPU2_REG(VMIXR) = (1 << TONE_VOICE) | (1 << PING_VOICE);
    SPU2_REG(MMIX) = 0x0C00;
    SPU2_REG(CORE1 + MMIX) = 0x000C;
    SPU2_REG(MVOL_L) = 0x3FFF;
    SPU2_REG(MVOL_R) = 0x3FFF;
    SPU2_REG(AVOL_L + CORE1_VOLUMES) = 0x7FFF;
    SPU2_REG(AVOL_R + CORE1_VOLUMES) = 0x7FFF;
    SPU2_REG(MVOL_L + CORE1_VOLUMES) = 0x3FFF;
    SPU2_REG(MVOL_R + CORE1_VOLUMES) = 0x3FFF;
    /* The tone: a 12 ms attack, held, an 85 ms release. The ping: a 1 ms
     * attack, then an exponential fall (a third of a second per 1/e). */
    setVoice(TONE_VOICE, TONE_PITCH, 0x20FF, 0x1FCB, SAMPLES_ADDRESS);
    setVoice(PING_VOICE, PING_PITCH, 0x10FF, 0xCD0B, SAMPLES_ADDRESS + 8);
}

static void toneThread(void* argument)
{
    (void)argument;
    SPU2_REG(KON) = 1 << TONE_VOICE;
    DelayThread(TONE_MICROSECONDS);
    SPU2_REG(KOFF) = 1 << TONE_VOICE;
}

static void* serve(int function, void* data, int size)
{
    uint32_t* words = data;
    (void)size;
    if (function == SOUND_PING) {
        SPU2_REG(KON) = 1 << PING_VOICE;
        ++pings;
    }
    words[0] = pings;
    return data;
}

static SifRpcService_t service = {SOUND_SID, serve, buffer};

int irx_main(int argc, char** argv)
{
    iop_thread_t tone = {TH_C, 0, toneThread, 0x400, 30};
    (void)argc;
    (void)argv;
    sendSamples();
    setUpSpu2();
    StartThread(CreateThread(&tone), 0);
    sifServeRpc(&service, 40);
    return MODULE_RESIDENT_END;
}
