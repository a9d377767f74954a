// The program runner on the reference path: stalls, the split execution of a
// pair (the upper result is computed before the lower half runs, so the lower
// half reads the old registers), pipelined writes, delay slots, the E, D and
// T bits, the budget, and the drain at the end of a program.

#include "vu_runner.h"
#include "vu.h"
#include "vu_block_runner.h"
#include "vu_float.h"
#include "vu_interpreter.h"
#include "vu_switches.h"

#include <velkRuntime/core/gs_time_total.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// runVuCore drives a run: it refreshes the pair tables, then alternates between the block engine,
// where allowed, and referenceStep, which executes a single pair at tpc. vu.cycle is the clock
// they share; ready times, queued writes and the budget are all measured in it, and advancing it
// is what retires due writes. A program that ends has its pipeline drained, while one that runs
// out of budget keeps its queues so that vuContinueProgram can resume it. vuStartProgram first
// finishes a VU1 program left over budget, and only then clears the pipeline and sets the start
// registers.
enum class Step { Next, Stop, Budget, Fault };

constexpr uint32_t kOne = 0x3F800000u;

// Bit n of slotMask stands for the cycles equal to n modulo 64, so the search looks at most one
// full turn ahead. At cycle 62 with only bit 1 set, d = 3 matches (65 & 63 = 1) and the answer is
// 65. UINT64_MAX means nothing is queued.
uint64_t nextBusySlotCycle(const VuState& vu) {
  if (!vu.wheel.slotMask) return UINT64_MAX;
  for (uint64_t d = 1; d <= 64; ++d)
    if (vu.wheel.slotMask & (1ull << ((vu.cycle + d) & 63))) return vu.cycle + d;
  return UINT64_MAX;
}

void forceZeroRegisters(VuState& vu) {
  vu.regs.vf[0].u[0] = vu.regs.vf[0].u[1] = vu.regs.vf[0].u[2] = 0;
  vu.regs.vf[0].u[3] = kOne;
  vu.regs.vi[0] = 0;
}

// The stored analysis is used only if the words just fetched are the ones it was made from, so
// code overwritten during a run is analysed afresh. The result may refer to the caller's scratch,
// which must outlive it.
const VuPairAnalysis& pairAt(VuState& vu, uint32_t lower, uint32_t upper, VuPairAnalysis& scratch) {
  const uint32_t slot = vu.regs.tpc / 8;
  const uint64_t words = (static_cast<uint64_t>(upper) << 32) | lower;
  if ((vu.regs.tpc & 7) || !vu.pairs.valid || slot >= vu.pairs.pairCount() || vu.pairs.code[slot] != words)
    return scratch = analyseVuPair(vu.unit, lower, upper);
  return vu.pairs.info[slot];
}

// Returns the latest ready cycle among everything the pair waits for, or the current cycle if
// nothing is outstanding. At cycle 100, with one operand ready at 103 and Q at 110, the answer is
// 110.
uint64_t issueCycle(const VuState& vu, const VuPairAnalysis& pair) {
  uint64_t at = vu.cycle;
  auto need = [&](uint64_t ready) {
    if (ready > at) at = ready;
  };
  for (const VuOpAnalysis* half : {&pair.upper, &pair.lower}) {
    // Lane masks have x in the highest bit: a mask of 0xA is x and z, which checks lanes 0 and 2.
    for (unsigned k = 0; k < half->readCount; ++k)
      for (unsigned lane = 0; lane < 4; ++lane)
        if (half->reads[k].lanes & (8u >> lane)) need(vu.vfLaneReady[half->reads[k].reg * 4 + lane]);
    for (unsigned reg = 1; reg < 16; ++reg)
      if (half->viReads & (1u << reg)) need(vu.viReady[reg]);
  }
  for (unsigned lane = 0; lane < 4; ++lane)
    if (pair.upper.accReads & (8u >> lane)) need(vu.accLaneReady[lane]);
  const VuOpAnalysis& lower = pair.lower;
  // A division waits for the pending Q as well, even when it does not read it, because there is a
  // single pendingQ to hold a result.
  if ((lower.unitClass == kVuClassFdiv || lower.waitsQ) && vu.pendingQ.pending) need(vu.pendingQ.readyCycle);
  if (lower.unitClass == kVuClassEfu) need(vu.efuBusyUntil);
  if (lower.waitsP)
    for (unsigned k = 0; k < 2; ++k)
      if (vu.wheel.pInUse & (1u << k)) need(vu.pendingP[k].readyCycle);
  // The end of a running kick is not known in advance, so this asks for one more cycle and relies
  // on the caller to ask again after each advance.
  if (lower.unitClass == kVuClassXgkick && vu.kickActive) need(vu.cycle + 1);
  return at;
}

