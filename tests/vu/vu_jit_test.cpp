// Generated code against the reference path: the generated corpus and the
// transform program with the JIT on, then with each VELK_VU1_JIT_* switch off
// in turn, in each experiment variant and with SSE4.1 taken away, each
// variant also showing that its own change took effect; the arena (never
// writable and executable at once, exhaustion reported once, a refused
// protection change giving it up), the code map, and the prologue chaining
// relies on.

#include "vu_differential.h"
#include "tests/support/temp_folder.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/vu/vu_block_runner.h>
#include <velkRuntime/vu/vu_jit.h>
#include <velkRuntime/vu/vu_jit_emit.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/mman.h>
#include <fstream>
#include <sstream>

using namespace vutest;

namespace {

// Programs that read no MAC or status flag run the flag-tracking variant
// 1000 unless VELK_VU1_BANDERAS_MUERTAS is off (1001 under experiment 102);
// the others, and every VU0 program, the ordinary variant 0.
struct Variant {
  const char* name;
  void (*apply)(VuSwitches&);
  int sse41;           // -1 the processor's
  int32_t experiment;  // the experiment mode during the run
  uint8_t off = 0;     // what the row turns off, seen in the counters (kNo*)
  // For a variant whose results equal the ordinary code's: a program that
  // meets its change, run with the ordinary code and with the variant, and
  // what the variant's rule says differs between the two.
  void (*ownEffect)(int32_t experiment) = nullptr;
};
// No generated code runs; no exit chains into the next block's code; no
// operand is compiled to read the clamped-input cache (only the FMAC fast
// path reads it, so every row without that path has none either). An
// interpreter form of its own handles some pairs its own way.
constexpr uint8_t kNoCode = 1, kNoChaining = 2, kNoCache = 4, kOwnForm = 8;

// What each of these variants changes (defined with their programs below).
void fmacWrittenAtOnceByHandlers(int32_t experiment);
void lowerOperationsByHandlers(int32_t experiment);
void flagRetireByCallOuts(int32_t experiment);
void zeroLanesTakeTheHandler(int32_t experiment);
void plainOperationsByHandlers(int32_t experiment);
void kickSyncedOneCycleAtATime(int32_t experiment);
void noStickyOnlyWrites(int32_t experiment);
void loopCacheReloadedEveryPass(int32_t experiment);
void kickSyncCycleAlwaysKept(int32_t experiment);

const Variant kVariants[] = {
    {"all on", [](VuSwitches&) {}, -1, 0},
    {"VELK_VU1_BANDERAS_MUERTAS=0", [](VuSwitches& s) { s.deadFlags = false; }, -1, 0},
    {"VELK_VU1_JIT_FMAC=0", [](VuSwitches& s) { s.jitFmac = false; }, -1, 0, kNoCache},
    {"VELK_VU1_JIT_INFERIORES=0", [](VuSwitches& s) { s.jitLower = false; }, -1, 0},
    {"VELK_VU1_JIT_BANDERAS=0", [](VuSwitches& s) { s.jitFlags = false, s.deadFlags = false; }, -1, 0},
    {"VELK_VU1_JIT_PEGAJOSAS=0", [](VuSwitches& s) { s.jitSticky = false, s.deadFlags = false; }, -1, 0},
    {"VELK_VU1_JIT_MUERTAS=0", [](VuSwitches& s) { s.jitDead = false; }, -1, 0},
    {"VELK_VU1_JIT_ENCADENAR=0", [](VuSwitches& s) { s.jitChaining = false; }, -1, 0, kNoChaining},
    {"variant 1001 (experiment 102)", [](VuSwitches&) {}, -1, 102},
    {"experiment 99 (no flag-tracking variant)", [](VuSwitches&) {}, -1, 99},
    {"experiment 29 (blocks interpreted)", [](VuSwitches&) {}, -1, 29, kNoCode},
    {"experiment 5 (generic upper evaluation)", [](VuSwitches&) {}, -1, 5, kNoCode | kOwnForm},
    {"experiment 10 (WAITQ to IBGEZ on the general path)", [](VuSwitches&) {}, -1, 10, kNoCode | kOwnForm},
    {"experiment 11 (DIV, SQRT, RSQRT on the general path)", [](VuSwitches&) {}, -1, 11, kNoCode | kOwnForm},
    {"experiment 17 (BAL to XGKICK on the general path)", [](VuSwitches&) {}, -1, 17, kNoCode | kOwnForm},
    {"experiment 16 (lower handlers chosen by a switch)", [](VuSwitches&) {}, -1, 16, kNoCode | kOwnForm},
    {"experiment 21 (no direct upper form)", [](VuSwitches&) {}, -1, 21, kNoCode | kOwnForm},
    {"experiment 18 (the ordinary interpreter)", [](VuSwitches&) {}, -1, 18, kNoCode},
    {"experiment 2 (the ordinary interpreter)", [](VuSwitches&) {}, -1, 2, kNoCode},
    {"experiment 30 (FMAC written at once by handlers)", [](VuSwitches&) {}, -1, 30, 0, fmacWrittenAtOnceByHandlers},
    {"experiment 31 (no inline lower operations)", [](VuSwitches&) {}, -1, 31, 0, lowerOperationsByHandlers},
    {"experiment 32 (flag retire by call-outs)", [](VuSwitches&) {}, -1, 32, 0, flagRetireByCallOuts},
    {"experiment 34 (no clamp knowledge, no cache)", [](VuSwitches&) {}, -1, 34, kNoCache},
    {"experiment 35 (the guard without zero lanes)", [](VuSwitches&) {}, -1, 35, 0, zeroLanesTakeTheHandler},
    {"experiment 40 (the guard without zero lanes)", [](VuSwitches&) {}, -1, 40, 0, zeroLanesTakeTheHandler},
    {"experiment 43 (only LQ and SQ inline)", [](VuSwitches&) {}, -1, 43, 0, lowerOperationsByHandlers},
    {"experiment 70 (no plain-op or CLIP fast path)", [](VuSwitches&) {}, -1, 70, 0, plainOperationsByHandlers},
    {"experiment 71 (no chaining)", [](VuSwitches&) {}, -1, 71, kNoChaining},
    {"experiment 73 (no FMAC fast path, no chaining)", [](VuSwitches&) {}, -1, 73, kNoChaining | kNoCache},
    {"experiment 76 (no FMAC fast path, no chaining)", [](VuSwitches&) {}, -1, 76, kNoChaining | kNoCache},
    {"experiment 74 (no FMAC fast path)", [](VuSwitches&) {}, -1, 74, kNoCache},
    {"experiment 77 (no sticky-only writes)", [](VuSwitches& s) { s.deadFlags = false; }, -1, 77, 0,
     noStickyOnlyWrites},
    {"experiment 78 (no FMAC, chaining or sticky-only)", [](VuSwitches&) {}, -1, 78, kNoChaining | kNoCache},
    {"experiment 81 (no clamped-input cache)", [](VuSwitches&) {}, -1, 81, kNoCache},
    {"experiment 101 (the loop cache reloaded every pass)", [](VuSwitches&) {}, -1, 101, 0, loopCacheReloadedEveryPass},
    {"experiment 72 (XGKICK stepped one cycle at a time)", [](VuSwitches&) {}, -1, 72, 0, kickSyncedOneCycleAtATime},
    {"experiment 173 (the kick sync cycle kept after a kick)", [](VuSwitches&) {}, -1, 173, 0, kickSyncCycleAlwaysKept},
    {"VELK_VU1_JIT_SOMBRA=0", [](VuSwitches& s) { s.jitShadow = false; }, -1, 0, kNoCache},
    {"VELK_VU1_JIT_BUCLES=0", [](VuSwitches& s) { s.jitLoops = false; }, -1, 0},
    {"no SSE4.1", [](VuSwitches&) {}, 0, 0, kNoCache},
};

// Sets the experiment mode for a scope.
struct ExperimentScope {
  int32_t saved;
  explicit ExperimentScope(int32_t mode) : saved(abExperimentMode.exchange(mode)) {}
  ~ExperimentScope() { abExperimentMode.store(saved); }
};

// The flag-tracking variant runs (and leaves MAC and most of status out)
// unless the experiment mode keeps blocks on other code.
bool mayDropFlags(const Variant& v, const vudiff::Start& s, const VuSwitches& jit) {
  const int32_t m = v.experiment;
  const bool other = m == 99 || (m >= 1 && m <= 29) || m == 33 || isVuJitExperimentVariant(m);
  return !other && vudiff::deadFlagsApply(s, jit);
}

// The runs were what the row says: blocks ran (most pairs in them, none for
// the reference runs), generated code ran unless the row keeps blocks
// interpreted, and the chaining and the clamped-input cache were used
// exactly when the row leaves them on.
void expectVariantRan(const Variant& v, const vudiff::Ran& reference, const vudiff::Ran& ran) {
  EXPECT_EQ(reference.blockPairs + reference.compiledRuns, 0u) << v.name;
  EXPECT_GT(ran.blockPairs, 4 * ran.referencePairs)
      << v.name << ": " << ran.blockPairs << " pairs in blocks, " << ran.referencePairs << " on the reference path";
  if (v.off & kOwnForm) {
    EXPECT_GT(ran.formPairs, 0u) << v.name << ": the form handled no pair its own way";
  } else {
    EXPECT_EQ(ran.formPairs, 0u) << v.name << ": the ordinary interpreter";
  }
  if (v.off & kNoCode) {
    EXPECT_EQ(ran.compiledRuns, 0u) << v.name;
    return;
  }
  EXPECT_GT(ran.compiledRuns, ran.blocks / 2) << v.name << ": " << ran.compiledRuns << " of " << ran.blocks;
  if (v.off & kNoChaining) {
    EXPECT_EQ(ran.chainedExits, 0u) << v.name;
  } else {
    EXPECT_GT(ran.chainedExits, 0u) << v.name;
  }
  if (v.off & kNoCache) {
    EXPECT_EQ(ran.cacheLoads, 0u) << v.name;
  } else {
    EXPECT_GT(ran.cacheLoads, 0u) << v.name;
  }
}

class VuJitVariants : public ::testing::TestWithParam<int> {};

TEST_P(VuJitVariants, GeneratedProgramsMatchTheReferencePath) {
  const Variant& v = kVariants[GetParam()];
  VuSwitches jit;
  v.apply(jit);
  setVuHostSse41Override(v.sse41);
  ExperimentScope experiment(v.experiment);
  const VuSwitches reference;
  vudiff::Ran ranReference, ran;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const uint8_t unit = seed % 5 == 0 ? 0 : 1;
    const vudiff::Start s = vudiff::generate(seed * 7 + 3, unit, 8 + seed % 40, seed % 2 != 0);
    const vudiff::Outcome want = vudiff::run(s, true, reference), got = vudiff::run(s, false, jit);
    vudiff::expectSame(want, got, std::string(v.name) + ", seed " + std::to_string(seed), mayDropFlags(v, s, jit));
    if (::testing::Test::HasFailure()) break;
    ranReference.add(want), ran.add(got);
  }
  setVuHostSse41Override(-1);
  expectVariantRan(v, ranReference, ran);
  if (v.ownEffect) v.ownEffect(v.experiment);
}

