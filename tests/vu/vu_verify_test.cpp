// VEXRA_VU1_VERIFICAR: an injected difference between the block engine and
// the reference path is reported with what differs, equal runs are counted,
// and the reference run's state is the one kept. The fault reporter prints
// the reserved word's line (and VU1's last pairs) and stops the run.

#include "vu1_rig.h"
#include "vu_program.h"

#include <velkRuntime/vu/vu_block_runner.h>
#include <velkRuntime/vu/vu_runner.h>
#include <velkRuntime/vu/vu_switches.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vutest;

namespace {

// The verification counts are process-wide: each rig starts them afresh.
struct Rig : Vu1Rig {
  Rig() { resetVuVerificationForTest(); }
  VuRunEnd run() { return Vu1Rig::run(10000); }
};

// A verified start whose block-engine run ends with vf1.x and the status flag
// XORed with the given bits (the reference rerun is left alone), so that
// verification has a difference to find: the run core handed to the
// verification is the real one behind a double.
uint32_t g_vfFlip = 0, g_statusFlip = 0;

VuRunEnd divergingRunCore(VuState& vu, const VuRunMemories& run, uint32_t budget) {
  const VuRunEnd end = vuContinueProgram(vu, run, vu.regs.top, vu.regs.itop, budget);
  if (!vu.referenceOnly) {
    vu.regs.vf[1].u[0] ^= g_vfFlip;
    vu.regs.statusFlag ^= g_statusFlip;
  }
  return end;
}

VuRunEnd runDiverging(Rig& rig, uint32_t vfFlip, uint32_t statusFlip) {
  g_vfFlip = vfFlip;
  g_statusFlip = statusFlip;
  // What a start does before it hands the run to the verification.
  VuState& vu = rig.vu;
  vu.clearPipeline();
  vu.regs.tpc = 0;
  vu.regs.endPending = vu.regs.stopAfterDelaySlot = vu.regs.stoppedByD = vu.regs.stoppedByT = 0;
  vu.regs.branchPending = 0;
  vu.regs.branchTarget = vu.regs.branchDelay = 0;
  vu.regs.vf[0] = VuVector{};
  vu.regs.vf[0].u[3] = 0x3F800000u;
  EXPECT_TRUE(vuVerificationDue(vu));
  return verifyVuRun(vu, {rig.micro.data(), 0x4000, rig.data.data(), 0x4000, nullptr, nullptr}, 10000,
                     divergingRunCore);
}

VuProgram countingProgram() {
  VuProgram p;
  p.pair(lo("IADDIU", {.is = 0, .it = 1, .imm = 3}), up("ADDx", {.dest = 15, .fd = 1, .fs = 1, .ft = 2}))
      .pair(lo("SQ", {.dest = 15, .fs = 1, .it = 0, .imm = 4}), upperNop())
      .end();
  return p;
}

TEST(VuVerification, AnInjectedDifferenceIsReportedAndTheReferenceRunIsKept) {
  Rig rig;
  rig.switches.verifyVu1 = 2;
  rig.switches.jit = false;
  countingProgram().copyTo(rig.micro.data());
  rig.vu.regs.vf[2].u[0] = asBits(1.5f);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runDiverging(rig, 0x10, 0), VuRunEnd::Ended);
  const std::string first = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("[vu1:verificar] DISTINTO: programa en 0x0000"), std::string::npos) << first;
  EXPECT_NE(first.find(" vf1"), std::string::npos) << first;
  EXPECT_FLOAT_EQ(asFloat(rig.vu.regs.vf[1].u[0]), 1.5f) << "the reference run's result stays";
  rig.vu.regs.vf[1].u[0] = 0;
  ::testing::internal::CaptureStderr();
  rig.run();
  const std::string second = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(second.find("DISTINTO"), std::string::npos) << second;
  EXPECT_NE(second.find("[vu1:verificar] 1 iguales, 1 distintos"), std::string::npos) << second;
}

// The program reads no MAC or status flag, so the flag-tracking variant may
// run it: a difference in the Z flag is not one, a difference in D is.
TEST(VuVerification, WithTheFlagTrackingVariantOnlyIAndDOfTheStatusFlagCount) {
  struct Case {
    uint32_t statusBits;
    bool deadFlags;
    bool reported;
  };
  for (const Case k : {Case{0x001, true, false}, Case{0x020, true, true}, Case{0x800, true, true},
                       Case{0x001, false, true}}) {
    Rig rig;
    rig.switches.verifyVu1 = 1;
    rig.switches.deadFlags = k.deadFlags;
    countingProgram().copyTo(rig.micro.data());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runDiverging(rig, 0, k.statusBits), VuRunEnd::Ended);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("DISTINTO") != std::string::npos, k.reported)
        << "status bits " << k.statusBits << (k.deadFlags ? "" : " without the variant") << ": " << err;
    if (k.reported) {
      EXPECT_NE(err.find(" banderas"), std::string::npos) << err;
    }
  }
}

TEST(VuFaultReport, AReservedUpperWordPrintsItsLineAndStopsTheRun) {
  Rig rig;
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 1})).pair(kLowerNop, 0x2BFu).end();  // second table, index 43
  p.copyTo(rig.micro.data());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(rig.run(), VuRunEnd::Fault);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[VU1 reserved upper] cycle="), std::string::npos) << err;
  EXPECT_NE(err.find(" pc=0x8 instruction=0x2bf\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[vu1:traza] ultimos pares antes de la instruccion reservada:"), std::string::npos) << err;
  EXPECT_NE(err.find("(VI con VEXRA_VU1_HISTORIAL_VI=1)"), std::string::npos) << err;
}

}  // namespace
