// The block engine against the reference path: a generated corpus and the
// kit's transform program give the same registers, flags, data memory,
// cycles and PATH1 packets on both; then the decoder's schedule, the
// pipeline-state table and the block cache on their own.

#include "vu_differential.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/vu/vu_block_runner.h>
#include <velkRuntime/vu/vu_pair_tables.h>

#include <gtest/gtest.h>

#include <bit>

using namespace vutest;

namespace {

VuSwitches interpreterOnly() {
  VuSwitches sw;
  sw.jit = false;
  return sw;
}

// Over a corpus the reference runs stay off the block engine, and the block
// runs really ran blocks (interpreted): most pairs, so that a silent
// fall-back to the reference path fails the comparison's purpose.
void expectBlocksRan(const vudiff::Ran& reference, const vudiff::Ran& blocks, const char* what) {
  EXPECT_EQ(reference.blockPairs, 0u) << what;
  EXPECT_EQ(reference.blocks, 0u) << what;
  EXPECT_GT(blocks.blocks, 0u) << what;
  EXPECT_GT(blocks.blockPairs, 4 * blocks.referencePairs) << what << ": " << blocks.blockPairs << " pairs in blocks, "
                                                          << blocks.referencePairs << " on the reference path";
  EXPECT_EQ(blocks.compiledRuns, 0u) << what << ": the interpreter only";
}

TEST(VuBlockEngine, GeneratedProgramsMatchTheReferencePath) {
  const VuSwitches reference, blocks = interpreterOnly();
  vudiff::Ran ranReference, ranBlocks;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const vudiff::Start s = vudiff::generate(seed, 1, 8 + seed % 40);
    const vudiff::Outcome want = vudiff::run(s, true, reference);
    const vudiff::Outcome got = vudiff::run(s, false, blocks);
    vudiff::expectSame(want, got, "VU1 seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
    ranReference.add(want), ranBlocks.add(got);
  }
  expectBlocksRan(ranReference, ranBlocks, "VU1");
}

TEST(VuBlockEngine, GeneratedVu0ProgramsMatchTheReferencePath) {
  const VuSwitches reference, blocks = interpreterOnly();
  vudiff::Ran ranReference, ranBlocks;
  for (uint32_t seed = 1000; seed < 1100; ++seed) {
    const vudiff::Start s = vudiff::generate(seed, 0, 8 + seed % 30);
    const vudiff::Outcome want = vudiff::run(s, true, reference), got = vudiff::run(s, false, blocks);
    vudiff::expectSame(want, got, "VU0 seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
    ranReference.add(want), ranBlocks.add(got);
  }
  expectBlocksRan(ranReference, ranBlocks, "VU0");
}

TEST(VuBlockEngine, SmallBlocksMatchTheReferencePath) {
  VuSwitches small = interpreterOnly();
  small.blockMax = 2;
  const VuSwitches reference;
  vudiff::Ran ranReference, ranBlocks;
  for (uint32_t seed = 2000; seed < 2100; ++seed) {
    const vudiff::Start s = vudiff::generate(seed, 1, 20);
    const vudiff::Outcome want = vudiff::run(s, true, reference), got = vudiff::run(s, false, small);
    vudiff::expectSame(want, got, "blocks of 2, seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
    ranReference.add(want), ranBlocks.add(got);
  }
  expectBlocksRan(ranReference, ranBlocks, "blocks of 2");
  EXPECT_LE(ranBlocks.blockPairs, 2 * ranBlocks.blocks) << "no block longer than two pairs";
}


// Experiment 3 keeps both units on the reference path, 55 only VU0; the
// results stay the reference path's.
TEST(VuBlockEngine, Experiments3And55KeepUnitsOffTheBlockEngine) {
  struct Case {
    int32_t experiment;
    uint8_t unit;
    bool blocks;
  } cases[] = {{0, 1, true}, {0, 0, true}, {3, 1, false}, {3, 0, false}, {55, 1, true}, {55, 0, false}};
  const VuSwitches reference, blocks = interpreterOnly();
  for (const Case& c : cases) {
    const int32_t saved = abExperimentMode.exchange(c.experiment);
    vudiff::Ran ran;
    for (uint32_t seed = 3000; seed < 3020; ++seed) {
      const vudiff::Start s = vudiff::generate(seed, c.unit, 24);
      const vudiff::Outcome got = vudiff::run(s, false, blocks);
      vudiff::expectSame(vudiff::run(s, true, reference), got, "experiment " + std::to_string(c.experiment));
      ran.add(got);
    }
    abExperimentMode.store(saved);
    EXPECT_EQ(ran.blocks > 0, c.blocks) << "experiment " << c.experiment << ", VU" << int(c.unit);
  }
}

// The hand-off refuses a transfer owed more than one cycle of copying.
TEST(VuBlockEngine, TheHandOffRefusesAKickWithMoreThanOneCycleOfCredit) {
  std::vector<uint8_t> data(0x4000);
  for (uint32_t credit : {0u, 1u, 2u}) {
    VuState vu{1};
    vu.data = data.data();
    vu.dataSize = 0x4000;
    vu.kickActive = 1;
    vu.kickCredit = credit;
    VuBlockRunner& runner = vuBlockRunnerOf(vu);
    EXPECT_EQ(enterVuBlockEngine(runner, vu), credit <= 1) << credit;
  }
}

// Across the hand-off to the block engine and back, a VI write that a later
// one replaced keeps its place until it retires: the drain lasts until then
// and the register ends with the later value.
TEST(VuBlockEngine, ASupersededViWriteComesBackFromTheBlockEngine) {
  VuState vu{1};
  vu.pushViWrite(3, 11, 4);  // replaced by the next one, retires last
  vu.pushViWrite(3, 22, 2);
  VuBlockRunner& runner = vuBlockRunnerOf(vu);
  ASSERT_TRUE(enterVuBlockEngine(runner, vu));
  leaveVuBlockEngine(runner, vu);
  const uint64_t start = vu.cycle;
  EXPECT_EQ(std::popcount(vu.wheel.viInUse), 2);
  vu.drainPipeline();
  EXPECT_EQ(vu.cycle, start + 4);
  EXPECT_EQ(vu.regs.vi[3], 22);
}

// With no transfer in flight the block engine parks its XGKICK sync cycle
// (all ones), except under experiment 173, which keeps the cycle reached.
TEST(VuBlockEngine, Experiment173KeepsTheKickSyncCycleWithNoTransfer) {
  for (int32_t experiment : {0, 173}) {
    const int32_t saved = abExperimentMode.exchange(experiment);
    VuState vu{1};
    vu.cycle = 100;
    VuBlockRunner& runner = vuBlockRunnerOf(vu);
    ASSERT_TRUE(enterVuBlockEngine(runner, vu));
    EXPECT_EQ(runner.runState.kickSyncCycle, experiment == 173 ? 100u : ~0ull) << experiment;
    runner.runState.kickSyncCycle = 100;
    syncXgkickToCycle(runner.runState, vu, 140);
    EXPECT_EQ(runner.runState.kickSyncCycle, experiment == 173 ? 140u : ~0ull) << experiment;
    abExperimentMode.store(saved);
  }
}

TEST(VuBlockEngine, TheTransformProgramMatchesTheReferencePath) {
  const VuSwitches reference, blocks = interpreterOnly();
  for (uint32_t vertices : {1u, 3u, 64u}) {
    vudiff::Start s = vudiff::transformStart(vertices);
    const vudiff::Outcome want = vudiff::run(s, true, reference);
    ASSERT_EQ(want.packets.size(), 1u);
    vudiff::expectSame(want, vudiff::run(s, false, blocks), "transform of " + std::to_string(vertices));
    // Cut into short runs, the program resumes where each budget stopped it.
    s.budgets[0] = 17, s.budgets[1] = 40, s.budgets[2] = 9, s.budgets[3] = 100000;
    vudiff::expectSame(vudiff::run(s, true, reference), vudiff::run(s, false, blocks),
                       "transform in pieces, " + std::to_string(vertices));
  }
}

// --- the decoder and the cache on their own -----------------------------------------

struct Decoded {
  VuPairTables tables;
  VuPipelineStateTable states;
  std::vector<uint8_t> micro = std::vector<uint8_t>(0x4000);
  VuDecodeInput input() const {
    return {tables.timings.data(), tables.entries.data(), tables.pairCount(), 0x4000, 128};
  }
  VuBlock decode(const VuProgram& p, uint32_t at = 0, uint32_t state = 0, uint32_t limit = 128) {
    p.copyTo(micro.data());
    tables.refresh(1, micro.data(), 0x4000);
    VuBlock b;
    VuDecodeInput in = input();
    in.blockLimit = limit;
    result = decodeVuBlock(at, state, in, states, b);
    return b;
  }
  int result = -1;
};

TEST(VuBlockDecoder, TwoWritesOfOneLaneKeepOnlyTheLaterOne) {
  Decoded d;
  VuProgram p;
  p.upper(up("ADD", {.dest = 8, .fd = 5, .fs = 1, .ft = 2}))
      .upper(up("MUL", {.dest = 8, .fd = 5, .fs = 1, .ft = 2}))
      .lower(kLowerNop)
      .lower(kLowerNop)
      .lower(kLowerNop)
      .upper(up("ADD", {.dest = 8, .fd = 6, .fs = 5, .ft = 5}))
      .end();
  const VuBlock b = d.decode(p);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(b.records[0].resultMode, kResultShadow);  // the later write lands before the first could
  EXPECT_EQ(b.records[1].resultMode, kResultNow);
  for (const VuRetireEvent& e : b.events) EXPECT_FALSE(e.kind == kRetireVf && e.a == 5) << "no event for vf5";
  EXPECT_EQ(b.records[5].issueCycle, 5);  // the reader waits for the second result
}

TEST(VuBlockDecoder, AnEBitPairNeedsItsDelaySlotInTheBlock) {
  Decoded d;
  VuProgram p;
  p.lower(kLowerNop).end();
  const VuBlock two = d.decode(p, 0, 0, 2);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(two.records.size(), 1u);
  EXPECT_FALSE(two.endsProgram);
  const VuBlock tail = d.decode(p, 8, 0, 2);
  EXPECT_EQ(tail.records.size(), 2u);
  EXPECT_TRUE(tail.endsProgram);
}

TEST(VuBlockDecoder, ABranchWithAKickInItsDelaySlotEndsTheBlock) {
  Decoded d;
  VuProgram p;
  p.lower(lo("B", {.imm = 2})).lower(lo("XGKICK", {.is = 1})).end();
  const VuBlock b = d.decode(p);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(b.records.size(), 1u);
  EXPECT_EQ(d.states.at(b.exitState).inDelaySlot, 1);
  const VuBlock slot = d.decode(p, 8, b.exitState);
  EXPECT_EQ(slot.records.size(), 1u);
  EXPECT_TRUE(slot.startsWithKick);
}

TEST(VuBlockDecoder, AResultDueAfterTheBlockIsInTheExitState) {
  Decoded d;
  VuProgram p;
  p.upper(up("MUL", {.dest = 15, .fd = 3, .fs = 1, .ft = 2})).lower(lo("B", {.imm = 0})).lower(kLowerNop);
  const VuBlock b = d.decode(p);
  ASSERT_EQ(d.result, 0);
  ASSERT_EQ(b.cycles, 3);
  const VuPipelineState& exit = d.states.at(b.exitState);
  EXPECT_EQ(exit.pendingLanes[0][0], 0xFull << 12);  // vf3, all lanes, one cycle into the next block
  EXPECT_EQ(exit.pendingFlagWrites, 1);
  const VuBlock next = d.decode(p, 0, b.exitState);
  EXPECT_NE(next.entryState, 0u);
}

TEST(VuBlockDecoder, StatesThatDifferAreToldApartAndZeroIsIdle) {
  VuPipelineStateTable t;
  VuPipelineState a{}, b{};
  a.qReady = 3;
  b.qReady = 4;
  EXPECT_EQ(t.intern(VuPipelineState{}), 0u);
  const uint32_t na = t.intern(a), nb = t.intern(b);
  EXPECT_NE(na, nb);
  EXPECT_EQ(t.intern(a), na);
  EXPECT_EQ(a.drainCycles(), 3u);
  t.clear();
  EXPECT_EQ(t.size(), 1u);
}

TEST(VuPairTables, OnlyChangedPairsAreLookedAtAgain) {
  VuPairTables t;
  std::vector<uint8_t> micro(0x4000);
  VuProgram p;
  for (int n = 0; n < 16; ++n) p.lower(lo("IADDIU", {.is = 1, .it = 1, .imm = n}));
  p.copyTo(micro.data());
  EXPECT_TRUE(t.refresh(1, micro.data(), 0x4000));
  const uint64_t analysed = t.analysed, generation = t.generation;
  EXPECT_FALSE(t.refresh(1, micro.data(), 0x4000)) << "the same bytes change nothing";
  EXPECT_EQ(t.generation, generation);
  const uint32_t fmand = lo("FMAND", {.is = 1, .it = 2});
  std::memcpy(&micro[8 * 5], &fmand, 4);
  EXPECT_TRUE(t.refresh(1, micro.data(), 0x4000));
  EXPECT_EQ(t.analysed, analysed + 1);
  EXPECT_EQ(t.flagReadCount, 1);
  p.copyTo(micro.data());
  t.refresh(1, micro.data(), 0x4000);
  EXPECT_EQ(t.flagReadCount, 0);
  EXPECT_EQ(t.analysed, analysed + 1) << "code that comes back is taken from the cache";
}

// The analysis cache of VU1: code that comes back is taken from it, unless
// experiment 9 keeps the cache out; experiment 25 keeps 4 ways of a set
// instead of 8; a full rebuild analyses every pair afresh; experiments 65
// and 69 find the same changes pair by pair.
TEST(VuPairTables, TheAnalysisCacheAndItsExperimentForms) {
  struct Case {
    int32_t experiment;
    uint32_t versions;     // versions of pair 5 written in turn before the first comes back
    uint64_t fromCache;    // analyses the return of the first version takes from the cache
  } cases[] = {{0, 5, 1}, {9, 2, 0}, {25, 4, 1}, {25, 5, 0}, {0, 8, 1}, {0, 9, 0}, {65, 5, 1}, {69, 5, 1}};
  for (const Case& c : cases) {
    const int32_t saved = abExperimentMode.exchange(c.experiment);
    const std::string what = "experiment " + std::to_string(c.experiment) + ", " + std::to_string(c.versions) + " versions";
    VuPairTables t;
    std::vector<uint8_t> micro(0x4000);
    VuProgram p;
    for (int n = 0; n < 16; ++n) p.lower(lo("IADDIU", {.is = 1, .it = 1, .imm = n}));
    p.copyTo(micro.data());
    ASSERT_TRUE(t.refresh(1, micro.data(), 0x4000)) << what;
    EXPECT_EQ(t.fromCache, 0u) << what << ": a full rebuild analyses every pair";
    EXPECT_EQ(t.analysed, 2048u) << what;
    const uint64_t before = t.analysed;
    for (uint32_t v = 1; v < c.versions; ++v) {
      const uint32_t word = lo("IADDIU", {.is = 2, .it = 2, .imm = static_cast<int>(100 + v)});
      std::memcpy(&micro[8 * 5], &word, 4);
      ASSERT_TRUE(t.refresh(1, micro.data(), 0x4000)) << what;
    }
    EXPECT_EQ(t.analysed, before + c.versions - 1) << what << ": only the changed pair is looked at";
    p.copyTo(micro.data());
    EXPECT_TRUE(t.refresh(1, micro.data(), 0x4000)) << what;
    EXPECT_EQ(t.fromCache, c.fromCache) << what;
    EXPECT_EQ(t.analysed, before + c.versions - c.fromCache) << what;
    // A refresh of another size is full: nothing from the cache.
    t.refresh(1, micro.data(), 0x2000);
    EXPECT_EQ(t.fromCache, c.fromCache) << what;
    abExperimentMode.store(saved);
  }
}

TEST(VuBlockCache, IdenticalCodeKeepsItsBlocksAndRewrittenCodeNeverRunsStale) {
  const VuSwitches blocks = interpreterOnly();
  setVuSwitchesForTest(&blocks);
  std::vector<uint8_t> micro(0x4000), data(0x4000);
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 5})).lower(lo("IADDIU", {.is = 1, .it = 2, .imm = 1})).end();
  p.copyTo(micro.data());
  const VuRunMemories run{micro.data(), 0x4000, data.data(), 0x4000, nullptr, nullptr};
  VuState vu(1);
  vuStartProgram(vu, run, 0, 0, 0, 1000);
  EXPECT_EQ(vu.regs.vi[2], 6);
  const uint64_t decoded = vu.blocks->counters.newKeys;
  p.copyTo(micro.data());  // the same MPG again
  vuStartProgram(vu, run, 0, 0, 0, 1000);
  EXPECT_EQ(vu.blocks->counters.newKeys, decoded);
  const uint32_t changed = lo("IADDIU", {.is = 0, .it = 1, .imm = 9});
  std::memcpy(&micro[0], &changed, 4);
  vuStartProgram(vu, run, 0, 0, 0, 1000);
  EXPECT_EQ(vu.regs.vi[2], 10);
  EXPECT_EQ(vu.blocks->counters.newVariants, 1u);
  setVuSwitchesForTest(nullptr);
}