INSTANTIATE_TEST_SUITE_P(Switches, VuJitVariants, ::testing::Range(0, static_cast<int>(std::size(kVariants))));


TEST(VuJit, TheTransformProgramMatchesTheReferencePathInEveryVariant) {
  const VuSwitches reference;
  for (const Variant& v : kVariants) {
    VuSwitches jit;
    v.apply(jit);
    setVuHostSse41Override(v.sse41);
    ExperimentScope experiment(v.experiment);
    for (uint32_t vertices : {1u, 64u}) {
      vudiff::Start s = vudiff::transformStart(vertices);
      const bool deadFlags = mayDropFlags(v, s, jit);
      vudiff::expectSame(vudiff::run(s, true, reference), vudiff::run(s, false, jit),
                         std::string(v.name) + ", transform of " + std::to_string(vertices), deadFlags);
      s.budgets[0] = 23, s.budgets[1] = 41, s.budgets[2] = 5, s.budgets[3] = 100000;
      vudiff::expectSame(vudiff::run(s, true, reference), vudiff::run(s, false, jit),
                         std::string(v.name) + ", transform in pieces", deadFlags);
    }
  }
  setVuHostSse41Override(-1);
}

// The float fast paths at their edges: each case's program runs on the
// reference path and with generated code (with and without SSE4.1), the
// runs must agree, and the result is the hardware's rule.
struct EdgeCase {
  const char* what;
  uint32_t lower, upper;
  uint32_t fs[4], ft[4];
  uint32_t i;
  bool (*expect)(const VuRegisterBlock& r);
};

