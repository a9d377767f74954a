// decodeVuBlock: the static schedule of a straight run of pairs from a known
// pipeline state, the records the executors follow, the retire events and
// the exit state; and the table of interned pipeline states.
//
// Two passes. The scheduling pass issues each pair at the first cycle at
// which everything it reads is ready (the reference path's stall rules, over
// ready cycles relative to the block start) and decides where the block
// ends. The record pass follows the same cycles and keeps, for each VF lane,
// VI register, flag write, Q and P, whether a value is in flight and when it
// lands, so that every landing becomes an event at its cycle and whatever is
// still in flight at the end becomes the exit state.

#include "vu_block.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull;

// Every byte of the object counts, padding included, just as in the memcmp in intern, so two
// states share a number only when they are equal byte for byte.
uint64_t hashState(const VuPipelineState& state) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&state);
  uint64_t h = kFnvStart;
  for (size_t n = 0; n < sizeof state; ++n) h = (h ^ bytes[n]) * kFnvPrime;
  return h;
}

// A lane number is register * 4 + component, 128 in total over two words. Lane 70 is component 2
// of register 17 and sits in word 1, bit 6.
bool laneIn(const uint64_t mask[2], unsigned lane) { return (mask[lane / 64] >> (lane % 64)) & 1; }
void addLane(uint64_t mask[2], unsigned lane) { mask[lane / 64] |= 1ull << (lane % 64); }

struct Scheduled {
  uint32_t pc;
  uint16_t issue;
  uint8_t pSlot;
};

// The record pass's model of what is in flight.
struct Model {
  uint8_t laneStatus[128] = {};  // 0 nothing, 1 lands inside the block, 2 after it
  // Landing cycle counted from the block start; it has meaning only while laneStatus is non-zero.
  uint16_t laneReady[128] = {};
  uint8_t viStatus[16] = {};
  uint16_t viReady[16] = {};
  // Landing cycle of a write that a newer write to the same register replaced. It produces no
  // event and is kept so that the exit state still knows about it; 0 means none.
  uint16_t viSuperseded[16] = {};
  struct Flag {
    uint16_t cycle;
    uint8_t sub;
  };
  std::vector<Flag> flags;
  // Zero means nothing is in flight. Real landings are at cycle 1 or later, so the two cannot be
  // confused.
  uint16_t qReady = 0, pReady[2] = {};
  uint16_t advanced = 0;
  uint16_t cycles = 0;

  // Walks every cycle after the last one handled up to and including c, so events come out in
  // cycle order, and within a cycle as VF, flags, Q, P, VI. The executor applies them in this
  // order. Writes with status 2 are passed over, and a c already reached does nothing.
  void advanceTo(uint16_t c, std::vector<VuRetireEvent>& events) {
    for (uint16_t i = static_cast<uint16_t>(advanced + 1); i <= c; ++i) {
      for (unsigned reg = 0; reg < 32; ++reg) {
        uint8_t lanes = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
          const unsigned n = reg * 4 + lane;
          if (laneStatus[n] == 1 && laneReady[n] == i) {
            // Lane masks run from bit 3 for component 0 down to bit 0 for component 3. Lanes of
            // one register that land together share one event.
            lanes |= static_cast<uint8_t>(8u >> lane);
            laneStatus[n] = 0;
          }
        }
        if (lanes) events.push_back({kRetireVf, static_cast<uint8_t>(reg), lanes, i});
      }
      for (size_t k = 0; k < flags.size();) {
        if (flags[k].cycle == i) {
          events.push_back({kRetireFlag, flags[k].sub, 0, i});
          // The next element moves into position k, so k must stay where it is.
          flags.erase(flags.begin() + static_cast<long>(k));
        } else {
          ++k;
        }
      }
      if (qReady == i) {
        events.push_back({kRetireQ, 0, 0, i});
        qReady = 0;
      }
      for (uint8_t s = 0; s < 2; ++s)
        if (pReady[s] == i) {
          events.push_back({kRetireP, s, 0, i});
          pReady[s] = 0;
        }
      for (unsigned reg = 0; reg < 16; ++reg) {
        if (viStatus[reg] == 1 && viReady[reg] == i) {
          events.push_back({kRetireVi, static_cast<uint8_t>(reg), 0, i});
          viStatus[reg] = 0;
        }
        if (viSuperseded[reg] && viSuperseded[reg] <= i) viSuperseded[reg] = 0;
      }
    }
    advanced = std::max(advanced, c);
  }
};

}  // namespace

