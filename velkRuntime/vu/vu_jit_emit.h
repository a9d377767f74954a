#pragma once
// What the block compiler's emitters share: the code buffer, the options, the
// block and its context, and the displacements of everything generated code
// touches from rbx (the register block inside the VuState), rsi (the run
// state) and rdi (the run context).

#include "vu_block_runner.h"
#include "vu_jit.h"
#include "vu_jit_buffer.h"

#include <cstddef>

namespace vux {

struct Emit {
  CodeBuffer code;
  const VuJitOptions& options;
  VuBlock& block;
  const VuBlockRunContext& context;
  VuBlockRunner& runner;  // owns the arena the code runs from, and the counters it adds to
  unsigned slot;
  // From rbx: VuState members beyond the register block.
  int32_t kickActive, overrideValue, overrideReg, overrideActive, stopRequested, clipShift;
  uint32_t addressMask;
  // What each record's MAC/status write becomes, and how each retire event
  // is generated (vu_jit_flags.cpp).
  std::vector<uint8_t> recordFlags;  // VuJitFlagWrite
  std::vector<uint8_t> eventForms;   // VuJitEventForm
  // Clamp knowledge (vu_jit_clamp.cpp): per VF register and ACC (index 32)
  // the lanes (bit order) whose value is known to be in the unit's float
  // format at this point of the block; VF0 always is. `cached`: the
  // registers whose clamped copy in clampedInputs is valid; `invariant`: the
  // registers the loop pre-clamp fills at the block's start.
  uint8_t known[33] = {};
  uint32_t cached = 0, invariant = 0;
  bool cacheOn = false;
  uint32_t cacheLoads = 0;  // operand loads served by clampedInputs

  Emit(const VuJitOptions& o, VuBlock& b, const VuBlockRunContext& c, VuBlockRunner& owner, unsigned s);