constexpr uint32_t kOne = 0x3F800000u, kMinusOne = 0xBF800000u, kTwo = 0x40000000u, kMinusTwo = 0xC0000000u;

TEST(VuJit, TheFloatFastPathsMeetTheirEdgeCases) {
  const uint32_t div = lo("DIV", {.fs = 1, .ft = 2, .fsf = 0, .ftf = 1});
  const uint32_t nop = kLowerNop;
  const EdgeCase cases[] = {
      {"DIV 0/0: I, +largest", div, upperNop(), {0, 0, 0, 0}, {0, 0, 0, 0}, 0,
       [](const VuRegisterBlock& r) { return r.q == 0x7F7FFFFFu && (r.statusFlag & 0xC30) == 0x410; }},
      {"DIV -1/+0: D, -largest", div, upperNop(), {kMinusOne, 0, 0, 0}, {0, 0, 0, 0}, 0,
       [](const VuRegisterBlock& r) { return r.q == 0xFF7FFFFFu && (r.statusFlag & 0xC30) == 0x820; }},
      {"DIV 1/denormal counts as a zero divisor", div, upperNop(), {kOne, 0, 0, 0}, {0, 0x80000005u, 0, 0}, 0,
       [](const VuRegisterBlock& r) { return r.q == 0xFF7FFFFFu && (r.statusFlag & 0x20); }},
      {"DIV 3/2", div, upperNop(), {asBits(3.0f), 0, 0, 0}, {0, kTwo, 0, 0}, 0,
       [](const VuRegisterBlock& r) { return r.q == asBits(1.5f) && (r.statusFlag & 0x30) == 0; }},
      {"DIV of huge by tiny stays finite", div, upperNop(), {0x7F000000u, 0, 0, 0}, {0, 0x00800000u, 0, 0}, 0,
       [](const VuRegisterBlock& r) { return r.q == 0x7F7FFFFFu; }},
      {"MAX of -1 and -2 is -1, of +0 and -0 is +0", nop, up("MAX", {.dest = 15, .fd = 3, .fs = 1, .ft = 2}),
       {kMinusOne, 0, kOne, 0x7F800001u}, {kMinusTwo, 0x80000000u, kTwo, 0}, 0,
       [](const VuRegisterBlock& r) {
         return r.vf[3].u[0] == kMinusOne && r.vf[3].u[1] == 0 && r.vf[3].u[2] == kTwo && r.vf[3].u[3] == 0x7F800001u;
       }},
      {"MINI of two negatives is the more negative", nop, up("MINI", {.dest = 15, .fd = 3, .fs = 1, .ft = 2}),
       {kMinusOne, 0, kOne, kMinusOne}, {kMinusTwo, 0x80000000u, kTwo, kOne}, 0,
       [](const VuRegisterBlock& r) {
         return r.vf[3].u[0] == kMinusTwo && r.vf[3].u[1] == 0x80000000u && r.vf[3].u[2] == kOne &&
                r.vf[3].u[3] == kMinusOne;
       }},
      {"MAXw broadcasts ft.w, under the dest mask", nop, up("MAXw", {.dest = 0xA, .fd = 3, .fs = 1, .ft = 2}),
       {kMinusOne, kTwo, kMinusTwo, 0}, {0, 0, 0, kMinusOne}, 0,
       [](const VuRegisterBlock& r) { return r.vf[3].u[0] == kMinusOne && r.vf[3].u[1] == 0 && r.vf[3].u[2] == kMinusOne; }},
      {"MINIi takes I", nop, up("MINIi", {.dest = 15, .fd = 3, .fs = 1}), {kOne, kMinusOne, kTwo, 0}, {}, kMinusTwo,
       [](const VuRegisterBlock& r) { return r.vf[3].u[0] == kMinusTwo && r.vf[3].u[3] == kMinusTwo; }},
      {"CLIP against a w of exponent 0 compares with 0x7FFFFF", nop, up("CLIP", {.fs = 1, .ft = 2}),
       {0x00800000u, 0x80800000u, 0, 0}, {0, 0, 0, 0x00000001u}, 0,
       [](const VuRegisterBlock& r) { return (r.clipFlag & 0x3F) == 0x09; }},
      {"CLIP of x = +w sets neither +x nor -x", nop, up("CLIP", {.fs = 1, .ft = 2}),
       {kTwo, kMinusTwo, asBits(3.0f), 0}, {0, 0, 0, kMinusTwo}, 0,
       [](const VuRegisterBlock& r) { return (r.clipFlag & 0x3F) == 0x10; }},
  };
  const VuSwitches reference, jit;
  for (const EdgeCase& k : cases) {
    vudiff::Start s;
    VuProgram p;
    p.pair(k.lower, k.upper).lower(lo("WAITQ")).end();
    s.micro = p.words;
    s.data.assign(0x4000, 0);
    s.regs.vf[0].u[3] = kOne;
    std::memcpy(s.regs.vf[1].u, k.fs, 16);
    std::memcpy(s.regs.vf[2].u, k.ft, 16);
    s.regs.i = k.i;
    const vudiff::Outcome want = vudiff::run(s, true, reference);
    VuRegisterBlock r;
    std::memcpy(&r, want.regs.back().data(), kVuRegisterBlockBytes);
    EXPECT_TRUE(k.expect(r)) << k.what << ": the reference path breaks the rule";
    for (int sse : {-1, 0}) {
      setVuHostSse41Override(sse);
      vudiff::expectSame(want, vudiff::run(s, false, jit), std::string(k.what) + (sse ? "" : ", no SSE4.1"),
                         vudiff::deadFlagsApply(s, jit));
    }
    setVuHostSse41Override(-1);
  }
}

