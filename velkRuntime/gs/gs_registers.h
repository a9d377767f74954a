#pragma once
// GS register numbers and the privileged-register block.
//
// General registers are addressed by the 8-bit number that A+D data, REGLIST
// descriptors and the library's single-register entry carry. The numbers
// 0x59-0x5F are this runtime's own: the GS library replacements use them to
// reach the display registers of the privileged block through the register
// entry (the real GS has no general register there).

#include <cstdint>

// | number | name        | written by the guest as          |
// |--------|-------------|----------------------------------|
inline constexpr uint8_t kGsRegPrim = 0x00;        // PRIM
inline constexpr uint8_t kGsRegRgbaq = 0x01;       // RGBAQ
inline constexpr uint8_t kGsRegSt = 0x02;          // ST
inline constexpr uint8_t kGsRegUv = 0x03;          // UV
inline constexpr uint8_t kGsRegXyzf2 = 0x04;       // XYZF2 (kick)
inline constexpr uint8_t kGsRegXyz2 = 0x05;        // XYZ2 (kick)
inline constexpr uint8_t kGsRegTex0_1 = 0x06;      // TEX0_1
inline constexpr uint8_t kGsRegTex0_2 = 0x07;      // TEX0_2
inline constexpr uint8_t kGsRegClamp1 = 0x08;      // CLAMP_1
inline constexpr uint8_t kGsRegClamp2 = 0x09;      // CLAMP_2
inline constexpr uint8_t kGsRegFog = 0x0A;         // FOG
inline constexpr uint8_t kGsRegXyzf3 = 0x0C;       // XYZF3 (no kick)
inline constexpr uint8_t kGsRegXyz3 = 0x0D;        // XYZ3 (no kick)
inline constexpr uint8_t kGsRegAd = 0x0E;          // A+D (PACKED descriptor only)
inline constexpr uint8_t kGsRegNop = 0x0F;         // NOP (PACKED descriptor only)
inline constexpr uint8_t kGsRegTex1_1 = 0x14;      // TEX1_1
inline constexpr uint8_t kGsRegTex1_2 = 0x15;      // TEX1_2
inline constexpr uint8_t kGsRegTex2_1 = 0x16;      // TEX2_1
inline constexpr uint8_t kGsRegTex2_2 = 0x17;      // TEX2_2
inline constexpr uint8_t kGsRegXyoffset1 = 0x18;   // XYOFFSET_1
inline constexpr uint8_t kGsRegXyoffset2 = 0x19;   // XYOFFSET_2
inline constexpr uint8_t kGsRegPrmodecont = 0x1A;  // PRMODECONT
inline constexpr uint8_t kGsRegPrmode = 0x1B;      // PRMODE
inline constexpr uint8_t kGsRegTexclut = 0x1C;     // TEXCLUT
inline constexpr uint8_t kGsRegScanmsk = 0x22;     // SCANMSK
inline constexpr uint8_t kGsRegMiptbp1_1 = 0x34;   // MIPTBP1_1
inline constexpr uint8_t kGsRegMiptbp1_2 = 0x35;   // MIPTBP1_2
inline constexpr uint8_t kGsRegMiptbp2_1 = 0x36;   // MIPTBP2_1
inline constexpr uint8_t kGsRegMiptbp2_2 = 0x37;   // MIPTBP2_2
inline constexpr uint8_t kGsRegTexa = 0x3B;        // TEXA
inline constexpr uint8_t kGsRegFogcol = 0x3D;      // FOGCOL
inline constexpr uint8_t kGsRegTexflush = 0x3F;    // TEXFLUSH
inline constexpr uint8_t kGsRegScissor1 = 0x40;    // SCISSOR_1
inline constexpr uint8_t kGsRegScissor2 = 0x41;    // SCISSOR_2
inline constexpr uint8_t kGsRegAlpha1 = 0x42;      // ALPHA_1
inline constexpr uint8_t kGsRegAlpha2 = 0x43;      // ALPHA_2
inline constexpr uint8_t kGsRegDimx = 0x44;        // DIMX
inline constexpr uint8_t kGsRegDthe = 0x45;        // DTHE
inline constexpr uint8_t kGsRegColclamp = 0x46;    // COLCLAMP
inline constexpr uint8_t kGsRegTest1 = 0x47;       // TEST_1
inline constexpr uint8_t kGsRegTest2 = 0x48;       // TEST_2
inline constexpr uint8_t kGsRegPabe = 0x49;        // PABE
inline constexpr uint8_t kGsRegFba1 = 0x4A;        // FBA_1
inline constexpr uint8_t kGsRegFba2 = 0x4B;        // FBA_2
inline constexpr uint8_t kGsRegFrame1 = 0x4C;      // FRAME_1
inline constexpr uint8_t kGsRegFrame2 = 0x4D;      // FRAME_2
inline constexpr uint8_t kGsRegZbuf1 = 0x4E;       // ZBUF_1
inline constexpr uint8_t kGsRegZbuf2 = 0x4F;       // ZBUF_2
inline constexpr uint8_t kGsRegBitbltbuf = 0x50;   // BITBLTBUF
inline constexpr uint8_t kGsRegTrxpos = 0x51;      // TRXPOS
inline constexpr uint8_t kGsRegTrxreg = 0x52;      // TRXREG
inline constexpr uint8_t kGsRegTrxdir = 0x53;      // TRXDIR
inline constexpr uint8_t kGsRegHwreg = 0x54;       // HWREG
inline constexpr uint8_t kGsRegDispfb1 = 0x59;     // privileged DISPFB1 (runtime number)
inline constexpr uint8_t kGsRegDisplay1 = 0x5A;    // privileged DISPLAY1 (runtime number)
inline constexpr uint8_t kGsRegDispfb2 = 0x5B;     // privileged DISPFB2 (runtime number)
inline constexpr uint8_t kGsRegDisplay2 = 0x5C;    // privileged DISPLAY2 (runtime number)
inline constexpr uint8_t kGsRegBgcolor = 0x5F;     // privileged BGCOLOR (runtime number)
inline constexpr uint8_t kGsRegSignal = 0x60;      // SIGNAL
inline constexpr uint8_t kGsRegFinish = 0x61;      // FINISH
inline constexpr uint8_t kGsRegLabel = 0x62;       // LABEL