TEST(VuBlockCache, PastTheLimitTheCacheIsFlushedAndTheProgramStillRuns) {
  const VuSwitches blocks = interpreterOnly();
  setVuSwitchesForTest(&blocks);
  std::vector<uint8_t> micro(0x4000), data(0x4000);
  VuProgram p;
  for (int n = 0; n < 6; ++n) p.lower(lo("IADDIU", {.is = 1, .it = 1, .imm = 1})).lower(lo("B", {.imm = 0})).lower(kLowerNop);
  p.end();
  p.copyTo(micro.data());
  const VuRunMemories run{micro.data(), 0x4000, data.data(), 0x4000, nullptr, nullptr};
  VuState vu(1);
  vuBlockRunnerOf(vu).flushThreshold = 2;
  vuStartProgram(vu, run, 0, 0, 0, 100000);
  EXPECT_EQ(vu.regs.vi[1], 6);
  vu.regs.vi[1] = 0;
  vuStartProgram(vu, run, 0, 0, 0, 100000);  // more blocks than the limit: this run starts with a flush
  EXPECT_EQ(vu.regs.vi[1], 6);
  EXPECT_EQ(vu.blocks->counters.flushes, 1u);
  setVuSwitchesForTest(nullptr);
}

TEST(VuSwitches, BlockSwitchesFollowTheirParseRules) {
  struct Case {
    const char* name;
    const char* value;
  };
  static const Case* current = nullptr;
  auto lookupOne = [](const char* name) -> const char* {
    return current && std::strcmp(current->name, name) == 0 ? current->value : nullptr;
  };
  const Case cases[] = {{"VEXRA_VU1_VERIFICAR", "0x10"}, {"VELK_VU1_JIT_SOMBRA", "x"}};
  current = &cases[0];
  EXPECT_EQ(parseVuSwitches(lookupOne).verifyVu1, 16u);
  current = &cases[1];
  EXPECT_FALSE(parseVuSwitches(lookupOne).jitShadow);
  current = nullptr;
  EXPECT_TRUE(parseVuSwitches(lookupOne).jitShadow);
}

