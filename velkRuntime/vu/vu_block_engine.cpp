// runVuBlocks: the block engine's loop. It finds the block for (tpc, state)
// (the previous block's successors and the per-address table for the idle
// state first, then the block map), checks it against micro memory when the
// code may have changed, decodes a new variant when nothing fits, waits for
// a running XGKICK transfer before a block that kicks, and runs the block
// compiled or through its records, until the program ends, the budget is
// reached or a pair must run on the reference path.

#include "vu_block_runner.h"
#include "vu_interpreter.h"
#include "vu_jit.h"
#include "vu_switches.h"

#include <velkRuntime/core/neighbour_services.h>

#include <algorithm>
#include <cstring>

namespace {

uint64_t keyOf(uint32_t pc, uint32_t state) { return (pc / 8) | (static_cast<uint64_t>(state) << 16); }

bool wordsMatch(const VuBlock& b, const VuBlockRunContext& c) {
  auto wordAt = [&](uint32_t at) {
    uint32_t w;
    std::memcpy(&w, c.micro + at, 4);
    return w;
  };
  if (b.startPc + 8 > c.microSize) return b.firstLower == 0 && b.firstUpper == 0;
  if (wordAt(b.startPc) != b.firstLower || wordAt(b.startPc + 4) != b.firstUpper) return false;
  for (const VuInstruction& r : b.records)
    if (wordAt(r.pc) != r.lower || wordAt(r.pc + 4) != r.upper) return false;
  return true;
}

VuBlock* findBlock(VuBlockRunner& runner, VuBlockRunContext& c, VuBlock* previous, uint32_t pc) {
  VuBlockRunState& run = runner.runState;
  const uint32_t state = run.stateIndex;
  VuBlock* candidate = nullptr;
  if (previous)
    candidate = static_cast<uint32_t>(previous->nextPcA) == pc   ? previous->nextA
                : static_cast<uint32_t>(previous->nextPcB) == pc ? previous->nextB
                                                                 : nullptr;
  else if (state == 0)
    candidate = runner.stateZeroBlocks[pc / 8];
  if (candidate && (candidate->entryState != state || candidate->startPc != pc)) candidate = nullptr;
  VuBlock* found = nullptr;
  if (candidate && candidate->generation == c.generation) {
    found = candidate;
  } else {
    VuBlock*& head = runner.blockMap[keyOf(pc, state)];
    if (candidate && wordsMatch(*candidate, c)) found = candidate;
    for (VuBlock* b = head; b && !found; b = b->nextInChain)
      if (b->generation == c.generation || wordsMatch(*b, c)) found = b;
    if (!found) {
      (head ? runner.counters.newVariants : runner.counters.newKeys)++;
      runner.blocks.push_back(std::make_unique<VuBlock>());
      found = runner.blocks.back().get();
      const VuPairTables& t = c.vu->pairs;
      const VuDecodeInput input{t.timings.data(), t.entries.data(), t.pairCount(), c.microSize, runner.blockLimit};
      decodeVuBlock(pc, state, input, runner.stateTable, *found);
      found->stopByte = static_cast<uint8_t>(found->notBlockable | (found->hasDBit << 1) | (found->hasTBit << 2) |
                                             (found->startsWithKick << 3));
      found->nextInChain = head;
      head = found;
    }
  }
  found->generation = c.generation;
  if (previous) {
    if (previous->nextPcA < 0 || static_cast<uint32_t>(previous->nextPcA) == pc) {
      previous->nextPcA = static_cast<int32_t>(pc);
      previous->nextA = found;
    } else {
      previous->nextPcB = static_cast<int32_t>(pc);
      previous->nextB = found;
    }
  } else if (state == 0) {
    runner.stateZeroBlocks[pc / 8] = found;
  }
  if (found->neverBlockable) runner.singleStepMarks[pc / 8] = 1;
  return found;
}

}  // namespace

