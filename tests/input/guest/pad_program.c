/* A kit program over the pad library, the way a game brings its pad up:
 * open the port, wait for it to settle, switch to analogue mode with
 * pressures, then read. It also drives the motors. Results go to `results`
 * and the blocks read to `blocks`; the test holds keys and reads them. */
#include <ps2/libs.h>

volatile int results[64];
unsigned char dma[256] __attribute__((aligned(64)));
unsigned char blocks[3][32] __attribute__((aligned(16)));
unsigned char stateName[32];

static int settle(void) {
    int state, polls = 0;
    while ((state = scePadGetState(0, 0)) != 6 && polls < 100) ++polls;
    return state == 6 ? polls : -1;
}

int main(void) {
    results[0] = scePadInit(0);
    results[1] = scePadPortOpen(0, 0, dma);
    results[2] = scePadGetState(0, 0);        /* 6: stable at once */
    results[3] = scePadRead(0, 0, blocks[0]); /* digital: 0x41 */
    results[4] = scePadInfoMode(0, 0, 1, 0);  /* 4 */
    results[5] = scePadSetMainMode(0, 0, 1, 3);
    results[6] = scePadGetState(0, 0);        /* 5 once */
    results[7] = settle();                    /* then 6 */
    results[8] = scePadInfoMode(0, 0, 1, 0);  /* 7 */
    results[9] = scePadEnterPressMode(0, 0);
    results[10] = settle();
    results[11] = scePadRead(0, 0, blocks[1]);
    results[12] = scePadSetButtonInfo(0, 0, SCE_PAD_CROSS);
    results[13] = settle();
    results[14] = scePadRead(0, 0, blocks[2]);
    results[15] = scePadGetButtonMask(0, 0);

    static const unsigned char align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    static const unsigned char motors[6] = {1, 128, 0, 0, 0, 0};
    results[16] = scePadInfoAct(0, 0, -1, 0); /* 2 motors */
    results[17] = scePadSetActAlign(0, 0, align);
    results[18] = scePadSetActDirect(0, 0, motors);
    results[19] = scePadSetActDirect(0, 0, motors);

    results[20] = scePadPortOpen(1, 0, dma + 128);
    results[21] = scePadGetState(1, 0);       /* 0: no second player */
    results[22] = scePadStateIntToStr(results[21], stateName);
    results[23] = scePadGetPortMax();
    results[24] = scePadGetFrameCount();
    results[25] = scePadGetFrameCount();
    return 0;
}
