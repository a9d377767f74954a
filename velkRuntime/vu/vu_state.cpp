// The unit's pending effects: queueing with their ready cycles, the wheel of
// 64 cycle slots that finds them, and their commit.

#include "vu_state.h"
#include "vu_block_runner.h"
#include "vu_float.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// The bit pattern of 1.0 as a 32-bit float; the registers hold raw bits, so it is stored as an
// integer.
constexpr uint32_t kOne = 0x3F800000u;

// Scans the first count bits upwards; -1 means every entry is taken, which the callers turn into a
// fault or a null or false result.
int lowestFree(uint32_t inUse, unsigned count) {
  for (unsigned k = 0; k < count; ++k)
    if (!(inUse & (1u << k))) return static_cast<int>(k);
  return -1;
}

}  // namespace

VuState::VuState(uint8_t unitNumber)
    : unit(unitNumber), kickBuffer(65536) {
  reset();
}

// Defined here, where vu_block_runner.h is included: the unique_ptr to VuBlockRunner needs the
// complete type to delete it, and the header only declares it.
VuState::~VuState() = default;

// VF0 becomes (0, 0, 0, 1). The registers are zeroed before clearPipeline, which copies
// regs.clipFlag into clipShift.
void VuState::reset() {
  std::memset(&regs, 0, sizeof regs);
  regs.vf[0].u[3] = kOne;
  regs.q = kOne;
  regs.r = kOne;
  cycle = 0;
  runUnfinished = false;
  clearPipeline();
}

// Drops the effects still pending without committing them. The registers and the cycle counter
// stay as they are, so ready cycles of zero count as already reached.
void VuState::clearPipeline() {
  pendingQ = {};
  pendingP[0] = pendingP[1] = {};
  // A slot whose slotMask bit is clear holds zero, so only the marked slots need wiping.
  // retireDueEffects and schedule keep that rule.
  for (unsigned s = 0; s < 64; ++s)
    if (wheel.slotMask & (1ull << s)) wheel.slots[s] = 0;
  wheel.slotMask = 0;
  // Clearing the in-use bits is enough to empty these tables; the old records stay in place and
  // are overwritten when their entry is taken again.
  wheel.flagInUse = wheel.pInUse = wheel.storeInUse = wheel.vfInUse = wheel.viInUse = wheel.accInUse = 0;
  std::memset(wheel.vfPendingBy, 0, sizeof wheel.vfPendingBy);
  kickAddress = kickPacketEnd = kickFilled = kickTagEnd = kickCredit = 0;
  kickStartCycle = 0;
  kickActive = kickEop = 0;
  std::memset(vfLaneReady, 0, sizeof vfLaneReady);
  std::memset(viReady, 0, sizeof viReady);
  std::memset(accLaneReady, 0, sizeof accLaneReady);
  std::memset(viWriteSeq, 0, sizeof viWriteSeq);
  writeSeq = 0;
  efuBusyUntil = 0;
  viOverrideValue = 0;
  viOverrideReg = viOverrideActive = 0;
  stopRequested = deferredStopD = deferredStopT = 0;
  // Judgements that had not landed are lost, so the issue-time copy goes back to the committed
  // flag.
  clipShift = regs.clipFlag;
}

// The slot is the ready cycle modulo 64: at cycle 100, an effect ready at 104 goes to slot 40. One
// ready at 100 or earlier goes to the next cycle's slot, 37, because the current slot may have
// been visited already.
void VuState::schedule(unsigned bit, uint64_t readyCycle) {
  const unsigned slot = static_cast<unsigned>((readyCycle > cycle ? readyCycle : cycle + 1) & 63);
  wheel.slots[slot] |= 1ull << bit;
  wheel.slotMask |= 1ull << slot;
}