// Generated code does not clamp again what it knows to be in float format
// (an FMAC result of the block, a register it clamped already, a loop's
// read-only registers): each program here hands it a value that must be
// clamped again, and the reference path says what comes out.
TEST(VuJit, OperandsAreClampedAgainWheneverTheyMayHaveChanged) {
  constexpr uint32_t kDenormal = 0x00000005u, kHuge = 0x71800000u;  // 2^100
  struct Case {
    const char* what;
    VuProgram program;
  };
  const VuOperandFields mulx{.dest = 0xC, .fd = 4, .fs = 3, .ft = 5};  // x and y: the guard holds
  Case cases[] = {
      {"a MAX result (raw words) read by MUL", VuProgram{}},
      {"a register reloaded by LQ between two reads", VuProgram{}},
      {"a register rewritten by MOVE inside a loop", VuProgram{}},
  };
  cases[0].program.upper(up("MAX", {.dest = 15, .fd = 3, .fs = 1, .ft = 1})).upper(up("MULx", mulx));
  cases[1]
      .program.upper(up("MULx", {.dest = 15, .fd = 4, .fs = 1, .ft = 5}))
      .pair(lo("LQ", {.dest = 15, .ft = 1, .is = 0, .imm = 2}), up("ADDx", {.dest = 15, .fd = 6, .fs = 1, .ft = 5}))
      .upper(up("MULx", {.dest = 15, .fd = 7, .fs = 1, .ft = 5}));
  cases[2]
      .program.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 3}))
      .pair(lo("ISUBIU", {.is = 1, .it = 1, .imm = 1}), up("MADDx", {.dest = 15, .fd = 7, .fs = 1, .ft = 5}))
      .pair(lo("MOVE", {.dest = 15, .fs = 2, .ft = 1}), up("MULAx", {.dest = 15, .fs = 1, .ft = 5}))
      .lower(lo("IBNE", {.is = 1, .it = 0, .imm = -3}))
      .lower(kLowerNop);
  const VuSwitches reference;
  for (Case& k : cases) {
    k.program.end();
    vudiff::Start s;
    s.micro = k.program.words;
    s.data.assign(0x4000, 0);
    const uint32_t stored[4] = {kDenormal, 0x80000003u, 0x7F800001u, kOne};
    std::memcpy(&s.data[32], stored, 16);
    s.regs.vf[0].u[3] = kOne;
    const uint32_t v1[4] = {kTwo, kDenormal, 0xFF800000u, kOne}, v2[4] = {kDenormal, kDenormal, 0x7F812345u, 0x80000001u};
    std::memcpy(s.regs.vf[1].u, v1, 16);
    std::memcpy(s.regs.vf[2].u, v2, 16);
    s.regs.vf[5].u[0] = kHuge;
    const vudiff::Outcome want = vudiff::run(s, true, reference);
    for (const Variant& v : kVariants) {
      VuSwitches jit;
      v.apply(jit);
      setVuHostSse41Override(v.sse41);
      ExperimentScope experiment(v.experiment);
      vudiff::expectSame(want, vudiff::run(s, false, jit), std::string(k.what) + ", " + v.name,
                         mayDropFlags(v, s, jit));
    }
    setVuHostSse41Override(-1);
  }
}

// A loop of 41 passes adding vf3.x to vf2 (VI1 counts down from 40; the
// branch right after ISUBIU sees VI1 from before it): a first block, then a
// block at 8 that chains to itself, reading vf3 and never writing it.
VuProgram loopProgram() {
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 40}))
      .pair(lo("ISUBIU", {.is = 1, .it = 1, .imm = 1}), up("ADDx", {.dest = 15, .fd = 2, .fs = 2, .ft = 3}))
      .lower(lo("IBNE", {.is = 1, .it = 0, .imm = -2}))
      .lower(kLowerNop)
      .end();
  return p;
}

// A program, its memories and a unit that runs it with generated code.
struct JitRig {
  std::vector<uint8_t> micro = std::vector<uint8_t>(0x4000), data = std::vector<uint8_t>(0x4000);
  VuState vu{1};
  VuSwitches switches;
  explicit JitRig(const VuProgram& program = loopProgram()) {
    program.copyTo(micro.data());
    setVuSwitchesForTest(&switches);
  }
  ~JitRig() { setVuSwitchesForTest(nullptr); }
  VuRunEnd run(uint32_t budget = 100000) {
    return vuStartProgram(vu, {micro.data(), 0x4000, data.data(), 0x4000, nullptr, nullptr}, 0, 0, 0, budget);
  }
};

// --- what each variant changes ------------------------------------------------------
// Most experiment variants leave every result as the ordinary code has it,
// so the differential runs alone would pass with the ordinary code in their
// place. Each such row also runs a program that meets its change, once with
// the ordinary code (variant 0) and once with the variant, and checks in both
// what the variant's rule decides: the calls the compiled code makes (read
// back from the code map), a counter of the runner, or a value the block
// engine's run state keeps.

// One block's compiled code as the code map lists it, with the block.
struct MappedBlock {
  const VuBlock* block = nullptr;
  std::vector<uint8_t> code;
};

// The call-outs of compiled code, in the one form they all take: mov rcx,
// first argument; mov rdx, rbx; mov r8, rsi; mov r9, rdi; mov rax, routine;
// call rax.
struct CallOut {
  uint64_t first = 0, routine = 0;
};
std::vector<CallOut> callOutsIn(const std::vector<uint8_t>& code) {
  static const uint8_t kMiddle[] = {0x48, 0x89, 0xDA, 0x49, 0x89, 0xF0, 0x49, 0x89, 0xF9, 0x48, 0xB8};
  std::vector<CallOut> found;
  for (size_t at = 0; at + 31 <= code.size(); ++at) {
    if (code[at] != 0x48 || code[at + 1] != 0xB9 || std::memcmp(&code[at + 10], kMiddle, sizeof kMiddle) != 0 ||
        code[at + 29] != 0xFF || code[at + 30] != 0xD0)
      continue;
    CallOut call;
    std::memcpy(&call.first, &code[at + 2], 8);
    std::memcpy(&call.routine, &code[at + 21], 8);
    found.push_back(call);
  }
  return found;
}

// A program run with generated code and the code map on, under an
// experiment mode; the flag-tracking variants are kept out, so that the
// ordinary run is variant 0 whether or not the program reads flags.
struct VariantRun {
  test_support::TempFolder folder{"vexra-vu-jit-variant-"};
  JitRig rig;
  VuRunEnd end = VuRunEnd::Budget;
  std::vector<MappedBlock> mapped;

