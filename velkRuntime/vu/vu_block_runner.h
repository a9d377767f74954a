#pragma once
// The block engine of one vector unit: the block cache, the run state that
// decoded blocks and generated code share, the hand-over from and to the
// reference path, and the engine's loop.
//
//   vu_block_engine.cpp       runVuBlocks: lookup, validation, successors, XGKICK waits, the end
//   vu_block_commit.cpp       retire events, advancePipeline, stores beside XGKICK, enter/leave
//   vu_block_interpreter.cpp  executeDecodedBlock: a block's records one by one
//   vu_jit_*.cpp              the x64 block compiler, its arena and code map (vu_jit.h)
//
// Vocabulary: the block engine is the unit's VuBlockRunner; what is in flight
// while a block runs lives in its VuBlockRunState (shadow copies, the flag
// slots, Q and P); pending values land by the VuRetireEvent list of the block.

#include "vu_block.h"
#include "vu_state.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct VuJitArena;
struct VuJitCompiler;

// One pending flag write. kinds: 1 MAC, 2 status (Z S U O and their sticky
// copies), 4 sticky bits set (FSSET), 8 clip.
struct VuFlagSlot {
  uint32_t mac, status, extraSticky, clip;
  uint8_t kinds;
  uint8_t zero[3];
};
static_assert(sizeof(VuFlagSlot) == 20);

// What generated code and the record executors work in. Slot c & 7 of
// flagSlots holds the flag writes that land at cycle c (entry 0 the upper
// half's and CLIP's, entry 1 FSSET's and FCSET's).
struct VuBlockRunState {
  uint64_t cycle = 0;
  uint32_t stateIndex = 0;
  uint32_t zero0 = 0;
  VuVector shadowVf[32]{};
  int32_t shadowVi[16]{};
  VuFlagSlot flagSlots[8][2]{};
  uint32_t shadowQ = 0, shadowQFlags = 0;
  uint32_t shadowP[2]{};
  uint64_t kickSyncCycle = ~0ull;
  VuVector upperResult{};
  uint32_t upperResultMac = 0, upperResultStatus = 0, upperResultExtra = 0;
  int32_t savedVi = 0;
  uint64_t cycleBudget = 0;
  VuBlock* lastBlock = nullptr;
  uint8_t stopConditions = 1;  // bit 0 always, 1 D-bit stops, 2 T-bit stops
  uint8_t zero1[7]{};
  VuVector clampedInputs[32]{};
  VuBlock* loopCacheOwner = nullptr;
};

class VuBlockRunner;

// The run in progress, as handlers and generated code see it.
struct VuBlockRunContext {
  VuState* vu = nullptr;
  uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  uint32_t microSize = 0;
  const uint8_t* micro = nullptr;
  uint64_t generation = 0;
  VuBlockRunner* runner = nullptr;
};

// The block context of a lower word run on the general path.
struct VuLowerWordContext {
  VuBlockRunState* run;
  VuBlockRunContext* context;
  uint64_t issueCycle;
  uint8_t pSlot;
  uint8_t upperWritesFlags;
};

enum class VuBlockRunResult : uint8_t { Leave, ProgramEnded, BudgetReached };

struct VuBlockCounters {
  uint64_t pairs = 0, blocks = 0, newKeys = 0, newVariants = 0, kickWaits = 0, leaves = 0, compiledRuns = 0;
  uint64_t flushes = 0;
  // Exits of generated code straight into the next block's code, and operand
  // loads compiled to read the clamped-input cache instead of clamping again.
  uint64_t chainedExits = 0, clampCacheLoads = 0;
  // Runs of an inline FMAC operation whose guard failed (the pair's handler
  // ran instead), and block entries that clamped the loop's read-only
  // registers again (a block chaining to itself keeps them).
  uint64_t fmacFallbacks = 0, loopCacheFills = 0;
  // Pairs an experiment form of the interpreter handled its own way.
  uint64_t formPairs = 0;
};

class VuBlockRunner {
 public:
  explicit VuBlockRunner(uint8_t unit);
  ~VuBlockRunner();

  uint8_t unit;
  VuState* vu = nullptr;
  VuBlockRunState runState;
  VuPipelineStateTable stateTable;
  std::vector<std::unique_ptr<VuBlock>> blocks;
  std::unordered_map<uint64_t, VuBlock*> blockMap;
  uint64_t lastGeneration = ~0ull;
  uint8_t singleStepMarks[2048] = {};
  VuBlock* stateZeroBlocks[2048] = {};
  VuBlockCounters counters;
  std::unique_ptr<VuJitArena> arena;
  uint8_t deadFlagVariantAllowed = 0;
  uint32_t blockLimit = 128;
  size_t flushThreshold = 200000;  // a test may lower it

  // Drops every block, state and compiled code.
  void resetBlockCache();
  // Lets n cycles pass over the current state, committing what lands.
  void advancePipeline(VuRegisterBlock& regs, uint32_t n);
};

// The engine's loop from the unit's tpc until the program ends, the budget
// (an absolute cycle) is reached, or a pair must run on the reference path.
VuBlockRunResult runVuBlocks(VuBlockRunner& runner, VuBlockRunContext& context, uint64_t budgetEnd);
// Mode: the experiment form (0 the ordinary one): 5 evaluates upper
// operations generically, 21 never uses the direct form, 10, 11 and 17 run
// WAITQ..IBGEZ, DIV..RSQRT or BAL..XGKICK on the general path, 16 reaches
// the lower handlers through a switch; 18 and the others are the ordinary
// interpreter. Answers the pairs the form handled its own way (0 for the
// ordinary one).
uint32_t executeDecodedBlock(const VuBlock& block, VuBlockRunState& run, VuBlockRunContext& context,
                             uint32_t mode = 0);
// A lower word on the general path inside a block, with its delayed effects
// sent to the run state and its register writes put where the record says.
void runGeneralLowerWord(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run,
                         VuBlockRunContext& context);

// Hand-over: what the reference path has in flight becomes a pipeline state
// (false when it cannot be described: an E-bit or D/T delay slot pending);
// leaving puts what the engine has in flight back into the unit's queues.
bool enterVuBlockEngine(VuBlockRunner& runner, VuState& vu);
void leaveVuBlockEngine(VuBlockRunner& runner, VuState& vu);
// The engine of a unit, made and bound on first use.
VuBlockRunner& vuBlockRunnerOf(VuState& vu);

// Commit routines the executors and generated code call.
void applyRetireEvent(const VuRetireEvent& event, VuRegisterBlock& regs, VuBlockRunState& run);
void writeBlockStore(VuBlockRunState& run, VuBlockRunContext& context, uint64_t cycle, uint32_t address,
                     const VuVector& value, uint8_t lanes);
void syncXgkickToCycle(VuBlockRunState& run, VuState& vu, uint64_t cycle);
// The flag slot entry a pair issued at issueCycle writes.
inline VuFlagSlot& vuFlagSlotFor(VuBlockRunState& run, uint64_t issueCycle, unsigned entry) {
  return run.flagSlots[(issueCycle + 4) & 7][entry];
}
// Applies one flag slot entry to the registers.
void applyVuFlagSlot(const VuFlagSlot& slot, VuRegisterBlock& regs);
// End of a pair that syncs tpc: the next address, then a pending branch.
void advanceBlockPc(const VuInstruction& record, VuRegisterBlock& regs, const VuBlockRunContext& context);