// Looks only at the slot of the current cycle, so the counter must not jump over a marked slot:
// its effects would wait until the slot comes round again 64 cycles later. An entry found before
// its ready cycle, as with a latency above 64, keeps its bit in remainder.
void VuState::retireDueEffects() {
  const unsigned s = static_cast<unsigned>(cycle & 63);
  if (!(wheel.slotMask & (1ull << s))) return;
  uint64_t due = wheel.slots[s];
  uint64_t remainder = 0;
  const uint64_t c = cycle;
  while (due) {
    // Lowest bit first, so effects due together commit as flags, Q, P, stores, VF, VI, ACC. Q's
    // divide bits are therefore applied on top of a status write of the same cycle.
    const unsigned bit = static_cast<unsigned>(std::countr_zero(due));
    due &= due - 1;
    if (bit < vuwheel::kQ) {
      const unsigned k = bit - vuwheel::kFlag;
      // A bit can outlive its entry; with the in-use bit clear it is simply dropped.
      if (!(wheel.flagInUse & (1u << k))) continue;
      VuFlagWrite& f = flagWrites[k];
      if (c < f.readyCycle) {
        remainder |= 1ull << bit;
        continue;
      }
      if (f.writesMac) regs.macFlag = f.macValue;
      if (f.writesStatus) {
        const uint32_t z = f.statusValue & 0xF;
        // Replaces bits 0-3, keeps bits 4-5 and accumulates the sticky copies. With statusFlag
        // 0x040, value 0x2 and no extra, the result is 0x0C2. stickyExtra reaches only the sticky
        // half.
        regs.statusFlag = (regs.statusFlag & 0xFF0) | ((z | f.stickyExtra) << 6) | z;
      }
      // Replaces the sticky bits 6-11 outright, where an FMAC write only adds to them, and keeps
      // bits 0-5.
      if (f.setsSticky) regs.statusFlag = (f.statusValue & 0xFC0) | (regs.statusFlag & 0x3F);
      if (f.writesClip) regs.clipFlag = f.clipValue;
      f.valid = 0;
      wheel.flagInUse &= ~(1u << k);
    } else if (bit == vuwheel::kQ) {
      if (!pendingQ.pending) continue;
      if (c >= pendingQ.readyCycle) {
        regs.statusFlag &= 0xFCF;
        regs.q = pendingQ.value;
        // The factor 0x410 sets a flag and its sticky copy together: divFlags 0x20 gives 2 * 0x410
        // = 0x820, bits 5 and 11.
        regs.statusFlag |= ((pendingQ.divFlags >> 4) & 3) * 0x410;
        pendingQ = {};
      } else if ((pendingQ.readyCycle & 63) == s) {
        // There is one Q record, so this bit may belong to a result since replaced. It is kept
        // only if the present result also maps to this slot; otherwise that result has its own bit
        // elsewhere.
        remainder |= 1ull << bit;
      }
    } else if (bit < vuwheel::kStore) {
      const unsigned k = bit - vuwheel::kP;
      if (!(wheel.pInUse & (1u << k))) continue;
      if (c < pendingP[k].readyCycle) {
        remainder |= 1ull << bit;
        continue;
      }
      regs.p = pendingP[k].value;
      pendingP[k] = {};
      wheel.pInUse &= ~(1u << k);
    } else if (bit < vuwheel::kVf) {
      const unsigned k = bit - vuwheel::kStore;
      if (!(wheel.storeInUse & (1u << k))) continue;
      VuStoreWrite& w = storeWrites[k];
      if (c < w.readyCycle) {
        remainder |= 1ull << bit;
        continue;
      }
      // The lanes are merged with memory as it stands at commit, so earlier stores to the same
      // quadword keep the lanes this one leaves out. The entry is freed even when nothing is
      // written.
      if (data && dataSize >= w.address + 16) {
        VuVector old;
        std::memcpy(&old, data + w.address, 16);
        const VuVector merged = mergeLanes(old, w.value, w.laneMask);
        std::memcpy(data + w.address, &merged, 16);
      }
      wheel.storeInUse &= ~(1u << k);
    } else if (bit < vuwheel::kVi) {
      const unsigned k = bit - vuwheel::kVf;
      if (!(wheel.vfInUse & (1u << k))) continue;
      VuVfWrite& w = vfWrites[k];
      if (c < w.readyCycle) {
        remainder |= 1ull << bit;
        continue;
      }
      // A later write may have taken some or all lanes from this one; with an empty mask the
      // register stays unchanged and only the entry is released.
      regs.vf[w.reg] = mergeLanes(regs.vf[w.reg], w.value, w.laneMask);
      wheel.vfInUse &= ~(1u << k);
      wheel.vfPendingBy[w.reg] &= static_cast<uint16_t>(~(1u << k));
    } else if (bit < vuwheel::kAcc) {
      const unsigned k = bit - vuwheel::kVi;
      if (!(wheel.viInUse & (1u << k))) continue;
      VuViWrite& w = viWrites[k];
      if (c < w.readyCycle) {
        remainder |= 1ull << bit;
        continue;
      }
      // Only the newest write queued for the register takes effect; an older one landing later is
      // discarded. The value is cut to 16 bits and sign-extended: 0x8000 becomes -32768.
      if (w.seq == viWriteSeq[w.reg]) regs.vi[w.reg] = static_cast<int16_t>(w.value);
      wheel.viInUse &= ~(1u << k);
    } else {
      const unsigned k = bit - vuwheel::kAcc;
      if (!(wheel.accInUse & (1u << k))) continue;
      VuAccWrite& w = accWrites[k];
      if (c < w.readyCycle) {
        remainder |= 1ull << bit;
        continue;
      }
      regs.acc = mergeLanes(regs.acc, w.value, w.laneMask);
      wheel.accInUse &= ~(1u << k);
    }
  }
  wheel.slots[s] = remainder;
  // Restores the rule that an unmarked slot is zero.
  if (!remainder) wheel.slotMask &= ~(1ull << s);
}