  VariantRun(const VuProgram& program, int32_t experiment, void (*prepare)(JitRig&) = nullptr, uint32_t budget = 100000)
      : rig(program) {
    rig.switches.deadFlags = false;
    rig.switches.jitMap = (folder.path() / "mapa.txt").string();
    rig.switches.jitMapBytes = true;
    if (prepare) prepare(rig);
    ExperimentScope scope(experiment);
    end = rig.run(budget);
    readMap();
  }
  const VuBlockCounters& counters() const { return rig.vu.blocks->counters; }
  const VuBlockRunState& runState() const { return rig.vu.blocks->runState; }
  // The record of the pair at `pc` in the first compiled block that has it.
  const VuInstruction* record(uint32_t pc) const {
    for (const MappedBlock& m : mapped)
      for (const VuInstruction& r : m.block->records)
        if (r.pc == pc) return &r;
    return nullptr;
  }
  // Call-outs whose first argument is `first` (and whose routine is
  // `routine`, unless null), over every compiled block.
  size_t callOuts(const void* first, const void* routine = nullptr) const {
    size_t n = 0;
    for (const MappedBlock& m : mapped)
      for (const CallOut& call : callOutsIn(m.code))
        n += call.first == reinterpret_cast<uint64_t>(first) &&
             (!routine || call.routine == reinterpret_cast<uint64_t>(routine));
    return n;
  }

 private:
  // "B <address> <size> ..." then the "P" lines, then "X <bytes>".
  void readMap() {
    std::ifstream map(rig.switches.jitMap);
    std::string line;
    while (std::getline(map, line)) {
      void* address = nullptr;
      size_t size = 0;
      if (std::sscanf(line.c_str(), "B %p %zu", &address, &size) == 2) {
        MappedBlock m;
        for (const auto& block : rig.vu.blocks->blocks)
          for (const VuCompiledSlot& slot : block->compiled)
            if (slot.entry == address) m.block = block.get();
        EXPECT_NE(m.block, nullptr) << "the map's block at " << address << " is not among the runner's blocks";
        if (!m.block) continue;
        m.code.reserve(size);
        mapped.push_back(std::move(m));
      } else if (line.rfind("X ", 0) == 0 && !mapped.empty()) {
        for (size_t at = 2; at + 1 < line.size(); at += 2)
          mapped.back().code.push_back(static_cast<uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16)));
      }
    }
  }
};

// The lanes x, y, z, w of a register, or one value in all four.
void setLanes(VuVector& v, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  v.u[0] = x, v.u[1] = y, v.u[2] = z, v.u[3] = w;
}
void setLanes(VuVector& v, uint32_t all) { setLanes(v, all, all, all, all); }

// The ordinary code (mode 0) and the row's experiment, in turn.
std::string modeName(int32_t mode) { return mode ? "experiment " + std::to_string(mode) : "the ordinary code"; }

// 30: ADD to MSUB written at once are calls of their handlers, and only
// the held-back form keeps its inline code. Both products here overflow, so
// an inline form's guard fails and its handler runs: twice in the ordinary
// code, once (the held-back pair) in the variant.
void fmacWrittenAtOnceByHandlers(int32_t experiment) {
  if (!vuHostHasSse41()) GTEST_SKIP() << "the FMAC fast path needs SSE4.1";
  VuProgram p;
  p.upper(up("MUL", {.dest = 15, .fd = 3, .fs = 10, .ft = 10}))
      // MOVE reads the register its pair's MUL writes: that result waits for the lower half.
      .pair(lo("MOVE", {.dest = 15, .fs = 11, .ft = 12}), up("MUL", {.dest = 15, .fd = 11, .fs = 10, .ft = 10}));
  for (int n = 0; n < 4; ++n) p.lower(kLowerNop);  // both results land inside the block
  p.end();
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(p, mode, [](JitRig& rig) { setLanes(rig.vu.regs.vf[10], 0x71800000u); });  // 2^100
    const VuInstruction* direct = run.record(0);
    const VuInstruction* held = run.record(8);
    ASSERT_TRUE(direct && held) << modeName(mode);
    ASSERT_TRUE(direct->writeHandler && !held->writeHandler) << "one result written at once, one held back";
    EXPECT_EQ(run.counters().fmacFallbacks, mode ? 1u : 2u) << modeName(mode);
    EXPECT_EQ(run.rig.vu.regs.vf[3].u[0], 0x7F7FFFFFu) << modeName(mode);
  }
}

// 31: IADDIU and LQ (and every other lower operation) are calls of their
// handlers; 43: of the lower table only LQ and SQ stay inline.
void lowerOperationsByHandlers(int32_t experiment) {
  if (!vuHostHasSse41()) GTEST_SKIP() << "LQ is inline only with SSE4.1";
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 5}))
      .lower(lo("LQ", {.dest = 15, .ft = 1, .is = 0, .imm = 1}))
      .upper(up("ADD", {.dest = 15, .fd = 2, .fs = 1, .ft = 1}))
      .end();
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(p, mode);
    const VuInstruction* iaddiu = run.record(0);
    const VuInstruction* lq = run.record(8);
    ASSERT_TRUE(iaddiu && lq) << modeName(mode);
    ASSERT_EQ(iaddiu->lowerMode, kLowerHandler);
    ASSERT_EQ(lq->lowerMode, kLowerHandler);
    const auto byHandler = [&](const VuInstruction* r) {
      return run.callOuts(r, reinterpret_cast<const void*>(vuLowerOpHandlers[r->lowerHandler]));
    };
    EXPECT_EQ(byHandler(iaddiu), mode ? 1u : 0u) << modeName(mode) << ": IADDIU";
    EXPECT_EQ(byHandler(lq), mode == 31 ? 1u : 0u) << modeName(mode) << ": LQ";
    EXPECT_EQ(run.rig.vu.regs.vi[1], 5) << modeName(mode);
  }
}

// vf1 = -2 and vf2 = 3 in every lane: their product is -6, S in every lane.
void minusTwoAndThree(JitRig& rig) {
  setLanes(rig.vu.regs.vf[1], asBits(-2.0f));
  setLanes(rig.vu.regs.vf[2], asBits(3.0f));
}