void traceStep(const VuState& vu, uint32_t lower, uint32_t upper, uint32_t& printed) {
  const VuSwitches& sw = vuSwitches();
  // `printed` belongs to one run, so traceMax limits the lines of that run. A nonzero traceRun
  // also keeps the block engine off, which is why every executed pair passes through here.
  if (vu.unit != 1 || sw.traceRun == 0 || sw.traceRun != vu.runCount || printed >= sw.traceMax) return;
  ++printed;
  std::fprintf(stderr, "[vu1:paso] pc=0x%04x up=%08x lo=%08x\n", vu.regs.tpc, upper, lower);
}

// One pair at tpc.
Step referenceStep(VuState& vu, const VuRunMemories& run, uint64_t budgetEnd, uint32_t& traced) {
  VuRegisterBlock& r = vu.regs;
  uint32_t lowerWord, upperWord;
  std::memcpy(&lowerWord, run.micro + r.tpc, 4);
  std::memcpy(&upperWord, run.micro + r.tpc + 4, 4);
  VuPairAnalysis scratch;
  const VuPairAnalysis& pair = pairAt(vu, lowerWord, upperWord, scratch);
  ++vu.referencePairs;
  if (vu.unit == 1) {
    // The ring keeps the last 64 pairs, and the integer registers are recorded as they stand
    // before the pair runs.
    VuTraceEntry& t = vu.traceRing[vu.traceNext++ % 64];
    t.pc = r.tpc, t.upper = upperWord, t.lower = lowerWord;
    if (vuSwitches().viHistory)
      for (unsigned n = 0; n < 15; ++n) t.vi[n] = static_cast<int16_t>(r.vi[n + 1]);
  }
  traceStep(vu, lowerWord, upperWord, traced);
  // Reserved words are caught before any stall or execution, so tpc still points at the faulting
  // pair.
  if (pair.upper.reserved) {
    reportVuFault(vu, 1, upperWord);
    return Step::Fault;
  }
  if (pair.lower.reserved) {
    reportVuFault(vu, 0, lowerWord);
    return Step::Fault;
  }
  // Stall until every operand is ready.
  for (uint64_t at = issueCycle(vu, pair); at > vu.cycle; at = issueCycle(vu, pair)) {
    // The pair cannot issue within this budget: time moves to the end of the budget but tpc stays,
    // so a continued run works out the same pair's stall again.
    if (at >= budgetEnd) {
      vu.advanceCyclesTo(budgetEnd);
      return Step::Budget;
    }
    vu.advanceCyclesTo(at);
  }
  if (vu.cycle >= budgetEnd) return Step::Budget;

  const VuOpAnalysis& lower = pair.lower;
  // Only the lowest-numbered register in viWrites gets the delayed write below; zero means there
  // is none.
  uint8_t viReg = 0;
  for (unsigned reg = 1; reg < 16; ++reg)
    if (lower.viWrites & (1u << reg)) {
      viReg = static_cast<uint8_t>(reg);
      break;
    }
  // executeLowerWord writes straight into the register block, so the old values are kept here and
  // in savedLower to be put back until the latency has passed.
  const int32_t oldVi = viReg ? r.vi[viReg] : 0;

  VuUpperOutcome upper;
  evaluateUpperWord(vu, upperWord, upper);
  queueUpperFlags(vu, upper);
  const uint8_t lowerDest = lower.writeReg;
  const VuVector savedLower = r.vf[lowerDest];
  if (pair.iBit)
    r.i = vuClampFloat(lowerWord);
  else
    executeLowerWord(vu, lowerWord, run.data, run.dataSize);
  // The override set by the previous pair serves this pair's lower half only. It has to be cleared
  // before this pair may set its own further down.
  vu.viOverrideActive = 0;

  // A destination of VF0 or an empty lane mask counts as no write.
  const uint8_t upperDest = upper.destReg && upper.lanes ? upper.destReg : 0;
  if (upperDest) {
    // Issued at cycle 100, the result reaches the register at 104, and a pair that reads one of
    // these lanes stalls until then.
    vu.pushVfWrite(upperDest, upper.lanes, upper.result.value, 4);
    for (unsigned lane = 0; lane < 4; ++lane)
      if (upper.lanes & (8u >> lane)) vu.vfLaneReady[upperDest * 4 + lane] = vu.cycle + 4;
  }
  if (lowerDest) {
    // Takes the lower result out of the register, restores the old value and queues the result, so
    // following pairs do not see it early.
    const VuVector written = r.vf[lowerDest];
    r.vf[lowerDest] = savedLower;
    // When both halves write one register the upper result wins.
    if (lowerDest != pair.sameWriteReg && lowerDest != upperDest) {
      vu.pushVfWrite(lowerDest, lower.writeLanes, written, lower.latency);
      for (unsigned lane = 0; lane < 4; ++lane)
        if (lower.writeLanes & (8u >> lane)) vu.vfLaneReady[lowerDest * 4 + lane] = vu.cycle + lower.latency;
    }
  }
  if (upper.toAcc && upper.lanes) {
    // One cycle is just the step to the next pair, so a chain of accumulator operations runs
    // without stalls.
    vu.pushAccWrite(upper.lanes, upper.result.value, 1);
    for (unsigned lane = 0; lane < 4; ++lane)
      if (upper.lanes & (8u >> lane)) vu.accLaneReady[lane] = vu.cycle + 1;
  }
  if (viReg) {
    const int32_t written = r.vi[viReg];
    r.vi[viReg] = oldVi;
    // A zero viLatency means the integer result shares the instruction's general latency.
    const uint32_t latency = lower.viLatency ? lower.viLatency : lower.latency;
    vu.pushViWrite(viReg, written, latency);
    vu.viReady[viReg] = vu.cycle + latency;
    // A branch in the next pair reads the value from before the write.
    if (lower.viFromAlu) vu.setViOverride(viReg, oldVi);
  }

  // The lower half may have written VF0 or VI0 in place, and nothing above restores those.
  forceZeroRegisters(vu);
  r.tpc += 8;
  // Running off the end of micro memory wraps to its start; a taken branch below replaces this
  // address.
  if (r.tpc >= run.microSize) r.tpc = 0;
  // branchDelay counts the pairs that still run before the jump. If it is 1 here, this pair lowers
  // it to 0 and the next pair, the delay slot, sets tpc to the target.
  if (r.branchPending) {
    if (r.branchDelay == 0) {
      r.tpc = r.branchTarget & vu.addressMask();
      r.branchPending = 0;
    } else {
      --r.branchDelay;
    }
  }

  const uint8_t d = pair.dBit & r.dBitEnable, t = pair.tBit & r.tBitEnable;
  // A D or T stop on a branch is put off so that the delay slot still runs.
  const bool onBranch = (d || t) && lower.unitClass == kVuClassBranch;
  Step result = Step::Next;
  // Stops scheduled by the previous pair are tested before this pair's own bits. An E bit at 0x20
  // therefore only sets endPending, and the pair after it executes and returns Stop. An enabled D
  // or T bit on a pair that is not a branch stops at once, even if that pair also has the E bit.
  if (r.stopAfterDelaySlot) {
    r.stoppedByD = vu.deferredStopD;
    r.stoppedByT = vu.deferredStopT;
    result = Step::Stop;
  } else if (r.endPending) {
    result = Step::Stop;
  } else if ((d || t) && !onBranch) {
    r.stoppedByD = d;
    r.stoppedByT = t;
    result = Step::Stop;
  } else if (pair.eBit) {
    r.endPending = 1;
  } else if (onBranch) {
    r.stopAfterDelaySlot = 1;
    vu.deferredStopD = d;
    vu.deferredStopT = t;
  }
  // The cycle passes for the last pair too, and a stop requested by then outranks the pair's own
  // outcome.
  vu.advanceOneCycle();
  return vu.stopRequested ? Step::Fault : result;
}