void VuState::pushVfWrite(uint8_t reg, uint8_t laneMask, const VuVector& value, uint32_t latency) {
  if (reg == 0 || laneMask == 0) return;
  const int k = lowestFree(wheel.vfInUse, 16);
  if (k < 0) return reportVuFault(*this, 0, static_cast<uint32_t>(vufault::kVfTableFull));
  VuVfWrite& w = vfWrites[k];
  w = {cycle + latency, ++writeSeq, value, reg, laneMask};
  // The later write owns its lanes: earlier pending writes of them lose them.
  for (uint32_t others = wheel.vfPendingBy[reg]; others; others &= others - 1)
    vfWrites[std::countr_zero(others)].laneMask &= static_cast<uint8_t>(~laneMask);
  // Registered after the loop, which would otherwise strip the new write of its own lanes. For
  // example, a pending write with mask 0xF followed by one with 0x8 is left with 0x7.
  wheel.vfPendingBy[reg] |= static_cast<uint16_t>(1u << k);
  wheel.vfInUse |= 1u << k;
  schedule(vuwheel::kVf + static_cast<unsigned>(k), w.readyCycle);
}

void VuState::pushViWrite(uint8_t reg, int32_t value, uint32_t latency) {
  if (reg == 0) return;
  const int k = lowestFree(wheel.viInUse, 8);
  if (k < 0) return reportVuFault(*this, 0, static_cast<uint32_t>(vufault::kViTableFull));
  viWrites[k] = {cycle + latency, ++writeSeq, value, reg};
  // Makes earlier pending writes of this register stale; retireDueEffects compares against this
  // number.
  viWriteSeq[reg] = writeSeq;
  wheel.viInUse |= 1u << k;
  schedule(vuwheel::kVi + static_cast<unsigned>(k), viWrites[k].readyCycle);
}

void VuState::pushAccWrite(uint8_t laneMask, const VuVector& value, uint32_t latency) {
  if (laneMask == 0) return;
  const int k = lowestFree(wheel.accInUse, 8);
  if (k < 0) return reportVuFault(*this, 1, static_cast<uint32_t>(vufault::kAccTableFull));
  // With a single accumulator, every entry in use competes for the lanes, so no per-register index
  // is needed. The new entry is marked in use only afterwards.
  for (uint32_t others = wheel.accInUse; others; others &= others - 1)
    accWrites[std::countr_zero(others)].laneMask &= static_cast<uint8_t>(~laneMask);
  accWrites[k] = {cycle + latency, ++writeSeq, value, laneMask};
  wheel.accInUse |= 1u << k;
  schedule(vuwheel::kAcc + static_cast<unsigned>(k), accWrites[k].readyCycle);
}