// 32: the flag retire events are applied by calls, as with
// VELK_VU1_JIT_BANDERAS off; the ordinary code applies a MAC/status entry
// whose writer is in the block inline.
void flagRetireByCallOuts(int32_t experiment) {
  if (!vuHostHasSse41()) GTEST_SKIP() << "retire code is inline only with SSE4.1";
  VuProgram p;
  p.upper(up("MUL", {.dest = 15, .fd = 3, .fs = 1, .ft = 2}));
  for (int n = 0; n < 5; ++n) p.lower(kLowerNop);
  p.end();
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(p, mode, minusTwoAndThree);
    ASSERT_FALSE(run.mapped.empty()) << modeName(mode);
    size_t flagEvents = 0, applied = 0;
    for (const VuRetireEvent& ev : run.mapped[0].block->events) {
      if (ev.kind != kRetireFlag) continue;
      ++flagEvents;
      applied += run.callOuts(&ev, reinterpret_cast<const void*>(&vuJitApplyEvent));
    }
    ASSERT_EQ(flagEvents, 1u) << "the MUL's flags land inside the block";
    EXPECT_EQ(applied, mode ? 1u : 0u) << modeName(mode);
    EXPECT_EQ(run.rig.vu.regs.macFlag, 0x00F0u) << modeName(mode) << ": S of every lane";
  }
}

// 35 and 40: the FMAC guard is the handlers' fast test alone: every written
// lane's result exponent in 2..253, and for MADD and MSUB the product's too
// and below the result's + 23. The ordinary guard also lets exactly-zero
// lanes through (a zero factor, x + -x, a zero product with ACC); under the
// variant those three pairs take their handler, the two whose lanes are all
// in the windows do not. The flags come out as the reference path has them.
void zeroLanesTakeTheHandler(int32_t experiment) {
  if (!vuHostHasSse41()) GTEST_SKIP() << "the FMAC fast path needs SSE4.1";
  VuProgram p;
  p.upper(up("MUL", {.dest = 15, .fd = 3, .fs = 1, .ft = 2}))      // (0 6 -0 6): zero factors
      .upper(up("ADD", {.dest = 15, .fd = 4, .fs = 1, .ft = 5}))   // x + -x: all zero
      .upper(up("MADD", {.dest = 15, .fd = 6, .fs = 1, .ft = 2}))  // 1 + (0 6 -0 6): zero products
      .upper(up("MUL", {.dest = 15, .fd = 7, .fs = 8, .ft = 8}))   // 4
      .upper(up("MSUB", {.dest = 15, .fd = 9, .fs = 8, .ft = 8}))  // 1 - 4
      .end();
  const auto prepare = [](JitRig& rig) {
    VuRegisterBlock& r = rig.vu.regs;
    setLanes(r.vf[1], 0, asBits(2.0f), asBits(-1.0f), asBits(3.0f));
    setLanes(r.vf[2], asBits(5.0f), asBits(3.0f), 0, asBits(2.0f));
    setLanes(r.vf[5], 0x80000000u, asBits(-2.0f), asBits(1.0f), asBits(-3.0f));
    setLanes(r.vf[8], asBits(2.0f));
    setLanes(r.acc, asBits(1.0f));
  };
  JitRig reference(p);
  prepare(reference);
  reference.vu.referenceOnly = true;
  ASSERT_EQ(reference.run(), VuRunEnd::Ended);
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(p, mode, prepare);
    EXPECT_EQ(run.counters().fmacFallbacks, mode ? 3u : 0u) << modeName(mode);
    EXPECT_EQ(std::memcmp(&run.rig.vu.regs, &reference.vu.regs, kVuRegisterBlockBytes), 0)
        << modeName(mode) << ": registers against the reference path:"
        << vudiff::differences(
               std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&reference.vu.regs),
                                    reinterpret_cast<const uint8_t*>(&reference.vu.regs) + kVuRegisterBlockBytes),
               std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&run.rig.vu.regs),
                                    reinterpret_cast<const uint8_t*>(&run.rig.vu.regs) + kVuRegisterBlockBytes));
  }
}

// 70: MAX (and MINI, ITOF, FTOI, ABS) and CLIP are calls; the ordinary code
// has them inline with no call at all (their fast paths need no guard).
void plainOperationsByHandlers(int32_t experiment) {
  if (!vuHostHasSse41()) GTEST_SKIP() << "the plain fast paths need SSE4.1";
  VuProgram p;
  p.upper(up("MAX", {.dest = 15, .fd = 3, .fs = 1, .ft = 2})).upper(up("CLIP", {.fs = 1, .ft = 2})).end();
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(p, mode, [](JitRig& rig) {
      setLanes(rig.vu.regs.vf[1], asBits(-1.0f), asBits(4.0f), asBits(2.0f), asBits(1.0f));
      setLanes(rig.vu.regs.vf[2], asBits(-2.0f), asBits(3.0f), asBits(5.0f), asBits(3.0f));
    });
    const VuInstruction* max = run.record(0);
    const VuInstruction* clip = run.record(8);
    ASSERT_TRUE(max && clip && max->writeHandler) << modeName(mode);
    EXPECT_EQ(run.callOuts(max, reinterpret_cast<const void*>(max->writeHandler)), mode ? 1u : 0u) << modeName(mode);
    EXPECT_EQ(run.callOuts(clip), mode ? 1u : 0u) << modeName(mode) << ": CLIP";
    EXPECT_EQ(run.rig.vu.regs.vf[3].u[2], asBits(5.0f)) << modeName(mode);
    EXPECT_EQ(run.rig.vu.regs.clipFlag & 0x3F, 0x04u) << modeName(mode) << ": +y beyond |w|";
  }
}

// 72: a sync of the XGKICK transfer in blocks steps it one cycle at a time
// and, when the transfer ends on the way, leaves the sync cycle at the cycle
// it was asked for; the ordinary sync leaves no sync cycle once the
// transfer has ended. A two-quadword packet kicked at the start of a block
// ends by the block's end; the run then stops on its budget before the
// next block, so the engine's run state still shows that sync.
void kickSyncedOneCycleAtATime(int32_t experiment) {
  VuProgram p;
  p.lower(lo("XGKICK", {.is = 0}));
  for (int n = 0; n < 6; ++n) p.lower(kLowerNop);
  p.lower(lo("B", {.imm = 1})).lower(kLowerNop).lower(kLowerNop).lower(kLowerNop).lower(kLowerNop).end();
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(
        p, mode,
        [](JitRig& rig) {
          const uint64_t tag = 1 | (1ull << 15) | (1ull << 60);  // NLOOP 1, EOP, PACKED, NREG 1
          std::memcpy(rig.data.data(), &tag, 8);
        },
        10);
    ASSERT_EQ(run.end, VuRunEnd::Budget) << modeName(mode);
    ASSERT_EQ(run.runState().cycle, 9u) << modeName(mode) << ": the first block ran, the second did not";
    ASSERT_EQ(run.rig.vu.kickActive, 0) << modeName(mode) << ": the packet went";
    EXPECT_EQ(run.runState().kickSyncCycle, mode ? run.runState().cycle : ~0ull) << modeName(mode);
  }
}

