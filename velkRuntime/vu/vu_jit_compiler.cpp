// compileVuBlock: a decoded block as one host function. The shape follows
// executeDecodedBlock record by record: the retire events due before the
// pair, the upper half (the float fast path or its handler), the lower half
// (inline or its handler), the held-back upper result, the pc at branches and
// at the end; then the remaining events, the block end and the exit, which
// jumps straight into a remembered successor when everything it needs holds.

#include "vu_jit_emit.h"
#include "vu_float.h"
#include "vu_interpreter.h"

#include <velkRuntime/core/neighbour_services.h>

#include <cstring>

namespace {

using namespace vux;

// Exactly 16 bytes long, which emitChainExit relies on when it jumps 16 bytes past a successor's
// entry. Three pushes and the 32-byte area on top of the return address leave rsp 16-byte aligned
// at every call-out.
constexpr uint8_t kPrologue[16] = {
    0x53,                    // push rbx
    0x56,                    // push rsi
    0x57,                    // push rdi
    0x48, 0x83, 0xEC, 0x20,  // sub rsp, 32 (the call-outs' home area)
    0x48, 0x89, 0xCB,        // mov rbx, rcx (register block)
    0x48, 0x89, 0xD6,        // mov rsi, rdx (run state)
    0x4C, 0x89, 0xC7,        // mov rdi, r8 (run context)
};

// Undoes kPrologue in reverse order. A chained successor skips its prologue, so however many
// blocks ran, there is one frame and the last block's epilogue drops it.
void emitEpilogue(CodeBuffer& c) {
  c.bytesOf({0x48, 0x83, 0xC4, 0x20});  // add rsp, 32
  c.bytesOf({0x5F, 0x5E, 0x5B});        // pop rdi, pop rsi, pop rbx
  c.ret();
}

// Measures on live objects, so it also gives the distance from one member to another, such as from
// vu.regs to a field of the VuState around it.
template <typename T, typename M>
int32_t memberOffset(const T& object, const M& member) {
  return static_cast<int32_t>(reinterpret_cast<const uint8_t*>(&member) - reinterpret_cast<const uint8_t*>(&object));
}

// Emits one retire event. A case that returns has been written inline; a case that breaks ends in
// the call-out at the bottom, which applies the event through the shared routine.
void emitEvent(Emit& e, size_t index) {
  CodeBuffer& c = e.code;
  const VuRetireEvent& ev = e.block.events[index];
  const bool sse = e.options.sse41;
  switch (ev.kind) {
    case kRetireVf:
      e.forget(ev.a);
      if (!sse) break;
      c.movupsLoad(1, RSI, kRunShadowVf + 16 * ev.a);
      // kVuReverse4 turns the field-order lane set into the order blendps wants, where bit 0 is
      // the lowest float.
      e.blendStore(RBX, kRegVf + 16 * ev.a, 1, kVuReverse4[ev.lanes], 0);
      return;
    case kRetireVi:
      // The low 16 bits are sign-extended to fill the 32-bit register slot: 0xFFFF is stored as
      // 0xFFFFFFFF.
      c.loadSx16(RAX, RSI, kRunShadowVi + 4 * ev.a);
      c.store32(RBX, kRegVi + 4 * ev.a, RAX);
      return;
    case kRetireP:
      c.load32(RAX, RSI, kRunShadowP + 4 * ev.a);
      c.store32(RBX, kRegP, RAX);
      return;
    case kRetireQ:
      c.load32(RAX, RSI, kRunShadowQ);
      c.store32(RBX, kRegQ, RAX);
      // Bits 4 and 5 are replaced by the new ones, while the same bits shifted by 6 are only ever
      // added at 10 and 11. With status 0x010 and flags 0x20: 0x010 & 0xFCF = 0, then | 0x020,
      // then | 0x800 gives 0x820.
      c.load32(RCX, RSI, kRunShadowQFlags);
      c.aluImm32(4, RCX, 0x30);
      c.load32(RAX, RBX, kRegStatus);
      c.aluImm32(4, RAX, 0xFCF);
      c.alu32(0x09, RAX, RCX);
      c.shlImm(RCX, 6);
      c.alu32(0x09, RAX, RCX);
      c.store32(RBX, kRegStatus, RAX);
      return;
    case kRetireFlag: {
      const int32_t entry = kRunFlagSlots + kFlagSlotBytes * ev.a;
      switch (e.eventForms[index]) {
        case kEventSkip: return;
        // MAC and the four current status bits stay as they were; only the accumulated bits 6 to 9
        // can gain a bit.
        case kEventSticky:
          // status |= ((entry status | extra sticky) & 0xF) << 6
          e.flagSlotAddress(RDX, ev.cycle);
          c.load32(RCX, RDX, entry + 4);
          c.aluMem32(0x0B, RCX, RDX, entry + 8);
          c.aluImm32(4, RCX, 0xF);
          c.shlImm(RCX, 6);
          c.load32(RAX, RBX, kRegStatus);
          c.alu32(0x09, RAX, RCX);
          c.store32(RBX, kRegStatus, RAX);
          return;
        case kEventRuntime: {
          // By the entry's kinds: FSSET's sticky bits through the routine,
          // a clip write inline, a MAC/status write not at all.
          e.flagSlotAddress(RDX, ev.cycle);
          c.loadZx8(RAX, RDX, entry + 16);
          // The test is made on a copy because the AND destroys its operand and RAX is still
          // needed for the clip test below. RDX also stays valid there, as that path has made no
          // call.
          c.mov32(RCX, RAX);
          c.aluImm32(4, RCX, 4);
          const size_t noSticky = c.jcc(JE);
          e.callOut(&ev, reinterpret_cast<const void*>(&vuJitApplyEvent));
          const size_t done = c.jmp();
          c.bind(noSticky);
          c.aluImm32(4, RAX, 8);
          const size_t noClip = c.jcc(JE);
          c.load32(RAX, RDX, entry + 12);
          c.store32(RBX, kRegClip, RAX);
          c.bind(noClip);
          c.bind(done);
          return;
        }
        default: break;
      }
      if (!e.options.flags) break;
      // The entry's kinds are known when its writer is a pair of this block.
      const uint8_t code = flagCodeOf(e.block, ev);
      // Code 3 is the kind written with a MAC/status entry (see vuJitUpperToResult) and 8 the one
      // written by jitClip; other codes take the call-out.
      if (code == 3) {
        e.flagSlotAddress(RDX, ev.cycle);
        c.load32(RAX, RBX, kRegStatus);
        c.aluImm32(4, RAX, 0xFF0);
        // The entry status is masked and merged before the extra sticky bits join it, so those
        // reach only bits 6 and up. Status 0x041 with entry status 2 and extra 1: 0x040 | 0x002 =
        // 0x042, then | (3 << 6) gives 0x0C2.
        c.load32(RCX, RDX, entry + 4);
        c.aluImm32(4, RCX, 0xF);
        c.alu32(0x09, RAX, RCX);
        c.aluMem32(0x0B, RCX, RDX, entry + 8);
        c.shlImm(RCX, 6);
        c.alu32(0x09, RAX, RCX);
        c.store32(RBX, kRegStatus, RAX);
        c.load32(RAX, RDX, entry + 0);
        c.store32(RBX, kRegMac, RAX);
        return;
      }
      if (code == 8) {
        e.flagSlotAddress(RDX, ev.cycle);
        c.load32(RAX, RDX, entry + 12);
        c.store32(RBX, kRegClip, RAX);
        return;
      }
      break;
    }
    default: break;
  }
  e.callOut(&ev, reinterpret_cast<const void*>(&vuJitApplyEvent));
}

// Applies a run of events in list order. The generated code holds the address of the run, and the
// run points into the block's event list, so both must stay in place as long as the code can
// execute.
void VU_JIT_CALL jitApplyEventRun(const VuEventRun& events, VuRegisterBlock& regs, VuBlockRunState& run,
                                   VuBlockRunContext&) {
  for (uint32_t k = 0; k < events.count; ++k) applyRetireEvent(events.first[k], regs, run);
}

// Emits the events from `applied` up to `upTo` and moves the cursor, so successive calls emit each
// event once. Without SSE4.1, a cursor at 2 and a limit of 5 become one run of three events
// starting at events[2].
void emitEvents(Emit& e, size_t& applied, size_t upTo) {
  if (!e.options.sse41) {
    // One call applies the whole run (the run list was reserved: it never moves).
    if (upTo > applied) {
      e.block.eventRuns.push_back({&e.block.events[applied], static_cast<uint32_t>(upTo - applied), 0});
      e.callOut(&e.block.eventRuns.back(), reinterpret_cast<const void*>(&jitApplyEventRun));
    }
    applied = upTo;
    return;
  }
  for (; applied < upTo; ++applied) emitEvent(e, applied);
}

// The pc after a pair that syncs it, then a pending branch.
void emitEndOfPair(Emit& e, const VuInstruction& r) {
  CodeBuffer& c = e.code;
  // The last pair of micro memory is followed by address 0: with 0x4000 bytes, pc 0x3FF8 gives
  // 0x4000, which wraps.
  const uint32_t next = r.pc + 8 >= e.context.microSize ? 0 : r.pc + 8;
  c.storeImm32(RBX, kRegTpc, next);
  c.cmpMem8Imm(RBX, kRegBranchPending, 0);
  const size_t none = c.jcc(JE);
  // The fall-through pc is already stored. A pending branch with delay 0 replaces it by the masked
  // target and is cleared; with delay 1 it only counts down to 0, and the next pair that syncs the
  // pc takes it.
  c.cmpMem32Imm(RBX, kRegBranchDelay, 0);
  const size_t counting = c.jcc(JNE);
  c.load32(RAX, RBX, kRegBranchTarget);
  c.aluImm32(4, RAX, e.addressMask);
  c.store32(RBX, kRegTpc, RAX);
  c.storeImm8(RBX, kRegBranchPending, 0);
  const size_t done = c.jmp();
  c.bind(counting);
  c.subMem32Imm8(RBX, kRegBranchDelay, 1);
  c.bind(none);
  c.bind(done);
}

// Inline twin of jitViOverride: publishes the value saved before the lower half ran, or switches
// the override off when the record names no register.
void emitViOverride(Emit& e, const VuInstruction& r) {
  CodeBuffer& c = e.code;
  if (r.viBackupReg) {
    c.load32(RAX, RSI, kRunSavedVi);
    c.store32(RBX, e.overrideValue, RAX);
    c.storeImm8(RBX, e.overrideReg, r.viBackupReg);
    c.storeImm8(RBX, e.overrideActive, 1);
  } else {
    c.storeImm8(RBX, e.overrideActive, 0);
  }
}

// Writes the upper result parked in the run state, once the lower half has read its registers. The
// mode picks one destination: the register, its shadow or ACC.
void emitCommitHeld(Emit& e, const VuInstruction& r) {
  if (!r.resultLanes) return;
  CodeBuffer& c = e.code;
  c.movupsLoad(1, RSI, kRunUpperResult);
  const uint8_t bits = kVuReverse4[r.resultLanes];
  if (r.resultMode == kResultNow) e.blendStore(RBX, kRegVf + 16 * r.resultReg, 1, bits, 0);
  if (r.resultMode == kResultShadow) e.blendStore(RSI, kRunShadowVf + 16 * r.resultReg, 1, bits, 0);
  if (r.resultMode == kResultAcc) e.blendStore(RBX, kRegAcc, 1, bits, 0);
}

// Emits a series of tests, each of which falls back to the plain exit when it fails. If all pass,
// control jumps into the successor without returning to the runner. Offsets measured on this block
// hold for the successor too, as both are VuBlocks.
void emitChainExit(Emit& e, VuBlockRunner& runner) {
  CodeBuffer& c = e.code;
  VuBlock& b = e.block;
  std::vector<size_t> plain;
  if (e.options.chaining && !b.endsProgram) {
    const int32_t nextPcA = memberOffset(b, b.nextPcA), nextPcB = memberOffset(b, b.nextPcB);
    const int32_t nextA = memberOffset(b, b.nextA), nextB = memberOffset(b, b.nextB);
    const int32_t startPc = memberOffset(b, b.startPc), entryState = memberOffset(b, b.entryState);
    const int32_t generation = memberOffset(b, b.generation), stopByte = memberOffset(b, b.stopByte);
    const int32_t lastIssue = memberOffset(b, b.lastIssue), entry = memberOffset(b, b.compiled[e.slot].entry);
    const int32_t marks = memberOffset(runner, runner.singleStepMarks);
    const int32_t pairs = memberOffset(runner, runner.counters.pairs);
    const int32_t blocks = memberOffset(runner, runner.counters.blocks);
    const int32_t compiled = memberOffset(runner, runner.counters.compiledRuns);
    const int32_t chained = memberOffset(runner, runner.counters.chainedExits);
    c.cmpMem8Imm(RBX, e.stopRequested, 0);
    plain.push_back(c.jcc(JNE));
    // RDX keeps the new pc through the next tests; RCX receives the remembered successor, which
    // may be null.
    c.load32(RDX, RBX, kRegTpc);
    c.movImm64(RAX, reinterpret_cast<uint64_t>(&b));
    c.aluMem32(0x3B, RDX, RAX, nextPcA);
    const size_t tryB = c.jcc(JNE);
    c.load64(RCX, RAX, nextA);
    const size_t have = c.jmp();
    c.bind(tryB);
    c.aluMem32(0x3B, RDX, RAX, nextPcB);
    plain.push_back(c.jcc(JNE));
    c.load64(RCX, RAX, nextB);
    c.bind(have);
    c.alu64(0x85, RCX, RCX);
    plain.push_back(c.jcc(JE));
    c.aluMem32(0x3B, RDX, RCX, startPc);
    plain.push_back(c.jcc(JNE));
    // This block's exit state is known at compile time, so it is compared as an immediate. The
    // successor was decoded for one entry state and is entered only with that one.
    c.cmpMem32Imm(RCX, entryState, b.exitState);
    plain.push_back(c.jcc(JNE));
    c.load64(RAX, RDI, kCtxGeneration);
    c.aluMem64(0x3B, RAX, RCX, generation);
    plain.push_back(c.jcc(JNE));
    c.load64(RAX, RDI, kCtxRunner);
    // One mark per 8-byte pair: pc 0x120 reads mark 0x24. The 32-bit shift clears the upper half
    // of RDX, so it can be added to the 64-bit runner address.
    c.shrImm(RDX, 3);
    c.alu64(0x01, RAX, RDX);
    c.cmpMem8Imm(RAX, marks, 0);
    plain.push_back(c.jcc(JNE));
    c.loadZx8(RAX, RCX, stopByte);
    // The test leaves RAX intact, so bit 8 can be examined next: a successor with that bit is not
    // entered while a kick is active.
    c.testMem8Reg(RSI, kRunStopConditions, RAX);
    plain.push_back(c.jcc(JNE));
    c.aluImm32(4, RAX, 8);
    const size_t noKick = c.jcc(JE);
    c.cmpMem8Imm(RBX, e.kickActive, 0);
    plain.push_back(c.jcc(JNE));
    c.bind(noKick);
    // The clock already stands at the end of this block. The successor's last pair must issue
    // before the budget: at cycle 100 with lastIssue 20, a budget of 121 chains and 120 does not.
    c.loadZx16(RDX, RCX, lastIssue);
    c.load64(RAX, RSI, kRunCycle);
    c.alu64(0x01, RAX, RDX);
    c.aluMem64(0x3B, RAX, RSI, kRunBudget);
    plain.push_back(c.jcc(JAE));
    // Taken from the same variant slot as this block, so code of different variants is never
    // chained. From here RAX must survive until the jump.
    c.load64(RAX, RCX, entry);
    c.alu64(0x85, RAX, RAX);
    plain.push_back(c.jcc(JE));
    c.load64(RDX, RDI, kCtxRunner);
    // The pairs counted are those of the block being left.
    c.addMem64Imm(RDX, pairs, static_cast<uint32_t>(b.records.size()));
    c.addMem64Imm(RDX, blocks, 1);
    c.addMem64Imm(RDX, compiled, 1);
    c.addMem64Imm(RDX, chained, 1);
    if (e.invariant) {
      // A pass that goes round again keeps the pre-clamped registers.
      c.movImm64(RDX, reinterpret_cast<uint64_t>(&b));
      c.alu64(0x39, RCX, RDX);
      const size_t other = c.jcc(JNE);
      // The experiment mode is read when the code runs, not when it is compiled. Under 101 the
      // owner mark is not set, so the next pass clamps its registers again.
      c.movImm64(RDX, reinterpret_cast<uint64_t>(&abExperimentMode));
      c.cmpMem32Imm(RDX, 0, 101);
      const size_t reload = c.jcc(JE);
      c.store64(RSI, kRunLoopOwner, RCX);
      c.bind(other);
      c.bind(reload);
    }
    // Skips the successor's prologue: its frame and rbx, rsi and rdi are already in place.
    c.aluImm64(0, RAX, 16);
    c.jmpRax();
  }
  for (size_t at : plain) c.bind(at);
  // Records which block actually ended the run; after chaining it need not be the one that was
  // called.
  c.movImm64(RAX, reinterpret_cast<uint64_t>(&b));
  c.store64(RSI, kRunLastBlock, RAX);
  emitEpilogue(c);
}

void VU_JIT_CALL jitClip(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run, VuBlockRunContext& c) {
  const VuVector& fs = regs.vf[vufield::fs(r.upper)];
  const uint32_t judged = vuClipJudge(fs.u[0], fs.u[1], fs.u[2], regs.vf[vufield::ft(r.upper)].u[3]);
  // Four 6-bit judgements fit in 24 bits, newest lowest: 0x41 followed by judgement 2 gives
  // 0x1042, and the oldest falls off the top. The shift register changes at once, while the clip
  // register waits for the entry to retire.
  c.vu->clipShift = ((c.vu->clipShift << 6) | (judged & 0x3F)) & 0xFFFFFF;
  vuFlagSlotFor(run, run.cycle + static_cast<uint64_t>(r.issueCycle), 0) = {0, 0, 0, c.vu->clipShift, 8, {}};
}

void VU_JIT_CALL jitCommitUpper(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run,
                                VuBlockRunContext&) {
  if (r.resultMode == kResultNow)
    regs.vf[r.resultReg] = mergeLanes(regs.vf[r.resultReg], run.upperResult, r.resultLanes);
  else if (r.resultMode == kResultShadow)
    run.shadowVf[r.resultReg] = mergeLanes(run.shadowVf[r.resultReg], run.upperResult, r.resultLanes);
  else if (r.resultMode == kResultAcc)
    regs.acc = mergeLanes(regs.acc, run.upperResult, r.resultLanes);
}

void VU_JIT_CALL jitGeneralLower(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run,
                                 VuBlockRunContext& c) {
  runGeneralLowerWord(r, regs, run, c);
}

// Called after the inline code has advanced the clock, so run.cycle is the block's end here.
// jitEndBlock has to advance it first.
void VU_JIT_CALL jitFinishBlock(const VuBlock& b, VuRegisterBlock&, VuBlockRunState& run, VuBlockRunContext& c) {
  syncXgkickToCycle(run, *c.vu, run.cycle);
  (void)b;
}

// What inline lower code does at the end of a pair and of the block, for
// code built without it.
void VU_JIT_CALL jitEndBlock(const VuBlock& b, VuRegisterBlock&, VuBlockRunState& run, VuBlockRunContext& c) {
  run.cycle += b.cycles;
  run.stateIndex = b.exitState;
  syncXgkickToCycle(run, *c.vu, run.cycle);
}

void VU_JIT_CALL jitAdvancePc(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState&, VuBlockRunContext& c) {
  advanceBlockPc(r, regs, c);
}

void VU_JIT_CALL jitViOverride(const VuInstruction& r, VuRegisterBlock&, VuBlockRunState& run, VuBlockRunContext& c) {
  c.vu->viOverrideActive = 0;
  if (r.viBackupReg) c.vu->setViOverride(r.viBackupReg, run.savedVi);
}

}  // namespace