void VuState::pushStore(uint32_t address, const VuVector& value, uint8_t laneMask) {
  // Under the block engine the store goes to the block's run state with the word's own issue
  // cycle, and no entry here is used.
  if (blockLower) return writeBlockStore(*blockLower->run, *blockLower->context, blockLower->issueCycle, address, value, laneMask);
  const int k = lowestFree(wheel.storeInUse, 8);
  if (k < 0) return reportVuFault(*this, 0, static_cast<uint32_t>(vufault::kStoreTableFull));
  storeWrites[k] = {cycle + 1, address, value, laneMask};
  wheel.storeInUse |= 1u << k;
  schedule(vuwheel::kStore + static_cast<unsigned>(k), cycle + 1);
}

void VuState::pushQ(uint32_t value, uint32_t latency, uint32_t divFlags) {
  if (blockLower) {
    blockLower->run->shadowQ = vuClampFloat(value);
    blockLower->run->shadowQFlags = divFlags & 0x30;
    return;
  }
  // Replaces a Q result still pending, which then never reaches regs.q.
  pendingQ = {cycle + latency, vuClampFloat(value), divFlags & 0x30, 1};
  schedule(vuwheel::kQ, pendingQ.readyCycle);
}

// The caller chooses the slot: occupancy is not checked, and efuBusyUntil is left alone, unlike in
// pushP.
void VuState::pushPInSlot(unsigned slot, uint32_t value, uint32_t latency) {
  pendingP[slot] = {cycle + latency, vuClampFloat(value), 1};
  wheel.pInUse |= 1u << slot;
  schedule(vuwheel::kP + slot, pendingP[slot].readyCycle);
}

void VuState::pushP(uint32_t value, uint32_t latency) {
  if (blockLower) {
    blockLower->run->shadowP[blockLower->pSlot] = vuClampFloat(value);
    return;
  }
  const int k = lowestFree(wheel.pInUse, 2);
  if (k < 0) return reportVuFault(*this, 0, static_cast<uint32_t>(vufault::kPTableFull));
  pendingP[k] = {cycle + latency, vuClampFloat(value), 1};
  wheel.pInUse |= 1u << k;
  // Busy up to the cycle before the result lands: issued at 100 with latency 12, until 111. The
  // zero case avoids a value before the current cycle.
  efuBusyUntil = latency ? cycle + latency - 1 : cycle;
  schedule(vuwheel::kP + static_cast<unsigned>(k), pendingP[k].readyCycle);
}

// The entry comes back zeroed and already scheduled, so the caller sets just the values and kinds
// it wants; with none set, it lands without effect.
VuFlagWrite* VuState::newFlagWrite(uint32_t latency) {
  const int k = lowestFree(wheel.flagInUse, 8);
  if (k < 0) return nullptr;
  VuFlagWrite& f = flagWrites[k];
  f = {};
  f.readyCycle = cycle + latency;
  f.issueCycle = cycle;
  f.valid = 1;
  wheel.flagInUse |= 1u << k;
  schedule(vuwheel::kFlag + static_cast<unsigned>(k), f.readyCycle);
  return &f;
}

// FCSET and FSSET win over a flag write of the same kind issued in their cycle.
void VuState::dropSameCycleFlags(bool clip) {
  for (uint32_t used = wheel.flagInUse; used; used &= used - 1) {
    VuFlagWrite& f = flagWrites[std::countr_zero(used)];
    // Only the one kind is withdrawn; a MAC value in the same entry still lands.
    if (f.issueCycle != cycle) continue;
    (clip ? f.writesClip : f.writesStatus) = 0;
  }
}

bool VuState::queueFlagWrite(uint32_t latency, uint32_t mac, uint32_t status, uint32_t stickyExtra) {
  VuFlagWrite* f = newFlagWrite(latency);
  if (!f) return false;
  f->macValue = mac;
  f->statusValue = status;
  f->stickyExtra = stickyExtra;
  f->writesMac = f->writesStatus = 1;
  return true;
}