// Queued writes and an active kick complete before the end is reported. The flags are cleared
// because vuContinueProgram leaves them alone, and a leftover one would stop the resumed program
// after its first pair.
void finishProgram(VuState& vu) {
  vu.drainPipeline();
  vu.regs.endPending = vu.regs.stopAfterDelaySlot = 0;
  vu.deferredStopD = vu.deferredStopT = 0;
}

uint32_t matrixFixCount = 0;  // row-2 repairs so far (game thread only)

// Some titles leave row 2 of the matrix at the start of VU1 data memory as a
// copy of row 1; this rebuilds it as the cross product of rows 0 and 1.
void repairMatrix(VuState& vu) {
  if (!vu.data || vu.dataSize < 64) return;
  float m[4][4];
  std::memcpy(m, vu.data, 64);
  // Only an exact, byte-for-byte copy of row 1 qualifies.
  if (std::memcmp(vu.data + 16, vu.data + 32, 16) != 0) return;
  // Compares the squared length, so no root is needed; a row containing NaN fails.
  auto unit = [](const float* row) {
    const float length = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
    return length > 0.98f && length < 1.02f;
  };
  // These checks limit the repair to what looks like a rotation with an affine last column, since
  // the same bytes could hold other data.
  if (!unit(m[0]) || !unit(m[1]) || m[0][3] != 0.0f || m[1][3] != 0.0f || m[3][3] != 1.0f) return;
  // Rows (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
  const float row2[4] = {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                         m[0][0] * m[1][1] - m[0][1] * m[1][0], 0.0f};
  std::memcpy(vu.data + 32, row2, 16);
  if (++matrixFixCount <= 3) std::fprintf(stderr, "[vu1:matriz] fila 2 rehecha (inicio=0x%04x)\n", vu.regs.tpc);
}

