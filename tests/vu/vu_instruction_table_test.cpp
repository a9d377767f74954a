// The micro-instruction table: what each word reads, writes and waits for,
// the FMAC and plain descriptors, and the test encoder agreeing with the
// decoder on every instruction.

#include "vu_program.h"

#include <velkRuntime/vu/vu_instruction_table.h>

#include <gtest/gtest.h>

using namespace vutest;

namespace {

// Encodes instructions by name with lo and up, then checks what the analysis, the descriptors and
// the field readers make of the words. Register sets are masks with one bit per VI register, and
// lane masks read as dest does, x as 8 and w as 1. The later tests turn the encoder and decoder
// against each other, so a disagreement in either one shows up as a wrong name or operation.
TEST(VuInstructionTable, NopWordsAreEmptyAndHighWordsReserved) {
  for (uint32_t word : {0u, 0x8000033Cu}) {
    const VuOpAnalysis a = analyseVuLower(1, word);
    EXPECT_EQ(a.unitClass, 0);
    EXPECT_EQ(a.reserved, 0);
    // ORed together, the four fields are zero only if each of them is.
    EXPECT_EQ(a.viReads | a.viWrites | a.writeReg | a.readCount, 0);
  }
  EXPECT_EQ(analyseVuLower(1, 0x82000000u).reserved, 1);
  EXPECT_EQ(analyseVuLower(1, 0xFFFFFFFFu).reserved, 1);
}

TEST(VuInstructionTable, Vu1OnlyInstructionsAreReservedOnVu0) {
  // The same word is analysed for both units, so only the unit number, the first argument, can
  // change the reserved mark.
  for (const char* name : {"MFP", "XGKICK", "WAITP", "ESIN", "ESADD"}) {
    const uint32_t word = lo(name, {.dest = 8, .fs = 1, .ft = 2, .is = 1});
    EXPECT_EQ(analyseVuLower(0, word).reserved, 1) << name;
    EXPECT_EQ(analyseVuLower(1, word).reserved, 0) << name;
  }
}

TEST(VuInstructionTable, LowerAnalysisFollowsTheTable) {
  // With no lanes to load, the register write disappears but the base address in VI2 is still a
  // read.
  const VuOpAnalysis lq = analyseVuLower(1, lo("LQ", {.dest = 0, .ft = 3, .is = 2}));
  EXPECT_EQ(lq.writeReg, 0) << "an empty dest field writes nothing";
  EXPECT_EQ(lq.viReads, 1 << 2);
  const VuOpAnalysis lqi = analyseVuLower(1, lo("LQI", {.dest = 0xF, .ft = 3, .is = 2}));
  // LQI has two results with separate latencies: the loaded vector after 4 cycles and the
  // incremented base register after 1.
  EXPECT_EQ(lqi.latency, 4);
  EXPECT_EQ(lqi.viLatency, 1);
  EXPECT_EQ(lqi.viFromAlu, 1);
  EXPECT_EQ(lqi.viWrites, 1 << 2);
  const VuOpAnalysis div = analyseVuLower(1, lo("DIV", {.fs = 1, .ft = 2, .fsf = 1, .ftf = 3}));
  EXPECT_EQ(div.unitClass, kVuClassFdiv);
  EXPECT_EQ(div.latency, 7);
  // DIV reads a single lane of each operand: fsf = 1 selects y, mask 4, and ftf = 3 selects w,
  // mask 1.
  EXPECT_EQ(vuReadLanes(div, 1), 4) << "fs.y";
  EXPECT_EQ(vuReadLanes(div, 2), 1) << "ft.w";
  EXPECT_EQ(analyseVuLower(1, lo("WAITQ")).waitsQ, 1);
  // FCAND names no target register in its operands; its result goes to VI1 by rule.
  EXPECT_EQ(analyseVuLower(1, lo("FCAND", {.imm = 1})).viWrites, 1 << 1);
  EXPECT_EQ(analyseVuLower(1, lo("XGKICK", {.is = 4})).unitClass, kVuClassXgkick);
}

TEST(VuInstructionTable, UpperAnalysis) {
  const VuOpAnalysis opmsub = analyseVuUpper(up("OPMSUB", {.dest = 8, .fd = 1, .fs = 2, .ft = 3}));
  // The cross product needs lanes other than the one it writes, so even with dest x alone all of
  // ft.xyz counts as read.
  EXPECT_EQ(vuReadLanes(opmsub, 3), 0xE) << "OPMSUB reads ft.xyz";
  EXPECT_EQ(opmsub.accReads, 8);
  // fs and ft are the same register here, so xyz from one and w from the other must merge into a
  // single read with mask 0xF.
  const VuOpAnalysis clip = analyseVuUpper(up("CLIP", {.fs = 4, .ft = 4}));
  EXPECT_EQ(clip.readCount, 1);
  EXPECT_EQ(vuReadLanes(clip, 4), 0xF);
  EXPECT_EQ(analyseVuUpper(0x00000032u).reserved, 1) << "function 50";
  EXPECT_EQ(analyseVuUpper(upperNop()).reserved, 0);
  EXPECT_EQ(analyseVuUpper(upperNop()).readCount, 0);
}

TEST(VuInstructionTable, FmacAndPlainDescriptors) {
  const VuFmacOp opmsub = describeVuFmacOp(up("OPMSUB", {.dest = 0xE, .fd = 1, .fs = 2, .ft = 3}));
  EXPECT_EQ(opmsub.operation, kFmacOpmsub);
  EXPECT_EQ(opmsub.toAcc, 0);
  const VuFmacOp opmula = describeVuFmacOp(up("OPMULA", {.dest = 0xE, .fs = 2, .ft = 3}));
  EXPECT_EQ(opmula.operation, kFmacOpmula);
  EXPECT_EQ(opmula.toAcc, 1);
  const VuFmacOp maddz = describeVuFmacOp(up("MADDAz", {.dest = 8, .fs = 2, .ft = 3}));
  EXPECT_EQ(maddz.operation, kFmacMadd);
  EXPECT_EQ(maddz.form, kFormBroadcast);
  EXPECT_EQ(maddz.bc, 2);
  // The descriptor reverses dest so that bit n stands for lane n: x moves from 8 to 1.
  EXPECT_EQ(maddz.lanes, 1) << "dest x in bit order";
  EXPECT_EQ(describeVuFmacOp(up("MAXx", {.dest = 8})).operation, kFmacNone);
  // For conversions bc tells the scale apart: 12 is the third of 0, 4, 12 and 15, so index 2.
  EXPECT_EQ(classifyVuPlainOp(up("FTOI12", {.dest = 8, .fs = 1, .ft = 2})).bc, 2);
}

TEST(VuInstructionTable, TheEncoderAndTheDecoderAgreeOnEveryInstruction) {
  // Running up to Count takes in instructions added to the enum later, and the encoder must then
  // know their names too. The upper names below are a hand-picked list and do not grow by
  // themselves.
  for (unsigned n = 2; n < static_cast<unsigned>(VuLowerOp::Count); ++n) {
    const VuLowerInfo& info = vuLowerInfoOf(static_cast<VuLowerOp>(n));
    uint32_t word = 0;
    ASSERT_TRUE(encodeVuLower(info.name, {.dest = 0xF, .fs = 3, .ft = 4, .is = 3, .it = 4, .imm = 1}, word));
    EXPECT_EQ(vuLowerInfo(word, 1).op, info.op) << info.name;
    EXPECT_EQ(vuLowerName(word, 1), info.name);
  }
  for (const char* name : {"ADDx", "SUBw", "MADDy", "MSUBz", "MULq", "MULi", "ADDAq", "MADDAi", "MSUBA", "MULAx",
                           "OPMULA", "OPMSUB", "ITOF15", "FTOI0", "ABS", "CLIP", "MAXi", "MINIw", "NOP"}) {
    uint32_t word = 0;
    ASSERT_TRUE(encodeVuUpper(name, {.dest = 0xF, .fd = 1, .fs = 2, .ft = 3}, word)) << name;
    EXPECT_EQ(vuUpperName(word), name);
  }
  uint32_t word;
  EXPECT_FALSE(encodeVuUpper("FROB", {}, word));
  EXPECT_FALSE(encodeVuLower("FROB", {}, word));
  EXPECT_EQ(upperNop(), 0x000002FFu);
}

// Values sit at the edges of their fields. The branch and IADDI immediates are signed and must be
// sign-extended on reading: -1 is stored in 11 bits as 0x7FF and -3 in 5 bits as 0x1D. The 12, 15
// and 24-bit ones here read back unsigned, so 0x7FFF stays 32767.
TEST(VuInstructionTable, ImmediatesTakeTheirFields) {
  const uint32_t iaddiu = lo("IADDIU", {.is = 1, .it = 2, .imm = 0x7FFF});
  EXPECT_EQ(vufield::imm15(iaddiu), 0x7FFFu);
  EXPECT_EQ(vufield::imm11(lo("B", {.imm = -1})), -1);
  EXPECT_EQ(vufield::imm5(lo("IADDI", {.is = 1, .it = 2, .imm = -3})), -3);
  EXPECT_EQ(vufield::imm12(lo("FSAND", {.it = 1, .imm = 0xFC0})), 0xFC0u);
  EXPECT_EQ(vufield::imm24(lo("FCSET", {.imm = 0xABCDEF})), 0xABCDEFu);
}

}  // namespace