bool VuState::queueFlagEntry(uint32_t latency, uint32_t mac, uint32_t status, uint32_t stickyExtra, uint32_t clip,
                             uint8_t kinds, uint8_t fromLower) {
  VuFlagWrite* f = newFlagWrite(latency);
  if (!f) return false;
  // Backdated so that dropSameCycleFlags sees the true issue cycle: at cycle 100 with latency 3 it
  // lands at 103 and counts as issued at 99, so an FCSET at 100 leaves it alone.
  f->issueCycle = cycle + latency - 4;
  f->macValue = mac;
  f->statusValue = status;
  f->stickyExtra = stickyExtra;
  f->clipValue = clip;
  f->writesMac = kinds & 1;
  f->writesStatus = (kinds >> 1) & 1;
  f->setsSticky = (kinds >> 2) & 1;
  f->writesClip = (kinds >> 3) & 1;
  f->fromLower = fromLower;
  return true;
}

void VuState::pushClipJudgement(uint32_t bits) {
  // Updated at issue, so a following CLIP builds on this judgement before regs.clipFlag receives
  // it. The oldest of the four falls off the top: 0x000FFF with bits 0x01 becomes 0x03FFC1.
  clipShift = ((clipShift << 6) & 0xFFFFFF) | (bits & 0x3F);
  VuFlagWrite* f = newFlagWrite(4);
  if (!f) return reportVuFault(*this, 1, static_cast<uint32_t>(vufault::kClipTableFull));
  f->clipValue = clipShift;
  f->writesClip = 1;
}

void VuState::setClipFlag(uint32_t value) {
  clipShift = value & 0xFFFFFF;
  if (blockLower) {
    VuFlagSlot* entries = &vuFlagSlotFor(*blockLower->run, blockLower->issueCycle, 0);
    // Entry 0 carries the upper word's flags and entry 1 the lower word's. Removing kind 8 from
    // the upper lets FCSET win, as dropSameCycleFlags does on the reference path.
    if (blockLower->upperWritesFlags) entries[0].kinds &= static_cast<uint8_t>(~8u);
    entries[1] = {0, 0, 0, clipShift, 8, {}};
    return;
  }
  // Must come before newFlagWrite: the new entry has the same issue cycle and would lose its own
  // clip write.
  dropSameCycleFlags(true);
  VuFlagWrite* f = newFlagWrite(4);
  if (!f) return reportVuFault(*this, 0, static_cast<uint32_t>(vufault::kClipSetTableFull));
  f->clipValue = clipShift;
  f->writesClip = 1;
  f->fromLower = 1;
}

void VuState::setStickyStatus(uint32_t value) {
  if (blockLower) {
    VuFlagSlot* entries = &vuFlagSlotFor(*blockLower->run, blockLower->issueCycle, 0);
    // Kind 2 is the upper word's status write; its MAC part stays.
    if (blockLower->upperWritesFlags) entries[0].kinds &= static_cast<uint8_t>(~2u);
    entries[1] = {0, value & 0xFC0, 0, 0, 4, {}};
    return;
  }
  dropSameCycleFlags(false);
  VuFlagWrite* f = newFlagWrite(4);
  if (!f) return reportVuFault(*this, 0, static_cast<uint32_t>(vufault::kStickyTableFull));
  f->statusValue = value & 0xFC0;
  f->setsSticky = 1;
  f->fromLower = 1;
}

// Prefers the override to the committed register. Writes still queued in viWrites are not
// consulted.
int32_t VuState::readViForBranch(uint8_t reg) const {
  if (reg == 0) return 0;
  if (viOverrideActive && viOverrideReg == reg) return viOverrideValue;
  return regs.vi[reg];
}

// One override is held at a time; a second call replaces the first, whatever its register.
void VuState::setViOverride(uint8_t reg, int32_t value) {
  if (reg == 0) return;
  viOverrideReg = reg;
  viOverrideValue = value;
  viOverrideActive = 1;
}

// Tests the entries and not wheel.slotMask, since a leftover bit of a replaced Q can keep a slot
// marked with nothing pending.
bool VuState::pipelineBusy() const {
  return pendingQ.pending || kickActive || wheel.flagInUse || wheel.pInUse || wheel.storeInUse || wheel.vfInUse ||
         wheel.viInUse || wheel.accInUse;
}
