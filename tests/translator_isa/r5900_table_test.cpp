// Invariants of the operation table that the decoder, the emitter and the
// disassembler rely on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "r5900_isa.h"

namespace velk::translator::isa {
namespace {

using namespace opflag;

// Checks the operation table row by row, then as a whole, then by samples. EveryOp is instantiated
// once for each operation below Op::Invalid and tests that a row's pattern, flags and access size
// fit together and that its fixed bits decode back to it. The plain tests cover what a single row
// cannot show: unique mnemonics, the row for undecodable words, and the flags expected of chosen
// instructions. The table is only read, so the tests are independent.
class EveryOp : public ::testing::TestWithParam<unsigned> {};

TEST_P(EveryOp, RowIsConsistent) {
  const Op op = static_cast<Op>(GetParam());
  const OpInfo& info = opInfo(op);
  SCOPED_TRACE(info.mnemonic);
  // A word matches when word & mask equals match, so a match bit outside the mask would make the
  // row unreachable.
  EXPECT_EQ(info.match & ~info.mask, 0u) << "match has bits outside its mask";
  EXPECT_EQ(info.mask >> 26, 0x3Fu) << "every row fixes the primary opcode";
  // The lookup by name must lead back to this row, which also fails if another row has the same
  // mnemonic and is found first.
  EXPECT_EQ(opFromMnemonic(info.mnemonic), op);
  // Read !(A) || B as "A implies B": a likely operation must be a branch.
  EXPECT_TRUE(!(info.has(kLikely)) || (info.has(kBranch)));
  EXPECT_TRUE(!(info.has(kBranch) || info.has(kJump)) || (info.has(kDelaySlot)));
  // With the line above, this makes the delay slot flag equal to "branch or jump", in both
  // directions.
  EXPECT_TRUE(!(info.has(kDelaySlot)) || (info.has(kBranch) || info.has(kJump)));
  EXPECT_TRUE(!(info.has(kIndirect)) || (info.has(kJump)));
  if (info.has(kLoad) || info.has(kStore)) {
    EXPECT_TRUE(info.accessBytes == 1 || info.accessBytes == 2 || info.accessBytes == 4 || info.accessBytes == 8 ||
                info.accessBytes == 16);
    EXPECT_TRUE(info.has(kCanThrow)) << "memory accesses can fault";
  } else {
    // A size without a load or store flag would describe an access that never happens.
    EXPECT_EQ(info.accessBytes, 0);
  }
  // One direction only: an operation may be 128 bits wide without touching memory.
  EXPECT_TRUE(!(info.accessBytes == 16) || (info.has(kIs128Bit)));
  EXPECT_TRUE(!(info.has(kSignedLoad)) || (info.has(kLoad)));
  EXPECT_TRUE(!(info.has(kTrap) || info.has(kOverflowTrap) || info.has(kSyscall) || info.has(kBreak)) || (info.has(kCanThrow)));
  if (info.has(kVuMacro)) {
    EXPECT_TRUE(info.has(kCop2));
    EXPECT_TRUE(info.encoding == Encoding::VuSpecial1 || info.encoding == Encoding::VuSpecial2);
  }
  // The row's own fixed bits decode to this row, or to Invalid where a field
  // rule beyond the mask applies (VILWR/VISWR need a one-lane mask).
  const Instruction decoded = decode(info.match | (op == Op::VILWR || op == Op::VISWR ? 8u << 21 : 0u), 0);
  // The free bits are zero, so this fails if another row's pattern wins for the same word. For
  // VILWR and VISWR, 8 << 21 sets bit 24, the x lane, to give the mask its one lane.
  EXPECT_EQ(decoded.op, op);
  EXPECT_EQ(disassemble(decoded).find("<bad pattern>"), std::string::npos);
}

// Range leaves out its end, so Op::Invalid gets no row check here and has its own test below.
INSTANTIATE_TEST_SUITE_P(R5900Table, EveryOp, ::testing::Range(0u, static_cast<unsigned>(Op::Invalid)),
                         [](const ::testing::TestParamInfo<unsigned>& param) {
                           std::string name = opInfo(static_cast<Op>(param.param)).mnemonic;
                           for (char& c : name) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "c.eq.s" becomes "c_eq_s".
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

TEST(R5900Table, MnemonicsAreUnique) {
  std::set<std::string> seen;
  for (unsigned op = 0; op < static_cast<unsigned>(Op::Invalid); ++op) {
    // insert reports false in second for a name already seen, and the message then names the
    // duplicate.
    EXPECT_TRUE(seen.insert(opInfo(static_cast<Op>(op)).mnemonic).second) << opInfo(static_cast<Op>(op)).mnemonic;
  }
  EXPECT_GT(seen.size(), 400u);
}

TEST(R5900Table, InvalidRow) {
  EXPECT_EQ(opInfo(Op::Invalid).encoding, Encoding::None);
  EXPECT_TRUE(opInfo(Op::Invalid).has(kCanThrow)) << "an undecodable word raises a reserved-instruction exception";
  EXPECT_EQ(opFromMnemonic("cvt.w.s"), Op::Invalid) << "the toolchain names the EE's CVT.W.S trunc.w.s";
  EXPECT_EQ(opFromMnemonic("trunc.w.s"), Op::CVT_W_S);
  // Comparing addresses shows that a value outside the table yields the Invalid row itself, so a
  // stray Op does not read past the table.
  EXPECT_EQ(&opInfo(static_cast<Op>(0xFFFF)), &opInfo(Op::Invalid));
}

TEST(R5900Table, FlagsOfKeyInstructions) {
  struct Case {
    Op op;
    // Flags named in neither mask are not checked, and a zero mask asks for nothing.
    uint64_t set, clear;
  };
  const Case cases[] = {
      {Op::JAL, kJump | kLink | kDelaySlot, kIndirect | kBranch},
      {Op::JALR, kJump | kLink | kIndirect | kDelaySlot | kWritesRd, kBranch},
      {Op::JR, kJump | kIndirect | kDelaySlot, kLink},
      {Op::BEQL, kBranch | kLikely | kDelaySlot, kLink},
      {Op::BGEZALL, kBranch | kLikely | kLink, 0},
      {Op::BC1TL, kBranch | kLikely | kReadsFcc | kCop1, 0},
      {Op::ERET, kEret | kCop0 | kPrivileged, kDelaySlot},
      {Op::ADDI, kOverflowTrap | kCanThrow, 0},
      {Op::ADDIU, 0, kOverflowTrap | kCanThrow},
      {Op::DADD, kOverflowTrap, 0},
      {Op::LQ, kLoad | kIs128Bit, kSignedLoad},
      {Op::LWL, kLoad | kUnaligned | kLeft | kReadsRt, 0},
      {Op::LWR, kLoad | kUnaligned | kReadsRt, kLeft},
      {Op::SQC2, kStore | kCop2 | kIs128Bit, 0},
      {Op::QMFC2, kInterlock | kCop2 | kWritesRt, 0},
      {Op::CTC2, kInterlock | kReadsRt, 0},
      {Op::TEQI, kTrap | kCanThrow, 0},
      {Op::SYSCALL, kSyscall | kCanThrow, 0},
      {Op::MULT1, kWritesHiLo1 | kWritesRd, kWritesHiLo},
      {Op::QFSRV, kReadsSa | kMmi, 0},
      {Op::MTSAB, kWritesSa, 0},
      {Op::C_LT_S, kWritesFcc, 0},
      {Op::VMADDAx, kVuMacro | kReadsAcc | kWritesAcc, 0},
      {Op::VCALLMSR, kVuMacro | kCanThrow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(opInfo(c.op).mnemonic);
    // All the bits of set must be present, so comparing with c.set matters: a nonzero test would
    // accept just one of them.
    EXPECT_EQ(opInfo(c.op).flags & c.set, c.set);
    EXPECT_EQ(opInfo(c.op).flags & c.clear, 0u);
  }
  EXPECT_EQ(opInfo(Op::LB).accessBytes, 1);
  EXPECT_EQ(opInfo(Op::LHU).accessBytes, 2);
  EXPECT_EQ(opInfo(Op::LWU).accessBytes, 4);
  // SDL may store fewer bytes at an unaligned address; the table gives the full doubleword.
  EXPECT_EQ(opInfo(Op::SDL).accessBytes, 8);
  EXPECT_EQ(opInfo(Op::SQ).accessBytes, 16);
  EXPECT_TRUE(opInfo(Op::LH).has(kSignedLoad));
  EXPECT_FALSE(opInfo(Op::LHU).has(kSignedLoad));
}

}  // namespace
}  // namespace velk::translator::isa