// The code-generation word that vouches for the run's micro memory: the
// memory object's own word for its own micro memory, none for another buffer.
const std::atomic<uint64_t>* codeWordOf(const VuRunMemories& run) {
  if (!run.memory || !run.micro) return nullptr;
  if (run.micro == run.memory->vu1Micro) return &run.memory->vu1CodeGeneration;
  if (run.micro == run.memory->vu0Micro) return &run.memory->vu0CodeGeneration;
  return nullptr;
}

// A start trusts the code-generation word; while the unit's runs are being
// verified it compares the micro memory as well and says so, once, when the
// code changed under an unchanged word (a writer that bypasses
// PS2Memory::writeVuMicro would otherwise run stale programs).
void refreshPairTables(VuState& vu, const VuRunMemories& run) {
  const VuSwitches& sw = vuSwitches();
  const bool verify = (vu.unit == 1 ? sw.verifyVu1 : sw.verifyVu0) != 0;
  const uint64_t before = vu.pairs.unannouncedChanges;
  vu.pairs.refresh(vu.unit, run.micro, run.microSize, codeWordOf(run), verify);
  if (before == 0 && vu.pairs.unannouncedChanges != 0)
    std::fprintf(stderr,
                 "[vu%u] micro memory changed without a new code generation (run %u); something writes it "
                 "behind PS2Memory::writeVuMicro\n",
                 vu.unit, vu.runCount);
}