// The switches the program reads before main (their parse rules are the
// start-up reader's, tests/app) come from the record handed over, never
// from a second look at the environment.
TEST(VuSwitches, StartupSwitchesComeFromTheHandedRecord) {
  auto everythingOff = [](const char* name) -> const char* {
    return std::strcmp(name, "VELK_VU1_BLOQUE_MAX") == 0 ? "2" : "0";
  };
  const VuSwitches defaults = parseVuSwitches(everythingOff);
  EXPECT_EQ(defaults.blockMax, 128u);
  EXPECT_TRUE(defaults.jit && defaults.jitChaining && defaults.jitFlags && defaults.jitFmac && defaults.jitLower &&
              defaults.jitSticky && defaults.deadFlags);
  EXPECT_TRUE(defaults.viHistory == false && defaults.countLower == false);
  EXPECT_FALSE(defaults.vu1Blocks);  // a switch of the unit's own, read from the lookup
  const VuStartupSwitches handed{64, true, false, true, false, false, false, false, false, false};
  const VuSwitches sw = parseVuSwitches([](const char*) -> const char* { return nullptr; }, handed);
  EXPECT_EQ(sw.blockMax, 64u);
  EXPECT_TRUE(sw.countLower && sw.viHistory);
  EXPECT_FALSE(sw.deadFlags || sw.jit || sw.jitChaining || sw.jitFlags || sw.jitFmac || sw.jitLower || sw.jitSticky);
}

}  // namespace
