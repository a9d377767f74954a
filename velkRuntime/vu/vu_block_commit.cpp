// The block engine's commits: retire events, the pipeline advanced over a
// pipeline state, stores made while an XGKICK transfer reads data memory, and
// the hand-over between the reference path's queues and a pipeline state.

#include "vu_block_runner.h"
#include "vu_interpreter.h"
#include "vu_jit.h"

#include <velkRuntime/core/neighbour_services.h>

#include <bit>
#include <cstring>

namespace {

// Delivers results from the block engine's shadow copies into the visible registers when they fall
// due, and converts the reference path's write queues into an interned pipeline state and back.
// enterVuBlockEngine empties the queues into shadows plus a state number; retire events or
// advancePipeline deliver shadows, and leaveVuBlockEngine queues again what is still in flight.
// They share runState, whose cycle is the absolute time the state's relative counts start from, so
// cycle and stateIndex must change together. Flag entries sit in a ring of eight slots, indexed by
// the low three bits of their absolute retire cycle.
int32_t sign16(int32_t value) { return static_cast<int16_t>(value); }

bool laneIn(const uint64_t mask[2], unsigned lane) { return (mask[lane / 64] >> (lane % 64)) & 1; }

// The pipeline state keeps distances in single bytes, so a larger one saturates at 255 instead of
// wrapping to a small number.
uint8_t clampByte(uint64_t value) { return static_cast<uint8_t>(value > 255 ? 255 : value); }

}  // namespace

VuBlockRunner::VuBlockRunner(uint8_t unitNumber) : unit(unitNumber) {}
VuBlockRunner::~VuBlockRunner() = default;

// Blocks are keyed by state numbers and the run state points at blocks, so the map, the blocks,
// the state table and those pointers have to be dropped together; a surviving key would name a
// different state once the table refills.
void VuBlockRunner::resetBlockCache() {
  if (arena) arena->rewind();
  blockMap.clear();
  blocks.clear();
  stateTable.clear();
  std::memset(singleStepMarks, 0, sizeof singleStepMarks);
  std::memset(stateZeroBlocks, 0, sizeof stateZeroBlocks);
  runState.lastBlock = nullptr;
  runState.loopCacheOwner = nullptr;
}

VuBlockRunner& vuBlockRunnerOf(VuState& vu) {
  if (!vu.blocks) vu.blocks = std::make_unique<VuBlockRunner>(vu.unit);
  VuBlockRunner& runner = *vu.blocks;
  // A runner bound to a different VuState drops its blocks before it is bound to this one.
  if (runner.vu != &vu) {
    runner.resetBlockCache();
    runner.vu = &vu;
  }
  return runner;
}

// The bits of kinds select what is written: 1 MAC, 2 status, 4 sticky status, 8 clip. A status
// write replaces bits 0-3 and accumulates them into bits 6-9: status 5 over a register of 0x080
// gives 0x1C5. A sticky write replaces bits 6-11 outright and comes second, so it wins when both
// bits are set.
void applyVuFlagSlot(const VuFlagSlot& e, VuRegisterBlock& regs) {
  if (e.kinds & 6) {
    uint32_t s = regs.statusFlag;
    if (e.kinds & 2) s = (s & 0xFF0) | (((e.status & 0xF) | e.extraSticky) << 6) | (e.status & 0xF);
    if (e.kinds & 4) s = (e.status & 0xFC0) | (s & 0x3F);
    regs.statusFlag = s;
  }
  if (e.kinds & 1) regs.macFlag = e.mac;
  if (e.kinds & 8) regs.clipFlag = e.clip;
}