// Experiment 3 keeps every unit on the reference path, 55 only VU0.
bool blocksEnabled(const VuState& vu) {
  const VuSwitches& sw = vuSwitches();
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  // vu1Blocks is the master switch: VU0 needs it in addition to vu0Blocks. Tracing forces the
  // reference path because only that path prints each pair.
  return sw.vu1Blocks && experiment != 3 && (vu.unit == 1 || (sw.vu0Blocks && experiment != 55)) &&
         sw.traceRun == 0 && !vu.referenceOnly;
}

// The run's truncating float mode: the SSE control word's rounding field,
// or under experiment 102 the C library's rounding mode (which sets the x87
// and SSE modes both). Restored on every way out of the run.
struct RunFloatMode {
  bool library = abExperimentMode.load(std::memory_order_relaxed) == 102;
  int libraryMode = 0;
  uint32_t saved = 0;
  RunFloatMode() {
    if (library) {
      // The library mode is read before anything changes it. Entering and leaving the SSE mode
      // here serves only to obtain `saved`, which runVuCore passes on as hostMxcsr in both
      // variants.
      libraryMode = std::fegetround();
      saved = vuEnterFloatMode();
      vuLeaveFloatMode(saved);
      std::fesetround(FE_TOWARDZERO);
    } else {
      saved = vuEnterFloatMode();
    }
  }
  ~RunFloatMode() {
    if (library)
      std::fesetround(libraryMode);
    else
      vuLeaveFloatMode(saved);
  }
};

}  // namespace

uint32_t vu1MatrixFixCount() { return matrixFixCount; }

// Needs tables that describe exactly this micro memory and contain no flag reader at all: a single
// FMAND anywhere, even in a program that is not running, refuses the variant.
bool vuDeadFlagVariantAllowed(const VuState& vu, const VuRunMemories& run) {
  return vu.unit == 1 && vuSwitches().deadFlags && abExperimentMode.load(std::memory_order_relaxed) != 99 &&
         run.micro && vu.pairs.valid && vu.pairs.micro == run.micro && vu.pairs.flagReadCount == 0;
}

