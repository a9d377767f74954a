// Micro-programs on the reference path, written with the test encoder:
// flag and Q latencies, stalls, delay slots and the old-VI branch view, the E
// bit and its delay slot, the D bit, the cycle budget and its resume, the
// pipelined writes of both halves, and VU1 finishing a program cut off by
// its budget before the next start.

#include "vu_program.h"

#include <velkRuntime/vu/vu_runner.h>
#include <velkRuntime/vu/vu_switches.h>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vutest;

namespace {

// The bits of 1.0f, for checks on raw register words where a float compare would be too loose.
constexpr uint32_t kOne = 0x3F800000;

// GoogleTest builds a new fixture for each test, so registers start from a fresh VuState. Within
// one test they carry over from run to run, which lets a test preload vi and vf before run() but
// also means it must clear old results itself.
class VuRunnerTest : public ::testing::Test {
 protected:
  VuRunnerTest() : micro(0x4000), data(0x4000) {}
  VuRunMemories memories() { return {micro.data(), 0x4000, data.data(), 0x4000, nullptr, nullptr}; }
  // Copies the program to address 0 and starts it there with top and itop 0. Micro memory is not
  // cleared first, so words of a longer earlier program stay behind a shorter one. Tests that need
  // another start address or their own top and itop call vuStartProgram directly.
  VuRunEnd run(const VuProgram& program, uint32_t budget = 65536) {
    program.copyTo(micro.data());
    return vuStartProgram(vu, memories(), 0, 0, 0, budget);
  }
  void setVf(unsigned reg, float x, float y = 0, float z = 0, float w = 0) {
    vu.regs.vf[reg].f[0] = x, vu.regs.vf[reg].f[1] = y, vu.regs.vf[reg].f[2] = z, vu.regs.vf[reg].f[3] = w;
  }
  VuState vu{1};
  std::vector<uint8_t> micro, data;
};

// Each pair takes one cycle here, so pair numbers are cycles: SUB issues at 0, the first FMAND at
// 1 and the second at 4. vi1 = 0xFFFF lets the whole MAC flag through the AND. 2 - 2 = 0 in x sets
// MAC bit 0x0008, and the status flag gets Z (0x001) plus its sticky copy (0x040), together 0x041.
TEST_F(VuRunnerTest, FlagsLandFourCyclesAfterIssue) {
  vu.regs.vi[1] = 0xFFFF;
  setVf(1, 2.0f);
  VuProgram p;
  p.upper(up("SUB", {.dest = 8, .fd = 3, .fs = 1, .ft = 1}))  // x - x: Z of x
      .lower(lo("FMAND", {.is = 1, .it = 2}))                   // one cycle later: old MAC
      .lower(kLowerNop)
      .lower(kLowerNop)
      .lower(lo("FMAND", {.is = 1, .it = 3}))  // four cycles later: the new MAC
      .lower(lo("FSAND", {.it = 4, .imm = 0xFFF}))
      .end();
  EXPECT_EQ(run(p), VuRunEnd::Ended);
  EXPECT_EQ(vu.regs.vi[2], 0);
  EXPECT_EQ(vu.regs.vi[3], 0x0008);
  EXPECT_EQ(vu.regs.vi[4], 0x041) << "status Z and sticky Z";
}

// The flag result keeps its four-cycle latency even though the destination is vf0: SUB is pair 0
// and FMAND pair 4, after three NOPs.
TEST_F(VuRunnerTest, FmacOnVf0FlagsButDropsTheValue) {
  vu.regs.vi[1] = 0xFFFF;
  setVf(1, 2.0f);
  VuProgram p;
  p.upper(up("SUB", {.dest = 8, .fd = 0, .fs = 1, .ft = 1}))
      .lower(kLowerNop)
      .lower(kLowerNop)
      .lower(kLowerNop)
      .lower(lo("FMAND", {.is = 1, .it = 3}))
      .end();
  run(p);
  EXPECT_EQ(vu.regs.vi[3], 0x0008);
  EXPECT_EQ(vu.regs.vf[0].u[0], 0u);
  EXPECT_EQ(vu.regs.vf[0].u[3], kOne);
}

// vf5.x is 1, so each MULq copies the Q visible in its own cycle into its target. The first reader
// sees 1.0, the value Q has from reset. DIV gives 6 / 2 = 3 and RSQRT gives 2 / sqrt(16) = 0.5.
// The NOP counts place one reader just before each landing and one exactly on it, so adding or
// removing a pair breaks the test.
TEST_F(VuRunnerTest, QLandsSevenAndThirteenCyclesAfterIssue) {
  setVf(1, 6.0f, 16.0f);
  setVf(2, 2.0f);
  setVf(5, 1.0f);
  auto mulQ = [](uint8_t fd) { return up("MULq", {.dest = 8, .fd = fd, .fs = 5}); };
  VuProgram p;
  p.lower(lo("DIV", {.fs = 1, .ft = 2, .fsf = 0, .ftf = 0}));  // Q = 3 at +7
  for (int n = 0; n < 5; ++n) p.lower(kLowerNop);
  p.upper(mulQ(4)).upper(mulQ(6));  // cycles 6 and 7
  p.lower(lo("RSQRT", {.fs = 2, .ft = 1, .fsf = 0, .ftf = 1}));  // 2 / sqrt(16) at +13
  for (int n = 0; n < 11; ++n) p.lower(kLowerNop);
  p.upper(mulQ(7)).upper(mulQ(8));  // cycles 12 and 13 after the RSQRT
  p.end();
  EXPECT_EQ(run(p), VuRunEnd::Ended);
  EXPECT_EQ(vu.regs.vf[4].f[0], 1.0f) << "Q before the DIV lands";
  EXPECT_EQ(vu.regs.vf[6].f[0], 3.0f);
  EXPECT_EQ(vu.regs.vf[7].f[0], 3.0f) << "Q before the RSQRT lands";
  EXPECT_EQ(vu.regs.vf[8].f[0], 0.5f);
}

TEST_F(VuRunnerTest, AReaderStallsUntilTheResultIsReady) {
  setVf(1, 1.0f, 2.0f, 3.0f, 4.0f);
  VuProgram p;
  p.upper(up("ADD", {.dest = 0xF, .fd = 3, .fs = 1, .ft = 1}))
      .lower(lo("MOVE", {.dest = 0xF, .fs = 3, .ft = 4}))
      .end();
  const uint64_t before = vu.cycle;
  run(p);
  EXPECT_EQ(vu.regs.vf[4].f[3], 8.0f) << "MOVE waited for the ADD";
  EXPECT_GE(vu.cycle - before, 4u + 1u + 2u);
}

// Both halves of a pair read their operands before either writes: MOVE copies the old 7 while ADD
// puts 1 + 1 = 2 in the same vf3.
TEST_F(VuRunnerTest, LowerReadsTheOldValueOfTheRegisterTheUpperWrites) {
  setVf(1, 1.0f);
  setVf(3, 7.0f);
  VuProgram p;
  p.pair(lo("MOVE", {.dest = 8, .fs = 3, .ft = 4}), up("ADD", {.dest = 8, .fd = 3, .fs = 1, .ft = 1})).end();
  run(p);
  EXPECT_EQ(vu.regs.vf[4].f[0], 7.0f);
  EXPECT_EQ(vu.regs.vf[3].f[0], 2.0f);
}

// MOVE would put 9 in vf3.x and ADD puts 2 there; the lower half's write is the one discarded.
TEST_F(VuRunnerTest, BothHalvesWritingOneRegisterKeepTheUpperResult) {
  setVf(1, 1.0f);
  setVf(5, 9.0f);
  VuProgram p;
  p.pair(lo("MOVE", {.dest = 8, .fs = 5, .ft = 3}), up("ADD", {.dest = 8, .fd = 3, .fs = 1, .ft = 1})).end();
  run(p);
  EXPECT_EQ(vu.regs.vf[3].f[0], 2.0f);
}

// Branch offsets count pairs from the one after the branch: IBEQ is pair 1, so imm 2 leads to pair
// 4, the end. If the branch saw the new vi1 = 5 it would not be taken, and pair 3 would set vi3.
TEST_F(VuRunnerTest, BranchInTheNextPairSeesTheIntegerValueFromBeforeTheWrite) {
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 5}))
      .lower(lo("IBEQ", {.is = 1, .it = 0, .imm = 2}))  // old vi1 = 0: taken
      .lower(lo("IADDIU", {.is = 0, .it = 2, .imm = 1}))  // delay slot: runs
      .lower(lo("IADDIU", {.is = 0, .it = 3, .imm = 1}))  // skipped
      .end();
  EXPECT_EQ(run(p), VuRunEnd::Ended);
  EXPECT_EQ(vu.regs.vi[1], 5);
  EXPECT_EQ(vu.regs.vi[2], 1);
  EXPECT_EQ(vu.regs.vi[3], 0);
}