// Cycles until the last pending write has landed. Flag writes take two bits per cycle: bit 5 set
// means k = 2, so 3 cycles. The stall limits viReady and efuBusy are not counted, as nothing lands
// from them.
uint32_t VuPipelineState::drainCycles() const {
  uint32_t cycles = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (pendingLanes[k][0] || pendingLanes[k][1] || ((pendingFlagWrites >> (2 * k)) & 3)) cycles = k + 1;
  for (unsigned r = 0; r < 16; ++r) cycles = std::max<uint32_t>(cycles, std::max(viPending[r], viSuperseded[r]));
  cycles = std::max<uint32_t>(cycles, qReady);
  return std::max<uint32_t>(cycles, std::max(pReady[0], pReady[1]));
}

void VuPipelineStateTable::clear() {
  states_.clear();
  index_.clear();
  // The idle state must go in first: the engine treats number 0 as idle. Numbers handed out before
  // the clear no longer mean anything.
  intern(VuPipelineState{});
}

// The number is the position in states_, which only grows until clear, so numbers stay valid as
// the table fills. States with the same hash share a list, and memcmp tells them apart.
uint32_t VuPipelineStateTable::intern(const VuPipelineState& state) {
  const uint64_t h = hashState(state);
  std::vector<uint32_t>& list = index_[h];
  for (uint32_t number : list)
    if (std::memcmp(&states_[number], &state, sizeof state) == 0) return number;
  states_.push_back(state);
  const uint32_t number = static_cast<uint32_t>(states_.size() - 1);
  list.push_back(number);
  return number;
}