namespace {

// The block engine from tpc, with the reference path's queues handed over
// and back.
VuBlockRunResult runBlocksFrom(VuState& vu, const VuRunMemories& run, uint64_t budgetEnd) {
  VuBlockRunner& runner = vuBlockRunnerOf(vu);
  const uint32_t pc = vu.regs.tpc;
  // The marks count only for the generation they were made in. A marked pair returns Leave, which
  // makes the caller run it on the reference path.
  if ((pc & 7) == 0 && pc / 8 < 2048 && runner.lastGeneration == vu.pairs.generation && runner.singleStepMarks[pc / 8])
    return VuBlockRunResult::Leave;
  if (!enterVuBlockEngine(runner, vu)) return VuBlockRunResult::Leave;
  runner.blockLimit = vuSwitches().blockMax;
  runner.deadFlagVariantAllowed = vuDeadFlagVariantAllowed(vu, run);
  VuBlockRunContext context{&vu, run.data, run.dataSize, run.microSize, run.micro, vu.pairs.generation, &runner};
  const VuBlockRunResult result = runVuBlocks(runner, context, budgetEnd);
  // Has to follow every successful entry, because the reference path continues from the queues
  // handed back here.
  leaveVuBlockEngine(runner, vu);
  // Counts only departures after blocks were tried, not the two early returns above.
  if (result == VuBlockRunResult::Leave) ++runner.counters.leaves;
  return result;
}

// Runs from the current tpc until the program ends, faults, leaves micro memory or uses up its
// budget. Start, continue and verification share it, so preparing the registers is left to the
// caller.
VuRunEnd runVuCore(VuState& vu, const VuRunMemories& run, uint32_t budget) {
  vu.data = run.data;
  vu.dataSize = run.dataSize;
  vu.micro = run.micro;
  vu.microSize = run.microSize;
  vu.gs = run.gs;
  vu.memory = run.memory;
  vu.faultReported = false;
  const RunFloatMode floatMode;
  vu.hostMxcsr = floatMode.saved;
  const uint64_t startCycle = vu.cycle;
  // The cycle counter carries on from run to run, so the limit is relative: at cycle 5000 a budget
  // of 1000 ends at 6000.
  const uint64_t budgetEnd = vu.cycle + budget;
  const uint32_t startTpc = vu.regs.tpc;
  // Comes before beforeVu1Run, so a dump holds the data the program really starts with.
  if (vu.unit == 1 && vuSwitches().matrixRepair) repairMatrix(vu);
  ++vu.runCount;
  if (vu.unit == 1) beforeVu1Run(vu, run, budget);
  // Read after the dumps, so writing files does not count as busy time.
  const uint64_t busyFrom = vu.unit == 1 ? readRunClock() : 0;
  const uint64_t gsTimeFrom = vu.unit == 1 ? gsTimeTotal.load(std::memory_order_relaxed) : 0;
  // The block runner may be created during the run, so its presence is tested on each call.
  auto pairsSoFar = [&vu] { return vu.referencePairs + (vu.blocks ? vu.blocks->counters.pairs : 0); };
  const uint64_t pairsBefore = pairsSoFar();
  uint32_t traced = 0;

  VuRunEnd end = VuRunEnd::Budget;
  // Effects due at the current cycle land before the first pair reads a register.
  vu.retireDueEffects();
  if (run.micro) refreshPairTables(vu, run);
  bool blocks = run.micro && blocksEnabled(vu);
  while (vu.cycle < budgetEnd) {
    if (vu.stopRequested) {
      end = VuRunEnd::Fault;
      break;
    }
    // A whole pair of 8 bytes must fit at tpc.
    if (!run.micro || vu.regs.tpc + 8 > run.microSize) {
      end = VuRunEnd::PastProgram;
      break;
    }
    if (blocks) {
      const VuBlockRunResult result = runBlocksFrom(vu, run, budgetEnd);
      if (result == VuBlockRunResult::ProgramEnded) {
        finishProgram(vu);
        end = VuRunEnd::Ended;
        break;
      }
      // The tail of the budget runs pair by pair.
      if (result == VuBlockRunResult::BudgetReached) blocks = false;
      // Otherwise one reference pair follows, so a pair the block engine will not take still makes
      // progress before blocks are tried again.
      if (vu.stopRequested || vu.cycle >= budgetEnd || vu.regs.tpc + 8 > run.microSize) continue;
    }
    const Step step = referenceStep(vu, run, budgetEnd, traced);
    if (step == Step::Stop) {
      finishProgram(vu);
      end = VuRunEnd::Ended;
      break;
    }
    if (step == Step::Fault) {
      end = VuRunEnd::Fault;
      break;
    }
    if (step == Step::Budget) break;
  }
  // Tells the next VU1 start that this program has to be finished first.
  vu.runUnfinished = end == VuRunEnd::Budget;
  if (vu.unit == 1) {
    const uint64_t busyTo = readRunClock();
    const uint64_t gsTimeTo = gsTimeTotal.load(std::memory_order_relaxed);
    // A clock reading that went backwards counts as zero and does not wrap to a huge duration.
    afterVu1Run(vu, busyTo > busyFrom ? busyTo - busyFrom : 0, pairsSoFar() - pairsBefore,
                gsTimeTo > gsTimeFrom ? gsTimeTo - gsTimeFrom : 0);
  }
  vu.regs.cycleMirror = vu.cycle;
  if (vu.unit == 1 && vu.runCount <= 60)
    std::fprintf(stderr, "[vu1:run] n=%u inicio=0x%04x fin=0x%04x ciclos=%llu fin_programa=%d parada=%d\n",
                 vu.runCount, startTpc, vu.regs.tpc, static_cast<unsigned long long>(vu.cycle - startCycle),
                 end == VuRunEnd::Ended ? 1 : 0, vu.stopRequested ? 1 : 0);
  return end;
}

// A VU1 program still running when the next one is started is finished
// first, as the unit itself would before taking the new start.
void finishUnfinishedProgram(VuState& vu, const VuRunMemories& run, uint32_t budget) {
  if (!vu.runUnfinished) return;
  if (!vu.budgetReported) {
    vu.budgetReported = true;
    std::fprintf(stderr,
                 "[vu%u] a micro-program ran past its budget of %u cycles (pc=0x%04x); it is finished before the next "
                 "start\n",
                 vu.unit, budget, vu.regs.tpc);
  }
  // Each turn grants another full budget, so with 1000 cycles the old program gets roughly 64,000
  // more. If it is still running after that it is abandoned, and the new start goes ahead.
  for (int chunk = 0; chunk < 64 && vu.runUnfinished; ++chunk) runVuCore(vu, run, budget);
  vu.runUnfinished = false;
}

}  // namespace

