// GS register file: single-register writes, PACKED quadwords, reset state and
// the privileged block.
#include "gif_builder.h"
#include "recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Returns 64 bits so callers can shift the pattern into the upper half of a quadword's 64-bit
// word. A shift by 32 on a uint32_t would be undefined.
uint64_t floatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(GsRegisters, ResetState) {
  GsFixture f;
  for (int c = 0; c < 2; ++c) {
    const GSContext ctx = f.gs->context(c);
    // Ten units of 64 pixels give 640, matching the scissor's right edge of 639.
    EXPECT_EQ(ctx.frame.fbw, 10u);
    EXPECT_EQ(ctx.scissor, (GsScissor{0, 639, 0, 447}));
    EXPECT_EQ(ctx.xyoffset, (GsXyOffset{0, 0}));
  }
  EXPECT_EQ(f.gs->ac(), 1);
  EXPECT_EQ(f.gs->xdir(), 3u);
  EXPECT_EQ(f.gs->vertexCount(), 0);
  // reset runs Flush, Synchronize(4), Reset on the backend in that order
  f.recorder->clear();
  f.gs->reset();
  auto& calls = f.recorder->calls;
  // An exact count, so an extra backend call during reset fails here.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, "Flush");
  EXPECT_EQ(calls[1].op, "Synchronize");
  EXPECT_EQ(calls[1].kind, 4);
  EXPECT_EQ(calls[2].op, "Reset");
}