// BAL is at address 0, so the link is 16 / 8 = 2, the pair after the delay slot. imm 3 leads to
// pair 4, which skips the writes of vi3 and vi4.
TEST_F(VuRunnerTest, BalLinksAndTheDelaySlotRuns) {
  VuProgram p;
  p.lower(lo("BAL", {.it = 15, .imm = 3}))
      .lower(lo("IADDIU", {.is = 0, .it = 2, .imm = 1}))
      .lower(lo("IADDIU", {.is = 0, .it = 3, .imm = 1}))
      .lower(lo("IADDIU", {.is = 0, .it = 4, .imm = 1}))
      .end();
  run(p);
  EXPECT_EQ(vu.regs.vi[15], 2) << "link: (pc + 16) / 8";
  EXPECT_EQ(vu.regs.vi[2], 1);
  EXPECT_EQ(vu.regs.vi[3], 0);
  EXPECT_EQ(vu.regs.vi[4], 0);
}

// The ADD in the delay slot needs four cycles to land, yet nothing executes after it. The run must
// therefore drain the pipeline before it returns, or vf3 would still hold its old value. tpc 16 is
// the pair after the slot, which is left unexecuted.
TEST_F(VuRunnerTest, TheEBitEndsAfterItsDelaySlotWithTheSlotsWriteDrained) {
  setVf(1, 1.5f);
  VuProgram p;
  p.lower(kLowerNop, kVuBitE)
      .upper(up("ADD", {.dest = 8, .fd = 3, .fs = 1, .ft = 1}))
      .lower(lo("IADDIU", {.is = 0, .it = 2, .imm = 1}));
  EXPECT_EQ(run(p), VuRunEnd::Ended);
  EXPECT_EQ(vu.regs.vf[3].f[0], 3.0f);
  EXPECT_EQ(vu.regs.vi[2], 0);
  EXPECT_EQ(vu.regs.tpc, 16u);
  EXPECT_FALSE(vu.pipelineBusy());
}