// PRIM kinds.
inline constexpr uint8_t kGsPrimPoint = 0;
inline constexpr uint8_t kGsPrimLine = 1;
inline constexpr uint8_t kGsPrimLineStrip = 2;
inline constexpr uint8_t kGsPrimTriangle = 3;
inline constexpr uint8_t kGsPrimTriStrip = 4;
inline constexpr uint8_t kGsPrimTriFan = 5;
inline constexpr uint8_t kGsPrimSprite = 6;
inline constexpr uint8_t kGsPrimNone = 7;  // no primitive: XYZ writes draw nothing

// The privileged-register block in guest memory: 20 consecutive 64-bit slots.
// The GS reads and writes it with atomic accesses; CSR is only ever ORed.
// | slot | register   | the GS            |
// |------|------------|-------------------|
inline constexpr uint32_t kGsPrivPmode = 0;        // reads
inline constexpr uint32_t kGsPrivSmode1 = 1;       //
inline constexpr uint32_t kGsPrivSmode2 = 2;       // reads
inline constexpr uint32_t kGsPrivSrfsh = 3;        //
inline constexpr uint32_t kGsPrivSynch1 = 4;       //
inline constexpr uint32_t kGsPrivSynch2 = 5;       //
inline constexpr uint32_t kGsPrivSyncv = 6;        //
inline constexpr uint32_t kGsPrivDispfb1 = 7;      // reads, writes (0x59)
inline constexpr uint32_t kGsPrivDisplay1 = 8;     // reads, writes (0x5A)
inline constexpr uint32_t kGsPrivDispfb2 = 9;      // reads, writes (0x5B)
inline constexpr uint32_t kGsPrivDisplay2 = 10;    // reads, writes (0x5C)
inline constexpr uint32_t kGsPrivExtbuf = 11;      //
inline constexpr uint32_t kGsPrivExtdata = 12;     //
inline constexpr uint32_t kGsPrivExtwrite = 13;    //
inline constexpr uint32_t kGsPrivBgcolor = 14;     // reads, writes (0x5F)
inline constexpr uint32_t kGsPrivCsr = 15;         // ORs SIGNAL (1) and FINISH (2)
inline constexpr uint32_t kGsPrivVsyncCount = 16;  // reads
inline constexpr uint32_t kGsPrivImr = 17;         //
inline constexpr uint32_t kGsPrivBusdir = 18;      //
inline constexpr uint32_t kGsPrivSiglblid = 19;    // SIGNAL (low word), LABEL (high word)
inline constexpr uint32_t kGsPrivSlotCount = 20;

inline constexpr uint64_t kGsCsrSignal = 1;
inline constexpr uint64_t kGsCsrFinish = 2;