void applyRetireEvent(const VuRetireEvent& event, VuRegisterBlock& regs, VuBlockRunState& run) {
  switch (event.kind) {
    case kRetireVf: regs.vf[event.a] = mergeLanes(regs.vf[event.a], run.shadowVf[event.a], event.lanes); return;
    // Event cycles count from the block's start, so this lookup needs run.cycle to hold the start
    // cycle still.
    case kRetireFlag: applyVuFlagSlot(run.flagSlots[(run.cycle + event.cycle) & 7][event.a], regs); return;
    case kRetireQ:
      regs.q = run.shadowQ;
      // Bits 4 and 5 are replaced by this division's flags, while their sticky copies in bits 10
      // and 11 only accumulate: flags of 0x20 set 0x820.
      regs.statusFlag = (regs.statusFlag & 0xFCF) | ((run.shadowQFlags & 0x30) << 6) | (run.shadowQFlags & 0x30);
      return;
    case kRetireP: regs.p = run.shadowP[event.a]; return;
    case kRetireVi: regs.vi[event.a] = sign16(run.shadowVi[event.a]); return;
    default: return;
  }
}

// The transfer is stepped only where the block engine must see its effect:
// before a store (it may overwrite what is still to be sent), at the end of
// a block and before a block that kicks. A packet that turns out broken
// (a GIFtag the path refuses) therefore stops the run at the next of these
// points, a few pairs later than on the reference path, which steps it
// every cycle; the unit has then already run those pairs. A broken packet is
// a fault of the program either way, and stepping every cycle would cost
// the engine its speed.
void syncXgkickToCycle(VuBlockRunState& run, VuState& vu, uint64_t cycle) {
  // kickSyncCycle is the cycle up to which the transfer has been stepped. With no transfer it is
  // normally parked at the largest value, so this one comparison also ends the call for an idle
  // unit.
  if (run.kickSyncCycle >= cycle) return;
  const bool keepCycle = abExperimentMode.load(std::memory_order_relaxed) == 173;
  if (!vu.kickActive) {
    run.kickSyncCycle = keepCycle ? cycle : ~0ull;
    return;
  }
  if (xgkickStepsOneCycleAtATime()) {
    while (run.kickSyncCycle < cycle) {
      ++run.kickSyncCycle;
      if (!vu.kickActive) {
        run.kickSyncCycle = cycle;
        break;
      }
      stepXgkick(vu);
    }
    return;
  }
  // The cycles owed are handed over in one call: synced to 100 and asked for 104, the transfer
  // advances by four.
  stepXgkickCycles(vu, cycle - run.kickSyncCycle);
  run.kickSyncCycle = vu.kickActive || keepCycle ? cycle : ~0ull;
}

void writeBlockStore(VuBlockRunState& run, VuBlockRunContext& context, uint64_t cycle, uint32_t address,
                     const VuVector& value, uint8_t lanes) {
  // The transfer catches up before memory changes, so that it still sends the old bytes for the
  // cycles before this store. This happens even when the store is then dropped for reaching past
  // the end of data memory.
  syncXgkickToCycle(run, *context.vu, cycle);
  if (!context.data || address + 16 > context.dataSize) return;
  VuVector old;
  std::memcpy(&old, context.data + address, 16);
  const VuVector merged = mergeLanes(old, value, lanes);
  std::memcpy(context.data + address, &merged, 16);
}

// Call this once for each executed pair. A pending branch with branchDelay 0 means the pair just
// run was the delay slot, so the target replaces the sequential address; otherwise the count drops
// by one. The sequential address wraps to 0 at the end of micro memory.
void advanceBlockPc(const VuInstruction& record, VuRegisterBlock& regs, const VuBlockRunContext& context) {
  regs.tpc = record.pc + 8 >= context.microSize ? 0 : record.pc + 8;
  if (!regs.branchPending) return;
  if (regs.branchDelay == 0) {
    regs.tpc = regs.branchTarget & (context.vu->unit == 1 ? 0x3FFFu : 0xFFFu);
    regs.branchPending = 0;
  } else {
    --regs.branchDelay;
  }
}