// Without a branch, D stops the run before the next pair, so vi2 stays 0. With a branch in the
// same pair, the delay slot still runs first, so vi3 becomes 1.
TEST_F(VuRunnerTest, TheDBitStopsOnlyWhenEnabledAndOnABranchAfterItsSlot) {
  VuProgram plain;
  plain.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 1}), kVuBitD).lower(lo("IADDIU", {.is = 0, .it = 2, .imm = 1})).end();
  run(plain);
  EXPECT_EQ(vu.regs.vi[2], 1) << "D disabled: the program runs on";
  EXPECT_EQ(vu.regs.stoppedByD, 0);

  // The first run left vi2 at 1; it is cleared so that the check below can tell whether the second
  // pair ran again.
  vu.regs.vi[2] = 0;
  vu.regs.dBitEnable = 1;
  EXPECT_EQ(run(plain), VuRunEnd::Ended);
  EXPECT_EQ(vu.regs.vi[2], 0);
  EXPECT_EQ(vu.regs.stoppedByD, 1);

  VuProgram branch;
  branch.lower(lo("B", {.imm = 2}), kVuBitD).lower(lo("IADDIU", {.is = 0, .it = 3, .imm = 1})).end();
  EXPECT_EQ(run(branch), VuRunEnd::Ended);
  EXPECT_EQ(vu.regs.vi[3], 1) << "the delay slot ran";
  EXPECT_EQ(vu.regs.stoppedByD, 1);
}

// Counts vi1 up to vi2, which the caller must set. The NOP before IBNE is needed because a branch
// in the very next pair would compare the old vi1. IBNE is pair 2 and imm -3 leads back to pair 0.
// One turn takes four pairs, delay slot included.
VuProgram countingLoop() {
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 1, .it = 1, .imm = 1}))
      .lower(kLowerNop)
      .lower(lo("IBNE", {.is = 1, .it = 2, .imm = -3}))
      .lower(kLowerNop)
      .end();
  return p;
}

// At four cycles a turn, 1000 cycles give about 250 turns, well inside the two bounds.
// vuContinueProgram takes no start address: it goes on from the state the stopped run left in vu.
TEST_F(VuRunnerTest, BudgetStopKeepsThePairAndMscntResumes) {
  vu.regs.vi[2] = 1000;
  EXPECT_EQ(run(countingLoop(), 1000), VuRunEnd::Budget);
  EXPECT_LT(vu.regs.vi[1], 1000);
  EXPECT_GT(vu.regs.vi[1], 100);
  EXPECT_EQ(vuContinueProgram(vu, memories(), 0, 0, 65536), VuRunEnd::Ended);
  EXPECT_EQ(vu.regs.vi[1], 1000);
}

