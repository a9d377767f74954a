// The unit's pending effects: ready cycles, superseded writes, lane
// ownership, the Q flags, FCSET against CLIP, a full table, stores at the
// end of data memory, and reset.

#include <velkRuntime/vu/vu_state.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kOne = 0x3F800000;

// Steps one cycle at a time, so each effect can land in its own cycle.
void advance(VuState& vu, unsigned cycles) {
  for (unsigned n = 0; n < cycles; ++n) vu.advanceOneCycle();
}

VuVector splat(uint32_t bits) { return {{bits, bits, bits, bits}}; }

// vi3 and the cycle count are dirtied first to show that reset clears them. Q, R and vf0.w all
// start with the bits of 1.0.
TEST(VuState, ResetGivesTheUnitsPowerOnRegisters) {
  VuState vu(1);
  vu.regs.vi[3] = 7;
  vu.cycle = 99;
  vu.reset();
  EXPECT_EQ(vu.cycle, 0u);
  EXPECT_EQ(vu.regs.vf[0].u[3], kOne);
  EXPECT_EQ(vu.regs.vf[0].u[0], 0u);
  EXPECT_EQ(vu.regs.q, kOne);
  EXPECT_EQ(vu.regs.r, kOne);
  EXPECT_EQ(vu.regs.vi[3], 0);
  EXPECT_FALSE(vu.pipelineBusy());
}

// The arguments are register, value and cycles until ready. The first write falls due at cycle 4,
// after the newer one landed at cycle 1, and must not bring 40 back.
TEST(VuState, ALaterViWriteSupersedesAnEarlierOneThatFallsDueLater) {
  VuState vu(1);
  vu.pushViWrite(2, 40, 4);
  vu.pushViWrite(2, 10, 1);
  advance(vu, 1);
  EXPECT_EQ(vu.regs.vi[2], 10);
  advance(vu, 4);
  EXPECT_EQ(vu.regs.vi[2], 10) << "the stale write is dropped";
  EXPECT_FALSE(vu.pipelineBusy());
}

// Ownership goes by lane, not by whole register: x of the first write still lands at cycle 1,
// while its y is dropped.
TEST(VuState, TheLaterVfWriteOwnsItsLanesWhateverTheReadyCycles) {
  VuState vu(1);
  vu.pushVfWrite(3, 0xC, splat(0x11), 1);  // x, y: the earlier write, due first
  vu.pushVfWrite(3, 0x6, splat(0x22), 4);  // y, z: owns y now
  advance(vu, 1);
  EXPECT_EQ(vu.regs.vf[3].u[0], 0x11u);
  EXPECT_EQ(vu.regs.vf[3].u[1], 0u) << "y belongs to the later write";
  advance(vu, 3);
  EXPECT_EQ(vu.regs.vf[3].u[1], 0x22u);
  EXPECT_EQ(vu.regs.vf[3].u[2], 0x22u);
  EXPECT_EQ(vu.regs.vf[3].u[3], 0u);
}

// Positive infinity becomes the largest finite float. The sticky bit sits six places above its
// flag: 0x20 gives 0x800.
TEST(VuState, TheQResultReplacesTheDividerFlags) {
  VuState vu(1);
  vu.regs.statusFlag = 0x010;  // I from an earlier division
  vu.pushQ(0x7F800000, 7, 0x20);
  advance(vu, 6);
  EXPECT_EQ(vu.regs.q, kOne);
  advance(vu, 1);
  EXPECT_EQ(vu.regs.q, 0x7F7FFFFFu) << "Q is clamped";
  EXPECT_EQ(vu.regs.statusFlag, 0x820u) << "D and sticky D; I cleared";
}

// Both are issued in cycle 0. The flag ends as exactly the FCSET value, with no 0x3F shifted in.
TEST(VuState, FcsetInTheCycleOfAClipWins) {
  VuState vu(1);
  vu.pushClipJudgement(0x3F);
  vu.setClipFlag(0x123456);
  advance(vu, 4);
  EXPECT_EQ(vu.regs.clipFlag, 0x123456u);
}

// Each judgement shifts the 24-bit flag left by 6, so the fifth pushes out the first. The last one
// is pushed at cycle 4 and lands at 8, within the nine cycles run.
TEST(VuState, FourClipsLaterTheFlagHoldsTheLastFourJudgements) {
  VuState vu(1);
  for (uint32_t n = 1; n <= 5; ++n) {
    vu.pushClipJudgement(n);
    advance(vu, 1);
  }
  advance(vu, 4);
  EXPECT_EQ(vu.regs.clipFlag, (2u << 18) | (3u << 12) | (4u << 6) | 5u);
}

// A full queue returns false and leaves its entries alone. Had the ninth been accepted, the MAC
// flag would read 8.
TEST(VuState, TheNinthFlagWriteIsRefusedAndNoEarlierOneIsLost) {
  VuState vu(1);
  for (uint32_t n = 0; n < 8; ++n) EXPECT_TRUE(vu.queueFlagWrite(4, n, 0, 0));
  EXPECT_FALSE(vu.queueFlagWrite(4, 8, 0, 0));
  advance(vu, 4);
  EXPECT_EQ(vu.regs.macFlag, 7u) << "all eight landed in order";
}

// Sixteen different registers, so no write supersedes another and each keeps its entry; the
// seventeenth finds no room.
TEST(VuState, AFullVfTableStopsTheRun) {
  VuState vu(1);
  for (uint8_t n = 0; n < 16; ++n) vu.pushVfWrite(static_cast<uint8_t>(1 + n), 0xF, splat(n), 8);
  EXPECT_FALSE(vu.stopRequested);
  vu.pushVfWrite(20, 0xF, splat(1), 8);
  EXPECT_TRUE(vu.stopRequested);
}

// The second store would cover 0x3FF8 to 0x4007, so it is dropped whole, including the half that
// would fit.
TEST(VuState, StoresCommitInsideDataMemoryOnly) {
  VuState vu(1);
  std::vector<uint8_t> data(0x4000, 0);
  vu.data = data.data();
  vu.dataSize = 0x4000;
  vu.pushStore(0x3FF0, splat(0xAABBCCDD), 0x1);
  vu.pushStore(0x3FF8, splat(0x11111111), 0xF);
  advance(vu, 1);
  uint32_t w;
  std::memcpy(&w, data.data() + 0x3FFC, 4);
  EXPECT_EQ(w, 0xAABBCCDDu) << "the last quadword, lane w";
  std::memcpy(&w, data.data() + 0x3FF8, 4);
  EXPECT_EQ(w, 0u) << "a store past the end does nothing";
}

// advanceCyclesTo takes an absolute cycle number, not a count. P is pushed at cycle 0, so it is
// due at 100 and still absent at 99.
TEST(VuState, EffectsFarAheadLandOnTime) {
  VuState vu(1);
  vu.pushP(0x40000000, 100);
  vu.advanceCyclesTo(99);
  EXPECT_EQ(vu.regs.p, 0u);
  vu.advanceCyclesTo(100);
  EXPECT_EQ(vu.regs.p, 0x40000000u);
}

}  // namespace