void VuBlockRunner::advancePipeline(VuRegisterBlock& regs, uint32_t n) {
  VuBlockRunState& run = runState;
  if (n == 0) return;
  // State 0 has nothing in flight and no register to wait for, so only the clock moves.
  if (run.stateIndex == 0) {
    run.cycle += n;
    return;
  }
  const VuPipelineState s = stateTable.at(run.stateIndex);
  VuPipelineState next{};
  for (unsigned k = 1; k <= 4; ++k)
    for (unsigned word = 0; word < 2; ++word) {
      const uint64_t bits = s.pendingLanes[k - 1][word];
      if (!bits) continue;
      // A lane due after the n cycles moves closer: with n = 2, lanes due in 1 or 2 cycles are
      // delivered, and those due in 3 or 4 become due in 1 or 2.
      if (k > n) {
        next.pendingLanes[k - n - 1][word] |= bits;
        continue;
      }
      for (uint64_t left = bits; left; left &= left - 1) {
        const unsigned lane = word * 64 + static_cast<unsigned>(std::countr_zero(left));
        regs.vf[lane / 4].u[lane % 4] = run.shadowVf[lane / 4].u[lane % 4];
      }
    }
  // Cycles are walked in ascending order because flag entries and Q both modify the status
  // register and its sticky bits: an older entry has to land before a younger one. Within a cycle,
  // entry 0 goes first, then entry 1, then Q.
  for (unsigned i = 1; i <= 16; ++i) {
    if (i <= 4)
      for (unsigned e = 0; e < 2; ++e) {
        if (!((s.pendingFlagWrites >> (2 * (i - 1) + e)) & 1)) continue;
        if (i <= n)
          applyVuFlagSlot(run.flagSlots[(run.cycle + i) & 7][e], regs);
        else
          next.pendingFlagWrites |= static_cast<uint8_t>(1u << (2 * (i - n - 1) + e));
      }
    if (s.qReady == i) {
      if (i <= n) {
        const uint32_t f = run.shadowQFlags & 0x30;
        regs.q = run.shadowQ;
        regs.statusFlag = (regs.statusFlag & 0xFCF) | f | (f << 6);
      } else {
        next.qReady = static_cast<uint8_t>(i - n);
      }
    }
  }
  if (s.qReady > 16) next.qReady = static_cast<uint8_t>(s.qReady > n ? s.qReady - n : 0);
  for (unsigned k = 0; k < 2; ++k) {
    if (!s.pReady[k]) continue;
    if (s.pReady[k] <= n)
      regs.p = run.shadowP[k];
    else
      next.pReady[k] = static_cast<uint8_t>(s.pReady[k] - n);
  }
  for (unsigned r = 0; r < 16; ++r) {
    if (s.viPending[r]) {
      if (s.viPending[r] <= n)
        regs.vi[r] = sign16(run.shadowVi[r]);
      else
        next.viPending[r] = static_cast<uint8_t>(s.viPending[r] - n);
    }
    // Distances stop at 0 once passed, so situations that differ only in elapsed waits end up as
    // the same interned state.
    next.viReady[r] = static_cast<uint8_t>(s.viReady[r] > n ? s.viReady[r] - n : 0);
    next.viSuperseded[r] = static_cast<uint8_t>(s.viSuperseded[r] > n ? s.viSuperseded[r] - n : 0);
  }
  next.efuBusy = static_cast<uint8_t>(s.efuBusy > n ? s.efuBusy - n : 0);
  next.inDelaySlot = s.inDelaySlot;
  // The clock moves only here, because the flag slots above are looked up relative to the old
  // cycle.
  run.cycle += n;
  static const VuPipelineState kIdle{};
  run.stateIndex = std::memcmp(&next, &kIdle, sizeof next) == 0 ? 0 : stateTable.intern(next);
}