void VU_JIT_CALL vuJitApplyEvent(const VuRetireEvent& event, VuRegisterBlock& regs, VuBlockRunState& run,
                                 VuBlockRunContext&) {
  applyRetireEvent(event, regs, run);
}

// Call form for a held upper half: the value waits in the run state until after the lower half,
// but its flag entry is queued right away for the pair's issue cycle.
void VU_JIT_CALL vuJitUpperToResult(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run,
                                    VuBlockRunContext&) {
  VuUpperResult held;
  r.evalHandler(r, regs, held);
  run.upperResult = held.value;
  if (r.flagWrites)
    vuFlagSlotFor(run, run.cycle + static_cast<uint64_t>(r.issueCycle), 0) = {held.mac, held.status, held.stickyExtra,
                                                                            0, 3, {}};
}

void VU_JIT_CALL vuJitSyncKick(const VuInstruction& r, VuRegisterBlock&, VuBlockRunState& run, VuBlockRunContext& c) {
  // Within a block run.cycle still holds the starting cycle, so the pair's own offset is added.
  syncXgkickToCycle(run, *c.vu, run.cycle + static_cast<uint64_t>(r.issueCycle));
}

namespace vux {

Emit::Emit(const VuJitOptions& o, VuBlock& b, const VuBlockRunContext& c, VuBlockRunner& owner, unsigned s)
    : options(o), block(b), context(c), runner(owner), slot(s) {
  const VuState& vu = *c.vu;
  // Offsets are taken from vu.regs because rbx points at the register block; fields of the unit
  // outside it are reached through the same register.
  kickActive = memberOffset(vu.regs, vu.kickActive);
  overrideValue = memberOffset(vu.regs, vu.viOverrideValue);
  overrideReg = memberOffset(vu.regs, vu.viOverrideReg);
  overrideActive = memberOffset(vu.regs, vu.viOverrideActive);
  stopRequested = memberOffset(vu.regs, vu.stopRequested);
  clipShift = memberOffset(vu.regs, vu.clipShift);
  addressMask = vu.unit == 1 ? 0x3FFFu : 0xFFFu;
}

// Passes the record, event or block in rcx and the three kept pointers in rdx, r8 and r9. Only
// rbx, rsi and rdi can be counted on afterwards; rax, rcx, rdx and the low xmm registers may be
// overwritten.
void Emit::callOut(const void* first, const void* function) {
  code.movImm64(RCX, reinterpret_cast<uint64_t>(first));
  code.bytesOf({0x48, 0x89, 0xDA});  // mov rdx, rbx
  code.bytesOf({0x49, 0x89, 0xF0});  // mov r8, rsi
  code.bytesOf({0x49, 0x89, 0xF9});  // mov r9, rdi
  code.movImm64(RAX, reinterpret_cast<uint64_t>(function));
  code.callRax();
}

void Emit::count(uint64_t& counter) {
  code.movImm64(RDX, reinterpret_cast<uint64_t>(&counter));
  code.addMem64Imm(RDX, 0, 1);
}

// Computes ((run.cycle + offset) & 7) * kFlagCycleBytes + rsi; callers add the kRunFlagSlots
// displacement. Cycle 13 with offset 4 selects slot 17 & 7 = 1. The slots repeat every eight
// cycles, so an entry must be consumed before its slot comes round again.
void Emit::flagSlotAddress(uint8_t into, int32_t offset) {
  code.load64(into, RSI, kRunCycle);
  code.aluImm64(0, into, static_cast<uint32_t>(offset));
  code.aluImm32(4, into, 7);
  code.imulImm(into, into, kFlagCycleBytes);
  code.alu64(0x01, into, RSI);
}

// A partial write reads the old lanes back, so `scratch` is overwritten and must differ from
// `value`. It uses blendps, so callers need SSE4.1 unless all lanes or none are written.
void Emit::blendStore(uint8_t base, int32_t disp, uint8_t value, uint8_t laneBits, uint8_t scratch) {
  if (laneBits == 0) return;
  if (laneBits == 15) {
    code.movupsStore(base, disp, value);
    return;
  }
  code.movupsLoad(scratch, base, disp);
  code.blendps(scratch, value, laneBits);
  code.movupsStore(base, disp, scratch);
}

}  // namespace vux

