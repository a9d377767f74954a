// EE timer 0 in a translated program: on the bus clock (half the EE clock)
// with T0_COMP 1000, its compare interrupt reaches the INTC handler for the
// timer 0 cause while the main thread busy-loops. Without ZRET the count
// runs on past T0_COMP and EQUF stays set until written with 1; with ZRET the
// count restarts from 0 at T0_COMP, and clearing EQUF re-arms the interrupt.
#include "e2e_support.h"

namespace {

constexpr int32_t kTimer0Cause = 9;
constexpr int32_t kCompare = 1000;
constexpr int32_t kSpinLimit = 20'000'000;
constexpr int32_t kRearms = 3;

constexpr int32_t kModeZret = 0x040;
constexpr int32_t kModeCue = 0x080;
constexpr int32_t kModeCmpe = 0x100;
constexpr int32_t kModeEquf = 0x400;

// A translated loop turn passes at least one back-edge checkpoint (32 EE
// cycles), and the kernel looks at the timers at least every 1024 cycles, so
// the handler runs within a few hundred ticks of the compare; the bound leaves
// a wide margin over that.
constexpr int32_t kLateTicks = 16'384;
// The compare is 2000 EE cycles after the start, about 62 loop turns of 32
// cycles; a quarter of that leaves room for the cycles of the code around
// the loop.
constexpr int32_t kFewestTurns = 2000 / 32 / 4;

TEST(KernelE2eTimer0, CompareInterruptReachesTheIntcHandler) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  EXPECT_GE(r[0], 1) << "AddIntcHandler answers the handler id";
  EXPECT_EQ(r[22], 250'000) << "the warm-up loop ran to its end";
  EXPECT_EQ(r[6], 0) << "no interrupt before the loop: the compare is 2000 EE cycles away";
  EXPECT_GE(r[7], kFewestTurns) << "the handler ran during the loop, not at its first checkpoint";
  EXPECT_LT(r[7], kSpinLimit) << "the handler ran before the loop's bound";
  EXPECT_EQ(r[8], 1) << "one interrupt: EQUF stays set, so the compare does not fire again";
  EXPECT_EQ(r[2], kTimer0Cause) << "a0 is the timer 0 cause";
  EXPECT_EQ(r[3], 0xD1D2) << "a1 is the handler's argument";
  EXPECT_EQ(r[11], 0) << "no call with another cause";
}

TEST(KernelE2eTimer0, WithoutZretTheCountRunsOnPastTheCompare) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  EXPECT_EQ(r[4], kModeEquf | kModeCmpe | kModeCue) << "EQUF set in the handler, CLKS 0, no overflow flag";
  EXPECT_GE(r[5], kCompare) << "the count reached T0_COMP and was not reset";
  EXPECT_LT(r[5], kCompare + kLateTicks);
  EXPECT_EQ(r[9], kModeEquf | kModeCmpe | kModeCue) << "EQUF stays set until cleared";
  EXPECT_EQ(r[10], kModeCmpe | kModeCue) << "EQUF written with 1 clears; bits 0-9 written";
}

TEST(KernelE2eTimer0, WithZretTheCountRestartsAndClearingEqufRearms) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  EXPECT_EQ(r[12], kRearms) << "three compare interrupts, one per clearing of EQUF";
  EXPECT_LT(r[13], kSpinLimit) << "all three before the loop's bound";
  for (int32_t call = 0; call < kRearms; ++call) {
    EXPECT_EQ(r[14 + call], kModeEquf | kModeCmpe | kModeCue | kModeZret) << "call " << call + 1;
    EXPECT_GE(r[17 + call], 0) << "call " << call + 1;
    EXPECT_LT(r[17 + call], kCompare) << "ZRET: the count restarted from 0 at T0_COMP, call " << call + 1;
  }
  EXPECT_EQ(r[20], 0) << "stopped by the third call, flags cleared";
  EXPECT_EQ(r[21], 0) << "iDisableIntc's answer";
  EXPECT_EQ(r[11], 0) << "no call with another cause";
}

}  // namespace