// Returns false when a pipeline state cannot express the unit's situation; vu is then unchanged
// and the reference path can carry on with its queues. A pending branch is accepted only if the
// next pair is its delay slot.
bool enterVuBlockEngine(VuBlockRunner& runner, VuState& vu) {
  const VuRegisterBlock& r = vu.regs;
  if (r.endPending || r.stopAfterDelaySlot || (r.branchPending && r.branchDelay != 0)) return false;
  // Pending stores and ACC writes have no field in the pipeline state.
  if (vu.wheel.storeInUse || vu.wheel.accInUse) return false;
  // A transfer owed more than one cycle of copying cannot be expressed by the
  // block engine's sync cycle.
  if (vu.kickActive && vu.kickCredit > 1) return false;
  VuBlockRunState& run = runner.runState;
  VuPipelineState s{};
  const uint64_t now = vu.cycle;
  for (uint32_t used = vu.wheel.vfInUse; used; used &= used - 1) {
    const VuVfWrite& w = vu.vfWrites[std::countr_zero(used)];
    if (!w.laneMask) continue;
    // The state has room for VF lanes due in 1 to 4 cycles only.
    if (w.readyCycle <= now || w.readyCycle > now + 4) return false;
    const unsigned k = static_cast<unsigned>(w.readyCycle - now);
    for (unsigned lane = 0; lane < 4; ++lane)
      if (w.laneMask & (8u >> lane)) {
        // Lane masks hold lane 0 in bit 3, whereas the state numbers lanes upwards: register 17,
        // lane 2 is lane 70, which is bit 6 of word 1.
        const unsigned n = w.reg * 4u + lane;
        s.pendingLanes[k - 1][n / 64] |= 1ull << (n % 64);
        run.shadowVf[w.reg].u[lane] = w.value.u[lane];
      }
  }
  for (uint32_t used = vu.wheel.viInUse; used; used &= used - 1) {
    const VuViWrite& w = vu.viWrites[std::countr_zero(used)];
    if (w.readyCycle <= now) return false;
    const uint8_t k = clampByte(w.readyCycle - now);
    // Only the newest write to a VI register may deliver a value. For replaced ones just the
    // latest retire cycle is kept, since they still occupy the pipeline.
    if (w.seq == vu.viWriteSeq[w.reg]) {
      s.viPending[w.reg] = k;
      run.shadowVi[w.reg] = w.value;
    } else if (k > s.viSuperseded[w.reg]) {
      s.viSuperseded[w.reg] = k;
    }
  }
  for (unsigned reg = 1; reg < 16; ++reg)
    if (vu.viReady[reg] > now) s.viReady[reg] = clampByte(vu.viReady[reg] - now);
  for (uint32_t used = vu.wheel.flagInUse; used; used &= used - 1) {
    const VuFlagWrite& f = vu.flagWrites[std::countr_zero(used)];
    if (f.readyCycle <= now || f.readyCycle > now + 4) return false;
    const unsigned k = static_cast<unsigned>(f.readyCycle - now), sub = f.fromLower;
    const uint8_t bit = static_cast<uint8_t>(1u << (2 * (k - 1) + sub));
    // A slot holds one entry per cycle and source, so a second one for the same place is refused.
    if (s.pendingFlagWrites & bit) return false;
    s.pendingFlagWrites |= bit;
    run.flagSlots[f.readyCycle & 7][sub] = {
        f.macValue, f.statusValue, f.stickyExtra, f.clipValue,
        static_cast<uint8_t>(f.writesMac | (f.writesStatus << 1) | (f.setsSticky << 2) | (f.writesClip << 3)), {}};
  }
  if (vu.pendingQ.pending) {
    if (vu.pendingQ.readyCycle <= now) return false;
    s.qReady = clampByte(vu.pendingQ.readyCycle - now);
    run.shadowQ = vu.pendingQ.value;
    run.shadowQFlags = vu.pendingQ.divFlags;
  }
  for (unsigned k = 0; k < 2; ++k)
    if (vu.wheel.pInUse & (1u << k)) {
      if (vu.pendingP[k].readyCycle <= now) return false;
      s.pReady[k] = clampByte(vu.pendingP[k].readyCycle - now);
      run.shadowP[k] = vu.pendingP[k].value;
    }
  if (vu.efuBusyUntil > now) s.efuBusy = clampByte(vu.efuBusyUntil - now);
  s.inDelaySlot = r.branchPending;

  // The queues now live in the state; the XGKICK transfer stays where it is.
  for (unsigned slot = 0; slot < 64; ++slot)
    if (vu.wheel.slotMask & (1ull << slot)) vu.wheel.slots[slot] = 0;
  // The refusals all lie above, so the queues are emptied only once the hand-over is certain. Left
  // in place, their writes would exist both here and in the state.
  vu.wheel.slotMask = 0;
  vu.wheel.flagInUse = vu.wheel.pInUse = vu.wheel.vfInUse = vu.wheel.viInUse = 0;
  std::memset(vu.wheel.vfPendingBy, 0, sizeof vu.wheel.vfPendingBy);
  vu.pendingQ = {};
  vu.pendingP[0] = vu.pendingP[1] = {};
  run.cycle = now;
  // Experiment 173 keeps the sync cycle even with no transfer in flight.
  run.kickSyncCycle = vu.kickActive || abExperimentMode.load(std::memory_order_relaxed) == 173 ? now : ~0ull;
  static const VuPipelineState kIdle{};
  run.stateIndex = std::memcmp(&s, &kIdle, sizeof s) == 0 ? 0 : runner.stateTable.intern(s);
  return true;
}