  // A call of a four-argument routine: (first, register block, run state, run context).
  void callOut(const void* first, const void* function);
  // One more in a counter of the block's runner (rdx is spent).
  void count(uint64_t& counter);
  // xmm x = clamped (rax = the constants table; scratch xmm4, xmm5).
  void clamp(uint8_t x);
  void loadConstants();
  // rax = the flag slot entry base of the cycle run cycle + offset.
  void flagSlotAddress(uint8_t into, int32_t offset);
  // xmm x = vf reg clamped, through the clamped-input cache when it is on
  // (rax = the constants table).
  void loadClamped(uint8_t x, uint8_t reg);
  // The register changed: nothing is known of it and its cached copy is stale.
  void forget(uint8_t reg) {
    if (reg == 0) return;
    known[reg] = 0;
    cached &= ~(1u << reg);
  }
  // Writes xmm `value` into [base + disp] under a bit-order lane mask (scratch xmm0 or xmm1).
  void blendStore(uint8_t base, int32_t disp, uint8_t value, uint8_t laneBits, uint8_t scratch);
};

// A MAC/status write: in full; only its sticky part, because the next flag
// write of the block replaces MAC and status before anything reads them;
// empty (the flag-tracking variant 1000); or not at all (it lands inside the
// block of a program that never reads those flags).
enum VuJitFlagWrite : uint8_t { kFlagWriteFull, kFlagWriteSticky, kFlagWriteDead, kFlagWriteNone };
// A retire event: by its kind, known at compile time; nothing; the sticky
// part of a flag entry only; or by the entry's kinds at run time (a flag
// entry whose writer is not in the block, in variant 1000).
enum VuJitEventForm : uint8_t { kEventStatic, kEventSkip, kEventSticky, kEventRuntime };
// Fills recordFlags and eventForms from the options and the block.
void analyseFlagWrites(Emit& e);
// Clamp knowledge: the start of the block (with the loop pre-clamp when it
// applies, emitted right after the prologue), and what a pair leaves known.
void emitClampStart(Emit& e);
void updateClampKnowledge(Emit& e, const VuInstruction& r, bool held);
// The flag code of a flag event: 3 MAC and status, 8 clip, 0 unknown (the
// writer issued before the block) or written by the lower half.
uint8_t flagCodeOf(const VuBlock& b, const VuRetireEvent& event, const VuInstruction** writer = nullptr);

// Register block, run state and run context displacements.
inline constexpr int32_t kRegVf = offsetof(VuRegisterBlock, vf);
inline constexpr int32_t kRegVi = offsetof(VuRegisterBlock, vi);
inline constexpr int32_t kRegAcc = offsetof(VuRegisterBlock, acc);
inline constexpr int32_t kRegQ = offsetof(VuRegisterBlock, q);
inline constexpr int32_t kRegP = offsetof(VuRegisterBlock, p);
inline constexpr int32_t kRegI = offsetof(VuRegisterBlock, i);
inline constexpr int32_t kRegTpc = offsetof(VuRegisterBlock, tpc);
inline constexpr int32_t kRegMac = offsetof(VuRegisterBlock, macFlag);
inline constexpr int32_t kRegClip = offsetof(VuRegisterBlock, clipFlag);
inline constexpr int32_t kRegStatus = offsetof(VuRegisterBlock, statusFlag);
inline constexpr int32_t kRegBranchPending = offsetof(VuRegisterBlock, branchPending);
inline constexpr int32_t kRegBranchTarget = offsetof(VuRegisterBlock, branchTarget);
inline constexpr int32_t kRegBranchDelay = offsetof(VuRegisterBlock, branchDelay);
inline constexpr int32_t kRunCycle = offsetof(VuBlockRunState, cycle);
inline constexpr int32_t kRunState = offsetof(VuBlockRunState, stateIndex);
inline constexpr int32_t kRunShadowVf = offsetof(VuBlockRunState, shadowVf);
inline constexpr int32_t kRunShadowVi = offsetof(VuBlockRunState, shadowVi);
inline constexpr int32_t kRunFlagSlots = offsetof(VuBlockRunState, flagSlots);
inline constexpr int32_t kRunShadowQ = offsetof(VuBlockRunState, shadowQ);
inline constexpr int32_t kRunShadowQFlags = offsetof(VuBlockRunState, shadowQFlags);
inline constexpr int32_t kRunShadowP = offsetof(VuBlockRunState, shadowP);
inline constexpr int32_t kRunKickSync = offsetof(VuBlockRunState, kickSyncCycle);
inline constexpr int32_t kRunUpperResult = offsetof(VuBlockRunState, upperResult);
inline constexpr int32_t kRunSavedVi = offsetof(VuBlockRunState, savedVi);
inline constexpr int32_t kRunBudget = offsetof(VuBlockRunState, cycleBudget);
inline constexpr int32_t kRunLastBlock = offsetof(VuBlockRunState, lastBlock);
inline constexpr int32_t kRunStopConditions = offsetof(VuBlockRunState, stopConditions);
inline constexpr int32_t kRunClamped = offsetof(VuBlockRunState, clampedInputs);
inline constexpr int32_t kRunLoopOwner = offsetof(VuBlockRunState, loopCacheOwner);
inline constexpr int32_t kCtxData = offsetof(VuBlockRunContext, data);
inline constexpr int32_t kCtxDataSize = offsetof(VuBlockRunContext, dataSize);
inline constexpr int32_t kCtxGeneration = offsetof(VuBlockRunContext, generation);
inline constexpr int32_t kCtxRunner = offsetof(VuBlockRunContext, runner);
inline constexpr int32_t kFlagSlotBytes = sizeof(VuFlagSlot);
inline constexpr int32_t kFlagCycleBytes = 2 * sizeof(VuFlagSlot);

// The emitters of each group; false when they decline (a call-out follows).
bool emitLowerOp(Emit& e, const VuInstruction& r);       // vu_jit_lower.cpp
bool emitUpperFast(Emit& e, const VuInstruction& r, bool held);  // vu_jit_upper.cpp
void emitClip(Emit& e, const VuInstruction& r);                  // vu_jit_upper.cpp (SSE4.1)
void emitDiv(Emit& e, const VuInstruction& r);                   // vu_jit_upper.cpp (SSE4.1)

}  // namespace vux

// The routines generated code calls (vu_jit_compiler.cpp).
void VU_JIT_CALL vuJitApplyEvent(const VuRetireEvent& event, VuRegisterBlock& regs, VuBlockRunState& run,
                                 VuBlockRunContext& context);
void VU_JIT_CALL vuJitUpperToResult(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run,
                                    VuBlockRunContext& context);
void VU_JIT_CALL vuJitSyncKick(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run,
                               VuBlockRunContext& context);