bool compileVuBlock(VuBlockRunner& runner, VuBlock& block, const VuBlockRunContext& context, unsigned slot,
                    const VuJitOptions& options) {
  block.compiled[slot].tried = 1;
  if (block.notBlockable || block.records.empty() || !context.vu) return false;
  // Without SSE4.1 emitEvents hands whole runs to the shared routine and never looks at the
  // per-event flag forms these modes depend on.
  if (options.flagMode != VuJitFlagMode::Full && !options.sse41) return false;
  block.eventRuns.clear();
  // Generated code embeds addresses of these elements, so the vector must not reallocate. There is
  // at most one run per pair plus one for the tail: 10 records need 11.
  block.eventRuns.reserve(block.records.size() + 1);
  Emit e(options, block, context, runner, slot);
  analyseFlagWrites(e);
  CodeBuffer& c = e.code;
  c.bytes.reserve(256 + 160 * block.records.size());
  c.bytes.insert(c.bytes.end(), std::begin(kPrologue), std::end(kPrologue));
  std::vector<uint32_t> offsets(block.records.size());
  // Placed right after the prologue, where chained jumps land, so both ways into the block pass
  // through it.
  emitClampStart(e);
  size_t applied = 0;
  for (size_t j = 0; j < block.records.size(); ++j) {
    const VuInstruction& r = block.records[j];
    // Events due by now come first so that both halves of the pair read retired values. The offset
    // for the map is taken after them and marks the pair's own code.
    emitEvents(e, applied, static_cast<size_t>(r.eventIndex));
    offsets[j] = static_cast<uint32_t>(c.size());
    bool held = false;
    if (r.writeHandler) {
      if (!emitUpperFast(e, r, false)) e.callOut(&r, reinterpret_cast<const void*>(r.writeHandler));
    } else if (r.evalHandler) {
      held = true;
      if (!emitUpperFast(e, r, true)) e.callOut(&r, reinterpret_cast<const void*>(&vuJitUpperToResult));
    } else if (r.upperKind == 4) {
      if (options.sse41 && options.plainFast)
        emitClip(e, r);
      else
        e.callOut(&r, reinterpret_cast<const void*>(&jitClip));
    }
    // Saved before the lower half, which may overwrite the register; the override itself changes
    // only after that half has run.
    if (r.viBackupPoint) {
      c.load32(RAX, RBX, kRegVi + 4 * r.viReg);
      c.store32(RSI, kRunSavedVi, RAX);
    }
    switch (r.lowerMode) {
      case kLowerHandler:
        if (!(options.lowerOps && emitLowerOp(e, r)))
          e.callOut(&r, reinterpret_cast<const void*>(vuLowerOpHandlers[r.lowerHandler]));
        break;
      // The constant is clamped at compile time. The upper half was emitted earlier, so it still
      // reads the previous I.
      case kLowerLoadsI: c.storeImm32(RBX, kRegI, vuClampFloat(r.lower)); break;
      case kLowerGeneral: e.callOut(&r, reinterpret_cast<const void*>(&jitGeneralLower)); break;
      default: break;
    }
    const bool inlineLower = options.lowerOps && !options.lowerMemoryOnly;
    if (r.viBackupPoint) {
      if (inlineLower)
        emitViOverride(e, r);
      else
        e.callOut(&r, reinterpret_cast<const void*>(&jitViOverride));
    }
    if (held) {
      if (options.sse41 && options.fmac)
        emitCommitHeld(e, r);
      else
        e.callOut(&r, reinterpret_cast<const void*>(&jitCommitUpper));
    }
    // Updated only after both halves are emitted, since their operands were read under the
    // knowledge from before this pair.
    updateClampKnowledge(e, r, held);
    // The pc register is not maintained between these points; straight-line pairs leave it alone.
    if (r.isBranch || j + 1 == block.records.size()) {
      if (inlineLower)
        emitEndOfPair(e, r);
      else
        e.callOut(&r, reinterpret_cast<const void*>(&jitAdvancePc));
    }
  }
  // Must precede the clock update below, because flag slot addresses are computed from the block's
  // starting cycle.
  emitEvents(e, applied, block.events.size());
  // The block end: the clock, the exit state, the XGKICK transfer caught up.
  if (options.lowerOps && !options.lowerMemoryOnly) {
    c.addMem64Imm(RSI, kRunCycle, block.cycles);
    c.storeImm32(RSI, kRunState, block.exitState);
    c.load64(RAX, RSI, kRunKickSync);
    c.aluMem64(0x3B, RAX, RSI, kRunCycle);
    const size_t caughtUp = c.jcc(JAE);
    e.callOut(&block, reinterpret_cast<const void*>(&jitFinishBlock));
    c.bind(caughtUp);
  } else {
    e.callOut(&block, reinterpret_cast<const void*>(&jitEndBlock));
  }
  emitChainExit(e, runner);

  if (!runner.arena) runner.arena = std::make_unique<VuJitArena>();
  void* placed = runner.arena->place(c.bytes.data(), c.size());
  // The slot stays marked as tried, so a refused block is not compiled again for it. Its entry
  // remains unset, and chain exits that find it null return to the runner.
  if (!placed) return false;
  block.compiled[slot].entry = placed;
  runner.counters.clampCacheLoads += e.cacheLoads;
  writeVuJitMap(placed, c.size(), context.microSize, block, offsets.data());
  return true;
}