void leaveVuBlockEngine(VuBlockRunner& runner, VuState& vu) {
  VuBlockRunState& run = runner.runState;
  syncXgkickToCycle(run, vu, run.cycle);
  // The clock is set before the ready times below, which are absolute and computed from it.
  vu.cycle = run.cycle;
  vu.regs.cycleMirror = vu.cycle;
  std::memset(vu.vfLaneReady, 0, sizeof vu.vfLaneReady);
  std::memset(vu.viReady, 0, sizeof vu.viReady);
  std::memset(vu.accLaneReady, 0, sizeof vu.accLaneReady);
  vu.efuBusyUntil = 0;
  if (run.stateIndex == 0) return;
  const VuPipelineState s = runner.stateTable.at(run.stateIndex);
  // Lanes of one register due in the same cycle are gathered into a single queued write. Register
  // 0 is skipped here and in the VI loop.
  for (unsigned k = 1; k <= 4; ++k)
    for (unsigned reg = 1; reg < 32; ++reg) {
      uint8_t lanes = 0;
      for (unsigned lane = 0; lane < 4; ++lane)
        if (laneIn(s.pendingLanes[k - 1], reg * 4 + lane)) {
          lanes |= static_cast<uint8_t>(8u >> lane);
          vu.vfLaneReady[reg * 4 + lane] = vu.cycle + k;
        }
      if (lanes) vu.pushVfWrite(static_cast<uint8_t>(reg), lanes, run.shadowVf[reg], k);
    }
  for (unsigned reg = 1; reg < 16; ++reg) {
    if (s.viReady[reg]) vu.viReady[reg] = vu.cycle + s.viReady[reg];
    // A write a later one replaced still holds its place in the pipeline
    // until it retires (writing nothing): the current write, made after it,
    // owns the register; alone, it leaves the register a fresh sequence.
    if (s.viSuperseded[reg]) {
      vu.pushViWrite(static_cast<uint8_t>(reg), 0, s.viSuperseded[reg]);
      vu.viWriteSeq[reg] = ++vu.writeSeq;
    }
    if (s.viPending[reg]) vu.pushViWrite(static_cast<uint8_t>(reg), run.shadowVi[reg], s.viPending[reg]);
  }
  for (unsigned k = 1; k <= 4; ++k)
    for (uint8_t sub = 0; sub < 2; ++sub) {
      if (!((s.pendingFlagWrites >> (2 * (k - 1) + sub)) & 1)) continue;
      // The slot index matches the one used on entry, as run.cycle + k is the entry's absolute
      // retire cycle.
      const VuFlagSlot& e = run.flagSlots[(run.cycle + k) & 7][sub];
      vu.queueFlagEntry(k, e.mac, e.status, e.extraSticky, e.clip, e.kinds, sub);
    }
  if (s.qReady) vu.pushQ(run.shadowQ, s.qReady, run.shadowQFlags);
  for (unsigned k = 0; k < 2; ++k)
    if (s.pReady[k]) vu.pushPInSlot(k, run.shadowP[k], s.pReady[k]);
  if (s.efuBusy) vu.efuBusyUntil = vu.cycle + s.efuBusy;
  // The pending results belong to the queues again; keeping the old number would let a later
  // advance deliver them a second time.
  run.stateIndex = 0;
}