// The loop needs about 4000 cycles and gets 1000 from the first start. The second start first
// completes the remaining 3000 or so, more than its own budget of 1000, and then runs the program
// at 0x800. That address is clear of the loop, so both programs are in micro memory at once.
TEST_F(VuRunnerTest, Vu1FinishesAProgramCutByItsBudgetBeforeTheNextStart) {
  vu.regs.vi[2] = 1000;
  countingLoop().copyTo(micro.data());
  VuProgram second;
  second.lower(lo("IADDIU", {.is = 0, .it = 3, .imm = 1})).end();
  second.copyTo(micro.data(), 0x800);
  EXPECT_EQ(vuStartProgram(vu, memories(), 0, 0, 0, 1000), VuRunEnd::Budget);
  EXPECT_EQ(vuStartProgram(vu, memories(), 0x800, 0, 0, 1000), VuRunEnd::Ended);
  EXPECT_EQ(vu.regs.vi[1], 1000) << "the first program ran to its end";
  EXPECT_EQ(vu.regs.vi[3], 1);
}

// The arguments after the start address are top and itop. XTOP keeps the low 10 bits, so 0x1234
// reads as 0x234, while 0x2F0 fits and comes back whole.
TEST_F(VuRunnerTest, XtopAndXitopReadTheRunsValues) {
  VuProgram p;
  p.lower(lo("XTOP", {.it = 1})).lower(lo("XITOP", {.it = 2})).end();
  p.copyTo(micro.data());
  vuStartProgram(vu, memories(), 0, 0x1234, 0x2F0, 65536);
  EXPECT_EQ(vu.regs.vi[1], 0x234);
  EXPECT_EQ(vu.regs.vi[2], 0x2F0);
}

// The order matters: LQ has to read quadword 0 before SQI overwrites its x lane. ISW goes to
// quadword -1, which wraps to 0x3FF0, and lane z adds 8, hence the check at 0x3FF8. SQI stores at
// the old vi5 = 0 and then increments it to 1.
TEST_F(VuRunnerTest, LoadsStoresAndIntegerMemoryWrapInsideDataMemory) {
  for (int n = 0; n < 16; ++n) data[n] = static_cast<uint8_t>(n + 1);
  vu.regs.vi[1] = 0x7FFF;
  vu.regs.vi[4] = -1;
  setVf(6, 5.0f, 6.0f, 7.0f, 8.0f);
  VuProgram p;
  p.lower(lo("LQ", {.dest = 0xF, .ft = 2, .is = 1, .imm = 1}))  // quadword 0x8000 wraps to 0
      .lower(lo("ILW", {.dest = 4, .is = 0, .it = 3, .imm = 0}))   // the halfword at byte 4
      .lower(lo("ISW", {.dest = 2, .is = 0, .it = 4, .imm = -1}))  // the last quadword, z
      .lower(lo("SQI", {.dest = 8, .fs = 6, .it = 5}))
      .end();
  run(p);
  EXPECT_EQ(vu.regs.vf[2].u[0], 0x04030201u);
  EXPECT_EQ(vu.regs.vi[3], 0x0605);
  uint32_t last;
  std::memcpy(&last, data.data() + 0x3FF8, 4);
  EXPECT_EQ(last, 0xFFFFu) << "ISW stores vi zero-extended from 16 bits";
  EXPECT_EQ(asFloat(*reinterpret_cast<uint32_t*>(data.data())), 5.0f) << "SQI at quadword 0";
  EXPECT_EQ(vu.regs.vi[5], 1);
}

// The reserved word is in the first pair, so the run reports Fault without reaching the E bit, and
// stopRequested is still set when it returns.
TEST_F(VuRunnerTest, AReservedWordStopsTheRunWithAFault) {
  VuProgram p;
  p.pair(kLowerNop, 0x00000032u /* function 50 */).end();
  EXPECT_EQ(run(p), VuRunEnd::Fault);
  EXPECT_TRUE(vu.stopRequested);
}

// The pair at 0xFF8 fills the last 8 bytes of the 0x1000-byte memory, so the next address, 0x1000,
// becomes 0. The E-bit pair and its slot wait there, which leaves tpc at 16.
TEST_F(VuRunnerTest, Vu0TpcWrapsAtTheEndOfItsMicroMemory) {
  VuState vu0(0);
  std::vector<uint8_t> micro0(0x1000), data0(0x1000);
  VuProgram last;
  last.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 1}));
  last.copyTo(micro0.data(), 0xFF8);
  VuProgram start;
  start.end();
  start.copyTo(micro0.data());
  EXPECT_EQ(vuStartProgram(vu0, {micro0.data(), 0x1000, data0.data(), 0x1000, nullptr, nullptr}, 0xFF8, 0, 0, 4096),
            VuRunEnd::Ended);
  EXPECT_EQ(vu0.regs.vi[1], 1);
  EXPECT_EQ(vu0.regs.tpc, 16u);
}

}  // namespace