// Due writes retire before an active kick takes its step for the same cycle.
void VuState::advanceOneCycle() {
  ++cycle;
  regs.cycleMirror = cycle;
  retireDueEffects();
  if (kickActive) stepXgkick(*this);
}

// Skips idle cycles but stops one short of each busy slot, so that advanceOneCycle enters that
// cycle and retires its writes. From 100 to 120 with a write due at 107, it jumps to 106, steps to
// 107, jumps to 119 and steps to 120. An active kick needs every cycle, so nothing is skipped
// then.
void VuState::advanceCyclesTo(uint64_t target) {
  while (cycle < target) {
    if (!kickActive) {
      const uint64_t next = nextBusySlotCycle(*this);
      const uint64_t jumpTo = (next == UINT64_MAX ? target : next) - 1;
      if (jumpTo > cycle) cycle = jumpTo < target - 1 ? jumpTo : target - 1;
    }
    advanceOneCycle();
  }
}

void VuState::drainPipeline() {
  // Bounded: a wheel entry whose slot was lost would otherwise hold the run.
  for (uint32_t guard = 0; pipelineBusy() && guard < (1u << 22); ++guard) {
    // The same jump to just before the next busy slot; a kick in progress is stepped cycle by
    // cycle.
    if (!kickActive && wheel.slotMask) {
      const uint64_t next = nextBusySlotCycle(*this);
      if (next != UINT64_MAX && next > cycle + 1) cycle = next - 1;
    }
    advanceOneCycle();
  }
}

VuRunEnd vuStartProgram(VuState& vu, const VuRunMemories& run, uint32_t start, uint32_t top, uint32_t itop,
                        uint32_t budget) {
  // Comes before the registers and pipeline are reset, because the old program still needs its own
  // tpc, top, itop and queued writes.
  if (vu.unit == 1) finishUnfinishedProgram(vu, run, budget);
  vu.clearPipeline();
  VuRegisterBlock& r = vu.regs;
  r.tpc = start & vu.addressMask();
  vu.programStart = r.tpc;
  r.endPending = r.stopAfterDelaySlot = r.stoppedByD = r.stoppedByT = 0;
  r.top = top;
  r.itop = itop;
  r.branchPending = 0;
  r.branchTarget = r.branchDelay = 0;
  forceZeroRegisters(vu);
  // Only starts are offered for verification; continued runs go straight to runVuCore.
  if (vuVerificationDue(vu)) return verifyVuRun(vu, run, budget, runVuCore);
  return runVuCore(vu, run, budget);
}

// Resumes at the current tpc with queued writes, a pending branch and a pending end intact; apart
// from the new top and itop, only the D and T stop marks are cleared.
VuRunEnd vuContinueProgram(VuState& vu, const VuRunMemories& run, uint32_t top, uint32_t itop, uint32_t budget) {
  vu.regs.top = top;
  vu.regs.itop = itop;
  vu.regs.stoppedByD = vu.regs.stoppedByT = 0;
  return runVuCore(vu, run, budget);
}