VuBlockRunResult runVuBlocks(VuBlockRunner& runner, VuBlockRunContext& c, uint64_t budgetEnd) {
  VuState& vu = *c.vu;
  VuRegisterBlock& regs = vu.regs;
  VuBlockRunState& run = runner.runState;
  run.cycleBudget = budgetEnd;
  run.loopCacheOwner = nullptr;
  run.stopConditions = static_cast<uint8_t>(1 | (regs.dBitEnable << 1) | (regs.tBitEnable << 2));
  if (runner.blocks.size() > runner.flushThreshold) {
    const VuPipelineState current = runner.stateTable.at(run.stateIndex);
    runner.resetBlockCache();
    static const VuPipelineState kIdle{};
    run.stateIndex = std::memcmp(&current, &kIdle, sizeof current) == 0 ? 0 : runner.stateTable.intern(current);
    ++runner.counters.flushes;
  }
  if (c.generation != runner.lastGeneration) {
    std::memset(runner.singleStepMarks, 0, sizeof runner.singleStepMarks);
    runner.lastGeneration = c.generation;
  }
  const VuSwitches& sw = vuSwitches();
  // Experiment modes 1 to 29 and 33 run every block on the interpreter, in
  // the form of that number (most are the ordinary one); the listed experiment
  // variants run their own code; otherwise the flag-tracking variant first
  // when the program never reads MAC or status, else (or when it cannot be
  // compiled) the ordinary code.
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  bool jit = sw.jit && vuJitAvailable() && !((experiment >= 1 && experiment <= 29) || experiment == 33) &&
                   !(runner.arena && runner.arena->broken);
  const unsigned flagVariant = !runner.deadFlagVariantAllowed || !vuHostHasSse41() ? 0u
                               : experiment == 102                                 ? kVuJitEliminateVariant
                                                                                   : kVuJitFlagVariant;
  const bool experimentVariant = isVuJitExperimentVariant(experiment);
  const unsigned variants[2] = {experimentVariant ? static_cast<unsigned>(experiment) : flagVariant,
                                experimentVariant ? static_cast<unsigned>(experiment) : 0u};
  const uint32_t form = experiment >= 1 && experiment <= 33 ? static_cast<uint32_t>(experiment) : 0;
  const uint32_t pairCount = vu.pairs.pairCount();
  VuBlock* previous = nullptr;
  for (;;) {
    const uint32_t pc = regs.tpc;
    if ((pc & 7) || pc / 8 >= pairCount || runner.singleStepMarks[pc / 8]) return VuBlockRunResult::Leave;
    VuBlock* block = findBlock(runner, c, previous, pc);
    if (block->notBlockable) return VuBlockRunResult::Leave;
    if ((block->hasDBit && regs.dBitEnable) || (block->hasTBit && regs.tBitEnable)) return VuBlockRunResult::Leave;
    if (block->startsWithKick && vu.kickActive) {
      syncXgkickToCycle(run, vu, run.cycle);
      const uint64_t left = budgetEnd > run.cycle + 1 ? budgetEnd - run.cycle - 1 : 0;
      const uint64_t waited = stepXgkickCycles(vu, left);
      ++runner.counters.kickWaits;
      runner.advancePipeline(regs, static_cast<uint32_t>(waited));
      run.kickSyncCycle = vu.kickActive || experiment == 173 ? run.cycle : ~0ull;
      if (vu.stopRequested) return VuBlockRunResult::Leave;
      // The wait used up what was left of the budget.
      if (vu.kickActive) return VuBlockRunResult::BudgetReached;
      previous = nullptr;
      continue;
    }
    if (run.cycle + block->lastIssue >= budgetEnd) return VuBlockRunResult::BudgetReached;
    bool ran = false;
    if (jit) {
      void* entry = nullptr;
      for (unsigned variant : variants) {
        const unsigned n = vuJitSlotOf(variant);
        VuCompiledSlot& slot = block->compiled[n];
        if (!slot.entry && !slot.tried) {
          compileVuBlock(runner, *block, c, n, vuJitOptionsFor(variant));
          // Code that could not be protected again: none of it runs.
          if (runner.arena && runner.arena->broken) {
            jit = false;
            break;
          }
        }
        if ((entry = slot.entry) || variant == variants[1]) break;
      }
      if (entry) {
        run.lastBlock = block;
        reinterpret_cast<VuCompiledBlock>(entry)(&regs, &run, &c);
        block = run.lastBlock;
        ++runner.counters.compiledRuns;
        ran = true;
      }
    }
    if (!ran) runner.counters.formPairs += executeDecodedBlock(*block, run, c, form);
    ++runner.counters.blocks;
    runner.counters.pairs += block->records.size();
    if (vu.stopRequested) return VuBlockRunResult::Leave;
    if (block->endsProgram) {
      syncXgkickToCycle(run, vu, run.cycle);
      const uint64_t kickCycles = stepXgkickCycles(vu, ~0ull);
      run.kickSyncCycle = ~0ull;
      const uint32_t drain = std::max<uint32_t>(static_cast<uint32_t>(kickCycles),
                                                runner.stateTable.at(run.stateIndex).drainCycles());
      runner.advancePipeline(regs, drain);
      return VuBlockRunResult::ProgramEnded;
    }
    previous = block;
  }
}