TEST(GsRegisters, ResetRestoresCurrentVertexValues) {
  GsFixture f;
  f.gs->writeRegister(kGsRegRgbaq, 0x4000'0000'1122'3344ull);  // q = 2.0
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  f.gs->reset();
  // PRIM is not written after the reset, so one vertex draws only if the primitive type is a point
  // at this time.
  f.gs->writeRegister(kGsRegXyz2, xyz2(16, 16, 0));
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  const GsVertex& v = f.recorder->primitives[0].vertices[0];
  EXPECT_EQ(v.r, 0x80);
  EXPECT_EQ(v.g, 0x80);
  EXPECT_EQ(v.b, 0x80);
  EXPECT_EQ(v.a, 0x80);
  EXPECT_EQ(v.q, 1.0f);
}

// Q is given as a bit pattern so that NaN and negative zero can be stated exactly.
struct QCase {
  uint32_t qBits;
  bool expectOne;
};

class GsRgbaqQ : public ::testing::TestWithParam<QCase> {};

TEST_P(GsRgbaqQ, ZeroOfEitherSignBecomesOne) {
  GsFixture f;
  const QCase c = GetParam();
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  // The low word holds R in its lowest byte, so 0x01020304 means R 4 and A 1.
  f.gs->writeRegister(kGsRegRgbaq, (uint64_t(c.qBits) << 32) | 0x01020304);
  f.gs->writeRegister(kGsRegXyz2, 0);
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  const float q = f.recorder->primitives[0].vertices[0].q;
  if (c.expectOne) {
    EXPECT_EQ(q, 1.0f);
  } else {
    // Compared as bits, because a NaN is unequal to itself and a float comparison would fail.
    uint32_t stored;
    std::memcpy(&stored, &q, 4);
    EXPECT_EQ(stored, c.qBits);  // as written, NaN included
  }
  EXPECT_EQ(f.recorder->primitives[0].vertices[0].r, 0x04);
  EXPECT_EQ(f.recorder->primitives[0].vertices[0].a, 0x01);
}

// The rows are +0, -0, a quiet NaN, 0.5 and -1.0. The first two must be replaced by 1.0, and the
// rest pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Table, GsRgbaqQ,
                         ::testing::Values(QCase{0x0000'0000, true}, QCase{0x8000'0000, true},
                                           QCase{0x7FC0'0000, false}, QCase{0x3F00'0000, false},
                                           QCase{0xBF80'0000, false}));

struct ZbufCase {
  uint64_t psm;
  uint8_t zpsm;
};

class GsZbuf : public ::testing::TestWithParam<ZbufCase> {};

// ZBUF carries just the low four bits of the depth format. The stored value has 0x30 added, so 0xA
// reads back as 0x3A and can be compared with full format codes.
TEST_P(GsZbuf, FormatReadsBackPlus0x30) {
  GsFixture f;
  // Base at bit 0, format at bit 24, and the write mask at bit 32.
  const uint64_t value = 0x123 | (GetParam().psm << 24) | (1ull << 32);
  f.gs->writeRegister(kGsRegZbuf2, value);
  const GSContext c = f.gs->context(1);
  EXPECT_EQ(c.zbuf.zbp, 0x123u);
  EXPECT_EQ(c.zbuf.zpsm, GetParam().zpsm);
  EXPECT_EQ(c.zbuf.zmsk, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, GsZbuf,
                         ::testing::Values(ZbufCase{0x0, 0x30}, ZbufCase{0x1, 0x31},
                                           ZbufCase{0x2, 0x32}, ZbufCase{0xA, 0x3A}));

// Fields are given either all ones or distinct values, so a wrong shift or width spills into a
// neighbour and is caught. Using both contexts also shows that the _1 and _2 registers stay apart.
TEST(GsRegisters, ContextRegisterFields) {
  GsFixture f;
  // FRAME_1: fbp 0x1FF, fbw 0x3F, psm 0x3F, fbmsk 0xDEADBEEF
  f.gs->writeRegister(kGsRegFrame1, 0xDEADBEEF'3F3F01FFull);
  // SCISSOR_2
  f.gs->writeRegister(kGsRegScissor2, (uint64_t(0x7FF) << 48) | (uint64_t(5) << 32) | (300ull << 16) | 7);
  // XYOFFSET_1
  f.gs->writeRegister(kGsRegXyoffset1, (uint64_t(0x8000) << 32) | 0x7000);
  // TEX0_2: every field at a distinct value
  const uint64_t tex0 = 0x2ABCull | (0x15ull << 14) | (0x13ull << 20) | (0xAull << 26) |
                        (0x9ull << 30) | (1ull << 34) | (2ull << 35) | (0x1234ull << 37) |
                        (0xBull << 51) | (1ull << 55) | (0x1Full << 56) | (5ull << 61);
  f.gs->writeRegister(kGsRegTex0_2, tex0);
  const GSContext c1 = f.gs->context(0);
  EXPECT_EQ(c1.frame, (GsFrame{0x1FF, 0x3F, 0x3F, 0xDEADBEEF}));
  EXPECT_EQ(c1.xyoffset, (GsXyOffset{0x7000, 0x8000}));
  const GSContext c2 = f.gs->context(1);
  // The struct lists both x limits and then both y limits, in the register's own order. 0x7FF lies
  // far below the screen and must be stored unclamped.
  EXPECT_EQ(c2.scissor, (GsScissor{7, 300, 5, 0x7FF}));
  const GsTex0 expected{0x2ABC, 0x15, 0x13, 0xA, 0x9, 1, 2, 0x1234, 0xB, 1, 0x1F, 5};
  EXPECT_EQ(c2.tex0, expected);
  // A TEX0 write also hands the decoded value to the backend for its CLUT, once per write.
  ASSERT_EQ(f.recorder->cluts.size(), 1u);
  EXPECT_EQ(f.recorder->cluts[0].first, expected);
  // TEX2 changes only psm and the CLUT fields
  f.gs->writeRegister(kGsRegTex2_2, (0x02ull << 20) | (0x0010ull << 37) | (5ull << 61));
  const GsTex0 t2 = f.gs->context(1).tex0;
  // Texture base and width come from the earlier TEX0 write and must survive TEX2.
  EXPECT_EQ(t2.tbp0, 0x2ABCu);
  EXPECT_EQ(t2.tw, 0xA);
  EXPECT_EQ(t2.psm, 0x02);
  EXPECT_EQ(t2.cbp, 0x10u);
  // CPSM was 0xB and CSA 0x1F. The TEX2 value has zeros there, so they must be overwritten, not
  // merged.
  EXPECT_EQ(t2.cpsm, 0);
  EXPECT_EQ(t2.csa, 0);
  EXPECT_EQ(t2.cld, 5);
  // TEX2 notifies the backend about the CLUT just as TEX0 does.
  EXPECT_EQ(f.recorder->cluts.size(), 2u);
}

// With AC 0 the primitive type still comes from PRIM, while the other attributes come from PRMODE.
TEST(GsRegisters, PrmodeWithAcZero) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrmodecont, 0);  // AC = 0: attributes from PRMODE
  f.gs->writeRegister(kGsRegPrmode, (1 << 4) | (1 << 6) | (1 << 9) | (1 << 10));  // tme abe ctxt fix
  f.gs->writeRegister(kGsRegPrim, kGsPrimSprite | (1 << 3) | (1 << 8));  // iip fst ignored
  GsAttributes a = f.gs->attributesInForce();
  EXPECT_EQ(a, (GsAttributes{kGsPrimSprite, 0, 1, 0, 1, 0, 0, 1, 1}));
  // PRMODECONT back to PRIM: the PRIM fields take over
  f.gs->writeRegister(kGsRegPrmodecont, 1);
  a = f.gs->attributesInForce();
  // IIP and FST were written to PRIM while AC was 0. They appear now without a new PRIM write, so
  // PRIM must keep its fields even while they are not in force.
  EXPECT_EQ(a, (GsAttributes{kGsPrimSprite, 1, 0, 0, 0, 0, 1, 0, 0}));
}

// The generation must stand still for writes that affect just vertices, and advance by exactly one
// for the others listed.
TEST(GsRegisters, StateGenerationSkipsVertexRegisters) {
  GsFixture f;
  // XYZF3 and XYZ3 belong here because they queue a vertex without drawing.
  const uint8_t still[] = {kGsRegRgbaq, kGsRegSt, kGsRegUv, kGsRegFog, kGsRegXyzf3, kGsRegXyz3};
  for (uint8_t reg : still) {
    const uint64_t before = f.gs->stateGeneration();
    f.gs->writeRegister(reg, 0);
    EXPECT_EQ(f.gs->stateGeneration(), before) << int(reg);
  }
  const uint8_t moving[] = {kGsRegPrim, kGsRegAlpha1, kGsRegTest2, 0x7F, kGsRegFrame1};
  for (uint8_t reg : moving) {
    const uint64_t before = f.gs->stateGeneration();
    // The step is expected even when the write does not change the stored value, as with ALPHA_1,
    // which is already 0.
    f.gs->writeRegister(reg, 0);
    EXPECT_EQ(f.gs->stateGeneration(), before + 1) << int(reg);
  }
}

TEST(GsRegisters, SignalFinishLabelOnPrivilegedBlock) {
  GsFixture f;
  f.privileged[kGsPrivSiglblid] = 0xAAAA'AAAA'5555'5555ull;
  // SIGNAL with IDMSK 0: SIGLBLID unchanged, CSR.SIGNAL set
  f.gs->writeRegister(kGsRegSignal, 0x0000'0000'FFFF'FFFFull);
  // With an empty mask no ID bit may change, but the signal is raised all the same.
  EXPECT_EQ(f.privileged[kGsPrivSiglblid], 0xAAAA'AAAA'5555'5555ull);
  EXPECT_EQ(f.privileged[kGsPrivCsr], 1u);
  // SIGNAL ID 0x0000'FF00 under mask 0x0000'FFFF
  f.gs->writeRegister(kGsRegSignal, 0x0000'FFFF'0000'FF00ull);
  // The mask selects bits of the low word: 0x55555555 keeps its upper half and takes 0xFF00 in the
  // lower. The high word belongs to LABEL and stays.
  EXPECT_EQ(f.privileged[kGsPrivSiglblid], 0xAAAA'AAAA'5555'FF00ull);
  // LABEL merges into the high word
  f.gs->writeRegister(kGsRegLabel, 0xFF00'0000'1234'5678ull);
  // Mask 0xFF000000 takes just the top byte 0x12 of the ID, turning 0xAAAAAAAA into 0x12AAAAAA.
  EXPECT_EQ(f.privileged[kGsPrivSiglblid], 0x12AA'AAAA'5555'FF00ull);
  // FINISH: Flush, Synchronize(0), then CSR.FINISH
  f.recorder->clear();
  f.gs->writeRegister(kGsRegFinish, 0);
  // Bit 1 is FINISH. Bit 0 is still set from SIGNAL, so the flags accumulate.
  EXPECT_EQ(f.privileged[kGsPrivCsr], 3u);
  ASSERT_EQ(f.recorder->calls.size(), 2u);
  EXPECT_EQ(f.recorder->calls[0].op, "Flush");
  EXPECT_EQ(f.recorder->calls[1].op, "Synchronize");
  EXPECT_EQ(f.recorder->calls[1].kind, 0);
  // display registers
  f.gs->writeRegister(kGsRegDispfb1, 0x11);
  f.gs->writeRegister(kGsRegDisplay1, 0x22);
  f.gs->writeRegister(kGsRegDispfb2, 0x33);
  f.gs->writeRegister(kGsRegDisplay2, 0x44);
  f.gs->writeRegister(kGsRegBgcolor, 0x55);
  // Five distinct values, so a write routed to the wrong privileged register is caught.
  EXPECT_EQ(f.privileged[kGsPrivDispfb1], 0x11u);
  EXPECT_EQ(f.privileged[kGsPrivDisplay1], 0x22u);
  EXPECT_EQ(f.privileged[kGsPrivDispfb2], 0x33u);
  EXPECT_EQ(f.privileged[kGsPrivDisplay2], 0x44u);
  EXPECT_EQ(f.privileged[kGsPrivBgcolor], 0x55u);
}

TEST(GsRegisters, NoPrivilegedBlockIsSafe) {
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend* recorder = backend.get();
  GS gs(std::move(backend));
  // Drops whatever was recorded during construction, so the final list holds the calls of these
  // writes alone.
  recorder->clear();
  // All ones gives a full mask, so every ID bit would be merged if a block were there.
  gs.writeRegister(kGsRegSignal, ~0ull);
  gs.writeRegister(kGsRegLabel, ~0ull);
  gs.writeRegister(kGsRegDispfb1, 1);
  gs.writeRegister(kGsRegFinish, 0);
  // FINISH still reaches the backend
  EXPECT_EQ(recorder->ops(), (std::vector<std::string>{"Flush", "Synchronize"}));
}

TEST(GsRegisters, TransferRegistersOpenTransfer) {
  GsFixture f;
  const uint64_t bitbltbuf = 0x1234ull | (0x11ull << 16) | (0x02ull << 24) | (0x2345ull << 32) |
                             (0x22ull << 48) | (0x13ull << 56);
  // The low four values are the source and destination positions; the 2 at bit 59 is the pixel
  // order within the transfer.
  const uint64_t trxpos = 1ull | (2ull << 16) | (3ull << 32) | (4ull << 48) | (2ull << 59);
  const uint64_t trxreg = 0xABCull | (0x123ull << 32);
  f.gs->writeRegister(kGsRegBitbltbuf, bitbltbuf);
  f.gs->writeRegister(kGsRegTrxpos, trxpos);
  f.gs->writeRegister(kGsRegTrxreg, trxreg);
  // 0x6 & 3 is 2. TRXDIR comes last because writing it opens the transfer with the three registers
  // set before it.
  f.gs->writeRegister(kGsRegTrxdir, 0x6);  // only bits 0-1 count: xdir 2
  ASSERT_EQ(f.recorder->transfers.size(), 1u);
  const GsTransferSetup& s = f.recorder->transfers[0];
  EXPECT_EQ(s, (GsTransferSetup{0x1234, 0x11, 0x02, 0x2345, 0x22, 0x13, 1, 2, 3, 4, 2, 0xABC, 0x123, 2}));
  // The bytes leave lowest first, so the value is spelled to come out as 1 to 8.
  f.gs->writeRegister(kGsRegHwreg, 0x0807'0605'0403'0201ull);
  ASSERT_EQ(f.recorder->transferData.size(), 1u);
  EXPECT_EQ(f.recorder->transferData[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// 16777217 is 2^24 + 1, the first whole number a float cannot hold. Z passing through a float
// anywhere would arrive as 16777216.
TEST(GsPacked, XyzKeepsAll32BitsOfZ) {
  // Through A+D and PACKED alike, Z 0x01000001 stays 16777217.
  for (bool packed : {false, true}) {
    // A new fixture for each pass keeps the primitive count at one.
    GsFixture f;
    f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
    GifBuilder b;
    if (packed) {
      b.tag(1, 0, {0x5});
      packedXyz2(b, 0x10, 0x20, 0x0100'0001);
    } else {
      // Descriptor 0xE is A+D: the quadword names the register and carries its 64-bit value.
      b.tag(1, 0, {0xE}).ad(kGsRegXyz2, xyz2(0x10, 0x20, 0x0100'0001));
    }
    f.gs->processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
    ASSERT_EQ(f.recorder->primitives.size(), 1u);
    EXPECT_EQ(f.recorder->primitives[0].vertices[0].z, 16777217.0) << packed;
    EXPECT_EQ(f.recorder->primitives[0].vertices[0].x, 1.0f);
    EXPECT_EQ(f.recorder->primitives[0].vertices[0].y, 2.0f);
  }
}

TEST(GsPacked, RgbaqLeavesQAndStSetsQ) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder b;
  // The position descriptor comes last because it kicks the vertex, which takes the ST and colour
  // values current by then.
  b.tag(1, 0, {0x2, 0x1, 0x4});
  b.qword(floatBits(0.5f) | (floatBits(0.25f) << 32), floatBits(0.0f));  // ST, Q 0 -> 1
  // PACKED colour uses one 32-bit word per component, unlike the four adjacent bytes of the
  // register form.
  b.qword(0x11 | (0x22ull << 32), 0x33 | (0x44ull << 32));              // RGBAQ
  // In the upper 64 bits Z starts at bit 4 and fog at bit 36.
  b.qword(0, (0x5Aull << 36) | (0xABCDEFull << 4));                     // XYZF2
  f.gs->processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  const GsVertex& v = f.recorder->primitives[0].vertices[0];
  EXPECT_EQ(v.s, 0.5f);
  EXPECT_EQ(v.t, 0.25f);
  EXPECT_EQ(v.q, 1.0f);
  EXPECT_EQ(v.r, 0x11);
  EXPECT_EQ(v.g, 0x22);
  EXPECT_EQ(v.b, 0x33);
  EXPECT_EQ(v.a, 0x44);
  EXPECT_EQ(v.z, double(0xABCDEF));
  EXPECT_EQ(v.fog, 0x5A);

  // ST with Q 2.0 then RGBAQ: Q stays 2.0
  GifBuilder c;
  c.tag(1, 0, {0x2, 0x1, 0x4});
  c.qword(0, floatBits(2.0f));
  // All zeros on purpose: if packed RGBAQ touched Q, the 2.0 would be replaced.
  c.qword(0, 0);
  c.qword(0, 0);
  f.gs->processGIFPacket(c.bytes.data(), uint32_t(c.bytes.size()));
  ASSERT_EQ(f.recorder->primitives.size(), 2u);
  EXPECT_EQ(f.recorder->primitives[1].vertices[0].q, 2.0f);
}

TEST(GsPacked, FogUvAndForwardedDescriptors) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder b;
  b.tag(1, 0, {0xA, 0x3, 0x8, 0x5});
  // The same bit position as the fog field of packed XYZF2.
  b.qword(0, 0x77ull << 36);                          // FOG
  // 0x3FFF fills all 14 bits of U, so a narrower mask would lose part of it.
  b.qword(0x3FFF | (0x2ABCull << 32), 0);             // UV
  b.qword(0x1234'5678'9ABC'DEF0ull, 0);               // CLAMP_1 via descriptor 8
  packedXyz2(b, 0, 0, 5);
  f.gs->processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  const GsVertex& v = f.recorder->primitives[0].vertices[0];
  // XYZ2 has no fog of its own, so the vertex shows the value set by the FOG descriptor.
  EXPECT_EQ(v.fog, 0x77);
  EXPECT_EQ(v.u, 0x3FFF);
  EXPECT_EQ(v.v, 0x2ABC);
  // A descriptor without special unpacking writes the low 64 bits to its register unchanged.
  EXPECT_EQ(f.gs->context(0).clamp, 0x1234'5678'9ABC'DEF0ull);
}

}  // namespace