// 77: no MAC/status write is reduced to its sticky part. Of two MUL writes
// in a row the first is superseded: the ordinary code computes only its
// status bits (-6: S) and leaves MAC and the entry's kinds unwritten; the
// variant writes the whole entry (MAC S in every lane, kinds MAC and status).
void noStickyOnlyWrites(int32_t experiment) {
  if (!vuHostHasSse41()) GTEST_SKIP() << "sticky-only writes need SSE4.1";
  VuProgram p;
  p.upper(up("MUL", {.dest = 15, .fd = 3, .fs = 1, .ft = 2})).upper(up("MUL", {.dest = 15, .fd = 4, .fs = 2, .ft = 2}));
  for (int n = 0; n < 4; ++n) p.lower(kLowerNop);
  p.end();
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(p, mode, minusTwoAndThree);
    std::vector<VuFlagSlot> first;  // the entry whose status is S alone: the -6
    for (const auto& slot : run.runState().flagSlots)
      if (slot[0].status == 2) first.push_back(slot[0]);
    ASSERT_EQ(first.size(), 1u) << modeName(mode);
    EXPECT_EQ(first[0].mac, mode ? 0x00F0u : 0u) << modeName(mode);
    EXPECT_EQ(first[0].kinds, mode ? 3u : 0u) << modeName(mode);
    EXPECT_EQ(run.rig.vu.regs.macFlag, 0u) << modeName(mode) << ": the second MUL's";
    EXPECT_EQ(run.rig.vu.regs.statusFlag & 0xFF, 0x80u) << modeName(mode) << ": sticky S from the first";
  }
}

// 101: a block chaining to itself does not keep its clamped read-only
// registers, which are clamped again on every pass. Both blocks of the loop
// program read vf3 and never write it, and they run 41 times together (the
// first block once, the loop block 40 times); every chained exit of the run
// is the loop block going round again. The ordinary code clamps on the
// passes it was not chained into; the variant on every pass.
void loopCacheReloadedEveryPass(int32_t experiment) {
  if (!vuHostHasSse41()) GTEST_SKIP() << "the loop pre-clamp needs SSE4.1";
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(loopProgram(), mode, [](JitRig& rig) { rig.vu.regs.vf[3].u[0] = asBits(0.5f); });
    ASSERT_EQ(run.end, VuRunEnd::Ended) << modeName(mode);
    EXPECT_FLOAT_EQ(asFloat(run.rig.vu.regs.vf[2].u[0]), 20.5f) << modeName(mode);
    const uint64_t passes = 41, chained = run.counters().chainedExits;
    ASSERT_GE(chained, 30u) << modeName(mode) << ": the loop chains to itself";
    EXPECT_EQ(run.counters().loopCacheFills, mode ? passes : passes - chained) << modeName(mode);
  }
}

// 173: a sync of the XGKICK transfer that finds none in flight records the
// cycle it was asked for; the ordinary one records none. A loop that never
// kicks stops on its budget: the engine's run state keeps the sync of its
// last block end.
void kickSyncCycleAlwaysKept(int32_t experiment) {
  for (int32_t mode : {0, experiment}) {
    const VariantRun run(loopProgram(), mode, nullptr, 60);
    ASSERT_EQ(run.end, VuRunEnd::Budget) << modeName(mode);
    ASSERT_GT(run.runState().cycle, 0u) << modeName(mode);
    EXPECT_EQ(run.runState().kickSyncCycle, mode ? run.runState().cycle : ~0ull) << modeName(mode);
  }
}

TEST(VuJit, TheArenaIsNeverWritableAndExecutableAtOnce) {
  JitRig rig;
  rig.vu.regs.vf[3].u[0] = asBits(0.5f);
  ASSERT_EQ(rig.run(), VuRunEnd::Ended);
  // The branch right after ISUBIU sees VI1 from before it: 41 passes.
  EXPECT_EQ(rig.vu.regs.vi[1], -1);
  EXPECT_FLOAT_EQ(asFloat(rig.vu.regs.vf[2].u[0]), 20.5f);
  ASSERT_TRUE(rig.vu.blocks && rig.vu.blocks->arena && rig.vu.blocks->arena->base);
  EXPECT_GT(rig.vu.blocks->counters.compiledRuns, 0u);
  const auto base = reinterpret_cast<uintptr_t>(rig.vu.blocks->arena->base);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool seen = false;
  while (std::getline(maps, line)) {
    uintptr_t from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
    if (from < base || from >= base + rig.vu.blocks->arena->capacity) continue;
    seen = true;
    EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << line;
  }
  EXPECT_TRUE(seen);
  // Every block starts with the 16-byte prologue chained jumps step over.
  const uint8_t prologue[16] = {0x53, 0x56, 0x57, 0x48, 0x83, 0xEC, 0x20, 0x48,
                                0x89, 0xCB, 0x48, 0x89, 0xD6, 0x4C, 0x89, 0xC7};
  for (const auto& block : rig.vu.blocks->blocks) {
    if (block->compiled[0].entry) {
      EXPECT_EQ(std::memcmp(block->compiled[0].entry, prologue, 16), 0);
    }
  }
}