namespace {

// The value the lookup below reports for the one switch it knows; null means unset. Set it before
// each parse.
const char* gSwitchValue = nullptr;
const char* lookupMatrixRepair(const char* name) {
  return std::string(name) == "VEXRA_VU1_ARREGLO_MATRIZ" ? gSwitchValue : nullptr;
}

// VEXRA_VU1_ARREGLO_MATRIZ: before a VU1 run, a matrix at the start of data
// memory whose row 2 is a copy of row 1 (rows 0 and 1 of unit length with w
// 0, row 3 with w 1) gets row 2 = row 0 x row 1; anything else is left.
TEST(VuMatrixRepair, RowTwoIsRebuiltOnlyFromABrokenRotation) {
  // Each case after the first breaks a single condition of the repair. 1.0000001f is the next
  // float above 1, so the test on row 3's w is exact.
  struct Case {
    const char* what;
    float rows[4][4];
    bool on;
    bool repaired;
    int flipByte;  // a byte of row 2 made to differ from row 1, or -1
  } cases[] = {
      {"a broken rotation", {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}, true, true, -1},
      {"the switch off", {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}, false, false, -1},
      {"row 3 w just above 1", {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {5, 6, 7, 1.0000001f}}, true, false, -1},
      {"rows 1 and 2 differ in a byte", {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}, true, false, 13},
      {"row 0 too long", {{1.011f, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}, true, false, -1},
      {"row 1 with w", {{1, 0, 0, 0}, {0, 0, 1, 0.5f}, {0, 0, 1, 0.5f}, {5, 6, 7, 1}}, true, false, -1},
  };
  for (const Case& c : cases) {
    VuSwitches switches;
    switches.matrixRepair = c.on;
    setVuSwitchesForTest(&switches);
    std::vector<uint8_t> micro(0x4000), data(0x4000);
    VuProgram p;
    // The program does nothing but end, so a change in data memory can only come from the step
    // before the run.
    p.end();
    p.copyTo(micro.data());
    std::memcpy(data.data(), c.rows, 64);
    // Row 2 starts at byte 32, and its byte 13 lies in w. The flip makes w a tiny nonzero number,
    // so the rows differ only in their bytes.
    if (c.flipByte >= 0) data[32 + c.flipByte] ^= 1;
    const std::vector<uint8_t> before(data.begin(), data.begin() + 64);
    // The count is not reset between cases, so only its growth over this run is compared.
    const uint32_t fixes = vu1MatrixFixCount();
    VuState vu{1};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vuStartProgram(vu, {micro.data(), 0x4000, data.data(), 0x4000, nullptr, nullptr}, 0, 0, 0, 1000),
              VuRunEnd::Ended);
    const std::string err = ::testing::internal::GetCapturedStderr();
    setVuSwitchesForTest(nullptr);
    EXPECT_EQ(vu1MatrixFixCount() - fixes, c.repaired ? 1u : 0u) << c.what;
    if (c.repaired) {
      // (1, 0, 0) x (0, 0, 1) = (0, -1, 0), w 0.
      const float want[4] = {0, -1, 0, 0};
      // A byte compare, so a negative zero in any lane would fail too.
      EXPECT_EQ(std::memcmp(data.data() + 32, want, 16), 0) << c.what;
      EXPECT_EQ(std::memcmp(data.data(), before.data(), 32), 0) << c.what;
      // The message is required only while fewer than three repairs came before this one.
      if (fixes < 3) {
        EXPECT_NE(err.find("[vu1:matriz] fila 2 rehecha (inicio=0x0000)"), std::string::npos) << err;
      }
    } else {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), data.begin())) << c.what;
      EXPECT_EQ(err.find("[vu1:matriz]"), std::string::npos) << c.what;
    }
  }
}

// Besides "0", the word "off" also turns the repair off; unset and other numbers leave it on. The
// lookup answers null for every other name, so traceMax shows its default.
TEST(VuSwitches, TheMatrixRepairIsOnUnlessSetToZero) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, true}, {"1", true}, {"off", false}, {"0", false}, {"2", true}};
  for (const Case& c : cases) {
    gSwitchValue = c.value;
    EXPECT_EQ(parseVuSwitches(lookupMatrixRepair).matrixRepair, c.on) << (c.value ? c.value : "(unset)");
  }
  gSwitchValue = nullptr;
  EXPECT_EQ(parseVuSwitches(lookupMatrixRepair).traceMax, 64u);
}

}  // namespace