// Returns 0 for a decoded block, 1 when this address can never start one, and 2 when it cannot
// from this entry state. After 1 or 2 the records and events are empty and exitState is not set.
int decodeVuBlock(uint32_t startPc, uint32_t entryState, const VuDecodeInput& in, VuPipelineStateTable& table,
                  VuBlock& b) {
  const VuPipelineState entry = table.at(entryState);
  b.startPc = startPc;
  b.entryState = entryState;
  const bool startInside = (startPc & 7) == 0 && startPc / 8 < in.pairCount;
  // A start outside the program keeps zero words, which is what wordsMatch in the engine expects
  // for such a block.
  b.firstLower = startInside ? in.entries[startPc / 8].lowerWord : 0;
  b.firstUpper = startInside ? in.entries[startPc / 8].upperWord : 0;
  b.records.clear();
  b.events.clear();

  // --- scheduling pass -------------------------------------------------------------
  uint16_t laneReady[128] = {};
  for (unsigned k = 0; k < 4; ++k)
    for (unsigned lane = 0; lane < 128; ++lane)
      if (laneIn(entry.pendingLanes[k], lane)) laneReady[lane] = static_cast<uint16_t>(k + 1);
  // ACC needs no entry state: its writes are ready at issue + 1, which is no later than the
  // block's end.
  uint16_t viReady[16], accReady[4] = {};
  for (unsigned r = 0; r < 16; ++r) viReady[r] = entry.viReady[r];
  uint16_t qBusy = entry.qReady, pReady[2] = {entry.pReady[0], entry.pReady[1]}, efuBusy = entry.efuBusy;
  // g is the role of the next pair: 0 ordinary, 1 the delay slot of a branch, 2 the pair after an
  // E bit. A block may start in role 1 when the branch ended the previous block.
  int g = entry.inDelaySlot ? 1 : 0;
  // h is the earliest cycle at which the next pair can issue, before any stall.
  uint16_t h = 0;
  uint32_t i = 0, a = startPc;
  bool stopFlag = false, stopped = false, exitInDelaySlot = false;
  std::vector<Scheduled> list;
  auto entryAt = [&](uint32_t address) -> const VuPairEntry* {
    return (address & 7) == 0 && address / 8 < in.pairCount ? &in.entries[address / 8] : nullptr;
  };
  // Execution wraps to address 0 after the last pair.
  auto nextOf = [&](uint32_t address) { return address + 8 < in.programBytes ? address + 8 : 0u; };
  for (;;) {
    const VuPairEntry* e = entryAt(a);
    if (!e) {
      stopped = true;
      break;
    }
    const VuPairTiming& t = in.timings[a / 8];
    bool takeable = e->blockable && i < in.blockLimit;
    // Kicks and D or T bits are accepted only on a block's first pair, so that the engine can wait
    // for a transfer or leave before anything in the block has run.
    if (i > 0 && (e->isKick || e->dBit || e->tBit)) takeable = false;
    if (g == 1 && (e->isBranch || e->eBit)) {
      // stopFlag marks a refusal that depends on the entry state. The same pair may well start a
      // block when it is not in a delay slot, so the address must not be marked for good.
      stopped = stopFlag = true;
      break;
    }
    if (g == 2 && (e->isBranch || e->eBit)) {
      stopped = true;
      break;
    }
    // An E-bit pair is taken only together with the pair after it, so that the program's end falls
    // on a block's end. With a limit of 32, an E bit at i = 31 is left to start the next block.
    if (g == 0 && e->eBit) {
      const VuPairEntry* slot = entryAt(nextOf(a));
      const bool slotFits = !e->isBranch && i + 1 < in.blockLimit && slot && slot->blockable && !slot->isBranch &&
                            !slot->eBit && !slot->isKick && !slot->dBit && !slot->tBit;
      if (!slotFits) {
        stopped = true;
        break;
      }
    }
    if (!takeable) {
      stopped = true;
      break;
    }
    // The pair issues at the latest of h and the ready cycles of what it reads. With h = 5 and a
    // source lane ready at 8, it issues at 8.
    uint16_t w = h;
    for (unsigned k = 0; k < t.vfReadCount; ++k) w = std::max(w, laneReady[t.vfReads[k]]);
    for (unsigned r = 1; r < 16; ++r)
      if (t.viReads & (1u << r)) w = std::max(w, viReady[r]);
    for (unsigned k = 0; k < t.accReadCount; ++k) w = std::max(w, accReady[t.accReadLanes[k]]);
    if (t.specialStall) {
      if ((e->isFdiv || e->waitsQ) && qBusy > h) w = std::max(w, qBusy);
      if (e->isEfu) w = std::max(w, efuBusy);
      if (e->waitsP)
        for (uint16_t ready : pReady)
          if (ready > h) w = std::max(w, ready);
    }
    uint8_t pSlot = 0;
    if (e->pLatency) {
      if (pReady[0] > w && pReady[1] > w) {
        // Both EFU result slots still busy: the reference path handles it.
        if (i == 0) {
          b.notBlockable = 1;
          return 2;
        }
        // The branch is already in the list but its delay slot is not, so the next block has to
        // start in role 1.
        exitInDelaySlot = g == 1;
        break;
      }
      pSlot = pReady[0] <= w ? 0 : 1;
    }
    list.push_back({a, w, pSlot});
    // Lower writes go first so that the upper latency stands when both halves write the same lane.
    for (unsigned k = 0; k < t.lowerWriteCount; ++k) laneReady[t.lowerWrites[k]] = static_cast<uint16_t>(w + t.lowerLatency);
    for (unsigned k = 0; k < t.upperWriteCount; ++k) laneReady[t.upperWrites[k]] = static_cast<uint16_t>(w + t.upperLatency);
    for (unsigned r = 1; r < 16; ++r)
      if (t.viWrites & (1u << r)) viReady[r] = static_cast<uint16_t>(w + t.viLatency);
    for (unsigned k = 0; k < t.accWriteCount; ++k) accReady[t.accWriteLanes[k]] = static_cast<uint16_t>(w + 1);
    if (e->qLatency) qBusy = static_cast<uint16_t>(w + e->qLatency);
    if (e->pLatency) {
      pReady[pSlot] = static_cast<uint16_t>(w + e->pLatency);
      // The unit is free one cycle before its result lands, which is why two P slots exist. An
      // operation issued at 4 with latency 12 lands at 16; the next may issue at 15, finds slot 0
      // still busy (16 > 15) and takes slot 1.
      efuBusy = static_cast<uint16_t>(w + e->pLatency - 1);
    }
    if (i == 0) b.startsWithKick = e->isKick;
    // These bits are only ORed in, so b must arrive freshly constructed.
    b.hasDBit |= e->dBit;
    b.hasTBit |= e->tBit;
    h = static_cast<uint16_t>(w + 1);
    if (g == 1) break;
    if (g == 2) {
      b.endsProgram = 1;
      break;
    }
    ++i;
    g = e->eBit ? 2 : e->isBranch ? 1 : 0;
    a = nextOf(a);
  }
  if (stopped) {
    if (list.empty()) {
      b.notBlockable = 1;
      // neverBlockable makes the engine mark the address for single stepping, so it is set only
      // when the refusal does not depend on the entry state.
      b.neverBlockable = stopFlag ? 0 : 1;
      return stopFlag ? 2 : 1;
    }
    exitInDelaySlot = g == 1;
  }
  b.cycles = h;
  // The engine compares this with the budget before it starts the block, so the last pair still
  // issues within it.
  b.lastIssue = list.back().issue;

  // --- record pass -----------------------------------------------------------------
  Model m;
  m.cycles = b.cycles;
  for (unsigned k = 0; k < 4; ++k)
    for (unsigned lane = 0; lane < 128; ++lane)
      if (laneIn(entry.pendingLanes[k], lane)) {
        m.laneReady[lane] = static_cast<uint16_t>(k + 1);
        // This needs the block length, which is why scheduling has to be finished first.
        m.laneStatus[lane] = k + 1 > b.cycles ? 2 : 1;
      }
  for (unsigned r = 0; r < 16; ++r) {
    if (entry.viPending[r]) {
      m.viReady[r] = entry.viPending[r];
      m.viStatus[r] = entry.viPending[r] > b.cycles ? 2 : 1;
    }
    m.viSuperseded[r] = entry.viSuperseded[r];
  }
  for (unsigned k = 0; k < 4; ++k)
    for (uint8_t s = 0; s < 2; ++s)
      if ((entry.pendingFlagWrites >> (2 * k + s)) & 1) m.flags.push_back({static_cast<uint16_t>(k + 1), s});
  m.qReady = entry.qReady;
  m.pReady[0] = entry.pReady[0];
  m.pReady[1] = entry.pReady[1];

  const size_t count = list.size();
  b.records.resize(count);
  // Decides whether a result can go straight into the register at issue. It goes to the shadow
  // copy if it lands after the block, or if a pair issuing before the landing cross-reads or
  // rewrites its lanes. For ready = 7, a clashing pair at 5 forces the shadow, one at 7 does not.
  // Ordinary reads need no check, since the scheduling pass stalls them until ready.
  auto chooseResultMode = [&](size_t j, uint8_t reg, uint8_t lanes, uint16_t ready) -> uint8_t {
    uint8_t mode = kResultNow, status = 0;
    if (ready > b.cycles) {
      mode = kResultShadow;
      status = 2;
    } else {
      for (size_t k = j + 1; k < count && list[k].issue < ready; ++k) {
        const VuPairEntry& later = in.entries[list[k].pc / 8];
        bool clash = false;
        for (unsigned c = 0; c < 2; ++c)
          if (later.crossReadLanes[c] && later.crossReadReg[c] == reg && (later.crossReadLanes[c] & lanes)) clash = true;
        if (later.upperWriteReg == reg && (later.upperWriteLanes & lanes)) clash = true;
        if (!later.lowerSameAsUpper && later.lowerWriteReg == reg && (later.lowerWriteLanes & lanes)) clash = true;
        if (clash) {
          mode = kResultShadow;
          status = 1;
          break;
        }
      }
    }
    for (unsigned lane = 0; lane < 4; ++lane)
      if (lanes & (8u >> lane)) {
        // Each lane has one entry, so this also cancels the retire of an older write to the same
        // lane.
        m.laneStatus[reg * 4 + lane] = status;
        m.laneReady[reg * 4 + lane] = ready;
      }
    return mode;
  };

  for (size_t j = 0; j < count; ++j) {
    const Scheduled& s = list[j];
    const uint16_t w = s.issue;
    const VuPairEntry& e = in.entries[s.pc / 8];
    const VuPairTiming& t = in.timings[s.pc / 8];
    // Landings due at or before this issue are emitted before the pair's own writes enter the
    // model. The executor applies events up to eventIndex before it runs the pair.
    m.advanceTo(w, b.events);
    VuInstruction& r = b.records[j];
    r = {};
    r.pc = s.pc;
    r.lower = e.lowerWord;
    r.upper = e.upperWord;
    r.issueCycle = static_cast<int16_t>(w);
    r.eventIndex = static_cast<int16_t>(b.events.size());
    r.upperKind = t.upperKind;
    r.fmac = t.fmac;
    r.plain = t.plain;
    r.evalHandler = reinterpret_cast<VuUpperEvalHandler>(selectVuUpperHandler(t, VuUpperVariant::Evaluate));
    r.isKick = e.isKick;
    r.isBranch = e.isBranch;
    if (t.upperKind == 2 && t.fmac.dest) r.flagWrites = 3;
    if (t.upperKind == 4) r.flagWrites = 8;
    if (r.flagWrites) m.flags.push_back({static_cast<uint16_t>(w + 4), 0});
    if (e.isFsset || e.isFcset) {
      r.setsFlagsDirectly = 1;
      m.flags.push_back({static_cast<uint16_t>(w + 4), 1});
    }
    if (e.qLatency) m.qReady = static_cast<uint16_t>(w + e.qLatency);
    if (e.pLatency) {
      r.pSlot = s.pSlot;
      m.pReady[s.pSlot] = static_cast<uint16_t>(w + e.pLatency);
    }
    // Writes to VF0 get no result register, so the executors discard them.
    if (e.upperWriteReg && e.upperWriteLanes) {
      r.resultReg = e.upperWriteReg;
      r.resultLanes = e.upperWriteLanes;
      r.resultMode = chooseResultMode(j, e.upperWriteReg, e.upperWriteLanes, static_cast<uint16_t>(w + t.upperLatency));
    } else if (e.accWriteLanes) {
      r.resultMode = kResultAcc;
      r.resultLanes = e.accWriteLanes;
    }
    if (e.iBit) {
      r.lowerMode = kLowerLoadsI;
    } else if (!e.noLower) {
      r.lowerMode = kLowerGeneral;
      const VuLowerHandlerChoice choice = classifyVuLowerHandler(e.lowerWord, 1);
      if (choice.handler) {
        r.lowerMode = kLowerHandler;
        r.lowerHandler = choice.handler;
        r.lowerA = choice.a;
        r.lowerB = choice.b;
        r.lowerDest = choice.dest;
        r.lowerImm = choice.imm;
      }
    }
    if (e.lowerWriteReg && e.lowerWriteLanes) {
      r.lowerResultReg = e.lowerWriteReg;
      r.lowerResultLanes = e.lowerWriteLanes;
      // When both halves write the same register the upper result wins. The dropped one must not
      // go through chooseResultMode, which would overwrite the upper result's entry.
      r.lowerResultMode =
          e.lowerSameAsUpper
              ? static_cast<uint8_t>(kResultDropped)
              : chooseResultMode(j, e.lowerWriteReg, e.lowerWriteLanes, static_cast<uint16_t>(w + t.lowerLatency));
    }
    if (const uint8_t v = e.viReg) {
      // The older write must not land over the newer one, so it loses its event and only its
      // landing cycle is remembered.
      if (m.viStatus[v]) {
        m.viSuperseded[v] = std::max(m.viSuperseded[v], m.viReady[v]);
        m.viStatus[v] = 0;
      }
      r.viReg = v;
      if (e.viLatency > 1) {
        r.viMode = 2;
        m.viReady[v] = static_cast<uint16_t>(w + e.viLatency);
        m.viStatus[v] = w + e.viLatency > b.cycles ? 2 : 1;
      } else {
        r.viMode = 1;
      }
    }
    // The upper result is written by its handler before the lower half runs
    // only when the lower half cannot see the difference.
    if (r.evalHandler && r.resultLanes) {
      bool through = false;
      if (r.resultMode == kResultNow) {
        if (r.lowerMode == kLowerNone || r.lowerMode == kLowerLoadsI) {
          through = true;
        } else if (r.lowerMode == kLowerHandler) {
          const bool lowerWritesSame = r.lowerResultMode == kResultDropped;
          const uint8_t reads = vuLowerHandlerVfReads(r.lowerHandler);
          // Bit 0 of reads stands for the register in lowerA, bit 1 for the one in lowerB.
          const bool readsResult = ((reads & 1) && r.lowerA == r.resultReg) || ((reads & 2) && r.lowerB == r.resultReg);
          through = !lowerWritesSame && !readsResult;
        }
      } else if (r.resultMode == kResultShadow || r.resultMode == kResultAcc) {
        // Neither target is a VF register the lower half could read, so the early write goes
        // unnoticed.
        through = true;
      }
      if (through) {
        const VuUpperVariant variant = r.resultMode == kResultNow      ? VuUpperVariant::WriteNow
                                       : r.resultMode == kResultShadow ? VuUpperVariant::WriteShadow
                                                                       : VuUpperVariant::WriteAcc;
        r.writeHandler = reinterpret_cast<VuUpperWriteHandler>(selectVuUpperHandler(t, variant));
      }
    }
    // A conditional branch may see the VI value from before the preceding pair. The last pair
    // counts as well, because the next block may begin with such a branch. Register 0 just clears
    // the override.
    if (j + 1 == count || in.entries[list[j + 1].pc / 8].isCondBranch) {
      r.viBackupPoint = 1;
      r.viBackupReg = r.viReg && e.viFromAlu ? r.viReg : 0;
    }
  }
  m.advanceTo(b.cycles, b.events);

  VuPipelineState exit{};
  // Index 0 means one cycle after the end, matching how the entry masks are read. A lane ready at
  // 9 in a block of 7 cycles goes to index 1, and the next block sees it ready at 2.
  for (unsigned lane = 0; lane < 128; ++lane)
    if (m.laneStatus[lane] && m.laneReady[lane] > b.cycles) addLane(exit.pendingLanes[m.laneReady[lane] - b.cycles - 1], lane);
  for (const Model::Flag& f : m.flags)
    if (f.cycle > b.cycles) exit.pendingFlagWrites |= static_cast<uint8_t>(1u << (2 * (f.cycle - b.cycles - 1) + f.sub));
  // Turns a cycle of this block into cycles left after its end, with 0 for what has already
  // landed.
  auto after = [&](uint16_t c) { return static_cast<uint8_t>(c > b.cycles ? c - b.cycles : 0); };
  for (unsigned r = 0; r < 16; ++r) {
    exit.viReady[r] = after(viReady[r]);
    if (m.viStatus[r]) exit.viPending[r] = after(m.viReady[r]);
    exit.viSuperseded[r] = after(m.viSuperseded[r]);
  }
  exit.qReady = after(m.qReady);
  exit.pReady[0] = after(m.pReady[0]);
  exit.pReady[1] = after(m.pReady[1]);
  exit.efuBusy = after(efuBusy);
  exit.inDelaySlot = exitInDelaySlot ? 1 : 0;
  // Equal exit states get the same number, so different paths to one pc can share the block that
  // follows.
  b.exitState = table.intern(exit);
  return 0;
}