TEST(VuJit, AFullArenaIsReportedOnceAndTheBlocksRunInterpreted) {
  JitRig rig;
  VuBlockRunner& runner = vuBlockRunnerOf(rig.vu);
  runner.arena = std::make_unique<VuJitArena>();
  runner.arena->requestedCapacity = 4096;  // room for a block or two
  rig.vu.regs.vf[3].u[0] = asBits(0.5f);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(rig.run(), VuRunEnd::Ended);
  rig.vu.regs.vf[2].u[0] = 0;
  ASSERT_EQ(rig.run(), VuRunEnd::Ended);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FLOAT_EQ(asFloat(rig.vu.regs.vf[2].u[0]), 20.5f);
  // Fill what is left so that the next block cannot be placed.
  VuJitArena& arena = *runner.arena;
  if (!arena.full) {
    ::testing::internal::CaptureStderr();
    std::vector<uint8_t> filler(arena.capacity - arena.used, 0xCC);
    EXPECT_NE(arena.place(filler.data(), filler.size()), nullptr) << "a request that fills the arena exactly fits";
    EXPECT_EQ(arena.place(filler.data(), 1), nullptr);
    EXPECT_EQ(arena.place(filler.data(), 1), nullptr);
    const std::string full = ::testing::internal::GetCapturedStderr();
    const std::string message = "[vu1:jit] sin sitio para mas codigo";
    EXPECT_EQ(full.find(message), full.rfind(message)) << full;
    EXPECT_NE(full.find(message), std::string::npos);
  }
  EXPECT_TRUE(arena.full);
  arena.rewind();
  EXPECT_FALSE(arena.full);
  EXPECT_EQ(arena.used, 0u);
}

// mprotect that lets the first `allowed` requests of one kind through
// (read-write for a copy, or read-execute after it) and refuses the rest,
// as a hardened kernel or a full mapping table would; it counts the
// requests of that kind.
struct RefusedProtection {
  int kind;     // PROT_WRITE or PROT_EXEC
  int allowed;  // requests of that kind let through
  const char* message;
};
RefusedProtection g_refused{};
int g_requests = 0;
int refusingProtect(void* at, size_t size, int protection) {
  if ((protection & g_refused.kind) && g_requests++ >= g_refused.allowed) {
    errno = EACCES;
    return -1;
  }
  return mprotect(at, size, protection);
}

// Code whose pages could not be made read-write for the copy, or read-execute
// again after it, never runs, nor does code placed before it: the blocks run
// interpreted, with one message, and the arena is not asked again for the
// blocks that follow.
TEST(VuJit, CodeWhosePagesCannotChangeProtectionNeverRuns) {
  const RefusedProtection cases[] = {
      {PROT_EXEC, 0, "[vu1:jit] no se pudo volver a proteger el codigo"},
      {PROT_EXEC, 1, "[vu1:jit] no se pudo volver a proteger el codigo"},
      {PROT_WRITE, 0, "[vu1:jit] no se pudo abrir el codigo para escribir"},
      {PROT_WRITE, 1, "[vu1:jit] no se pudo abrir el codigo para escribir"},
  };
  for (const RefusedProtection& k : cases) {
    const std::string what = std::string(k.kind == PROT_EXEC ? "read-execute" : "read-write") + " refused after " +
                             std::to_string(k.allowed);
    JitRig rig;
    VuBlockRunner& runner = vuBlockRunnerOf(rig.vu);
    runner.arena = std::make_unique<VuJitArena>();
    runner.arena->protect = refusingProtect;
    g_refused = k;
    g_requests = 0;
    rig.vu.regs.vf[3].u[0] = asBits(0.5f);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(rig.run(), VuRunEnd::Ended) << what;
    EXPECT_FLOAT_EQ(asFloat(rig.vu.regs.vf[2].u[0]), 20.5f) << what;
    const uint64_t compiledRuns = runner.counters.compiledRuns, blocks = runner.counters.blocks;
    rig.vu.regs.vf[2].u[0] = 0;
    ASSERT_EQ(rig.run(), VuRunEnd::Ended) << what;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(asFloat(rig.vu.regs.vf[2].u[0]), 20.5f) << what;
    EXPECT_TRUE(runner.arena->broken) << what;
    EXPECT_EQ(runner.counters.compiledRuns, compiledRuns) << what << ": no generated code runs once a change failed";
    EXPECT_GT(runner.counters.blocks, blocks) << what << ": the blocks still run, interpreted";
    if (k.allowed == 0) {
      EXPECT_EQ(compiledRuns, 0u) << what;
    }
    EXPECT_EQ(g_requests, k.allowed + 1) << what << ": the refused change is not asked again for later blocks";
    EXPECT_NE(err.find(k.message), std::string::npos) << what << ": " << err;
    EXPECT_EQ(err.find(k.message), err.rfind(k.message)) << what << ": " << err;
  }
}

TEST(VuJit, RewrittenCodeNeverRunsStaleCompiledBlocks) {
  JitRig rig;
  rig.vu.regs.vf[3].u[0] = asBits(0.5f);
  ASSERT_EQ(rig.run(), VuRunEnd::Ended);
  EXPECT_FLOAT_EQ(asFloat(rig.vu.regs.vf[2].u[0]), 20.5f);
  const uint64_t compiled = rig.vu.blocks->counters.compiledRuns;
  // The same loop subtracting instead of adding: the compiled blocks of the
  // old words are checked against micro memory and a new variant runs.
  const uint32_t sub = up("SUBx", {.dest = 15, .fd = 2, .fs = 2, .ft = 3});
  std::memcpy(&rig.micro[12], &sub, 4);
  rig.vu.regs.vf[2].u[0] = 0;
  ASSERT_EQ(rig.run(), VuRunEnd::Ended);
  EXPECT_FLOAT_EQ(asFloat(rig.vu.regs.vf[2].u[0]), -20.5f);
  EXPECT_GT(rig.vu.blocks->counters.compiledRuns, compiled);
  EXPECT_GE(rig.vu.blocks->counters.newVariants, 1u);
}

TEST(VuJit, TheCodeMapListsEveryPlacedBlockAndItsPairs) {
  const test_support::TempFolder dir("vexra-vu-jit-map-");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "vu_jit_map.txt").string();
  JitRig rig;
  rig.switches.jitMap = path;
  rig.switches.jitMapBytes = true;
  ASSERT_EQ(rig.run(), VuRunEnd::Ended);
  std::ifstream map(path);
  ASSERT_TRUE(map.good());
  std::string line;
  unsigned blocks = 0, pairs = 0, bytes = 0;
  while (std::getline(map, line)) {
    if (line.rfind("B ", 0) == 0) {
      ++blocks;
      EXPECT_NE(line.find(" 16384 "), std::string::npos) << line;
    }
    if (line.rfind("P ", 0) == 0) ++pairs;
    if (line.rfind("X 535657", 0) == 0) ++bytes;
  }
  EXPECT_GE(blocks, 2u);
  EXPECT_GE(pairs, 5u);
  EXPECT_EQ(bytes, blocks);
}

}  // namespace
