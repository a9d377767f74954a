#pragma once
// Decoded blocks: a straight run of pairs scheduled statically from the
// unit's pipeline state at the block's start. Each pair becomes a record that
// says when it issues, where its results go (the register at once, a shadow
// copy that a retire event delivers later, or ACC) and which handler runs
// each half; the retire events say when each pending value becomes visible.
// A block is keyed by its start address and the number of its entry state in
// the unit's table of interned pipeline states, so the same code reached with
// different results in flight exists as several blocks.
//
//   vu_pair_tables.cpp     the per-pair timing records and entries the decoder reads
//   vu_block_decoder.cpp   decodeVuBlock, the state table, drainCycles
//   vu_block_lower.cpp     the lower handlers a record names (vuLowerOpHandlers)
//   vu_block_upper.cpp     the upper handlers (evaluation, write at once, pending, ACC)

#include "vu_instruction_table.h"
#include "vu_pair_tables.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

struct VuRegisterBlock;
struct VuBlockRunState;
struct VuBlockRunContext;
struct VuUpperResult;
struct VuBlock;

// Everything still in flight at a block boundary, relative to the boundary.
// Compared and hashed as 120 raw bytes, so the members lie back to back.
struct VuPipelineState {
  uint64_t pendingLanes[4][2];  // lanes completing 1..4 cycles ahead (lane n in bit n % 64 of word n / 64)
  uint8_t viReady[16];          // cycle from which each VI may be read
  uint8_t viPending[16];        // cycle at which a deferred VI write retires
  uint8_t viSuperseded[16];     // latest retire cycle of a deferred VI write a later one replaced
  uint8_t pendingFlagWrites;    // bit 2(k-1)+s: flag entry s lands k cycles ahead
  uint8_t qReady;
  uint8_t pReady[2];
  uint8_t efuBusy;
  uint8_t inDelaySlot;  // the first pair is the delay slot of a branch that ended the last block
  uint8_t zero[2];

  uint32_t drainCycles() const;
};
static_assert(sizeof(VuPipelineState) == 120);

// Interned states: number = position, 0 is always the all-zero state.
class VuPipelineStateTable {
 public:
  VuPipelineStateTable() { clear(); }
  void clear();
  uint32_t intern(const VuPipelineState& state);
  const VuPipelineState& at(uint32_t number) const { return states_[number]; }
  size_t size() const { return states_.size(); }

 private:
  std::vector<VuPipelineState> states_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> index_;
};

// A pending value falling due inside a block.
enum VuRetireKind : uint8_t { kRetireVf = 0, kRetireFlag = 1, kRetireQ = 2, kRetireP = 3, kRetireVi = 4 };
struct VuRetireEvent {
  uint8_t kind;
  uint8_t a;      // register, flag entry (0 FMAC/CLIP, 1 FSSET/FCSET) or P slot
  uint8_t lanes;  // field order
  uint16_t cycle; // relative to the block start
};

// Calling convention of everything generated code calls: the Windows x64
// one, so that the emitted prologue and call-outs are the same bytes on every
// host (g++ honours the attribute on x86-64).
#define VU_JIT_CALL __attribute__((ms_abi))

struct VuInstruction;
using VuLowerHandler = void VU_JIT_CALL (*)(const VuInstruction&, VuRegisterBlock&, VuBlockRunState&,
                                             VuBlockRunContext&);
using VuUpperEvalHandler = void VU_JIT_CALL (*)(const VuInstruction&, VuRegisterBlock&, VuUpperResult&);
using VuUpperWriteHandler = void VU_JIT_CALL (*)(const VuInstruction&, VuRegisterBlock&, VuBlockRunState&,
                                                  VuBlockRunContext&);

// Where a result goes.
enum VuResultMode : uint8_t { kResultNone = 0, kResultNow = 1, kResultShadow = 2, kResultAcc = 3, kResultDropped = 4 };
// How the lower half runs.
enum VuLowerMode : uint8_t { kLowerNone = 0, kLowerGeneral = 1, kLowerLoadsI = 2, kLowerHandler = 3 };

struct VuInstruction {
  VuUpperEvalHandler evalHandler;    // null for NOP and CLIP
  VuUpperWriteHandler writeHandler;  // null when the result must wait for the lower half
  uint32_t pc, lower, upper;
  int16_t issueCycle;
  int16_t eventIndex;  // the block's events due at or before issueCycle
  uint8_t upperKind;   // VuPairTiming's
  uint8_t resultMode, resultReg, resultLanes;
  uint8_t flagWrites;  // 0, 3 MAC and status, 8 clip
  uint8_t lowerMode;
  uint8_t lowerResultMode, lowerResultReg, lowerResultLanes;
  uint8_t viReg, viMode;  // viMode 1 at once, 2 through shadowVi
  uint8_t viBackupPoint, viBackupReg;
  uint8_t pSlot;
  uint8_t setsFlagsDirectly, isKick, isBranch;
  uint8_t lowerHandler, lowerA, lowerB, lowerDest;
  int16_t lowerImm;
  VuFmacOp fmac;
  VuPlainOp plain;
};

// A run of retire events that code built without SSE4.1 applies with one call.
struct VuEventRun {
  const VuRetireEvent* first;
  uint32_t count;
  uint32_t zero;
};

// Compiled code of one block and variant (the code generator's).
struct VuCompiledSlot {
  void* entry = nullptr;
  uint8_t tried = 0;
};
inline constexpr unsigned kVuJitVariants = 3;  // 0, 1001, 1000

struct VuBlock {
  uint32_t startPc = 0, entryState = 0, exitState = 0;
  uint16_t cycles = 0, lastIssue = 0;
  uint8_t endsProgram = 0, notBlockable = 0, neverBlockable = 0;
  uint8_t startsWithKick = 0, hasDBit = 0, hasTBit = 0;
  uint64_t generation = 0;
  uint32_t firstLower = 0, firstUpper = 0;
  std::vector<VuInstruction> records;
  std::vector<VuRetireEvent> events;
  int32_t nextPcA = -1, nextPcB = -1;
  VuBlock* nextA = nullptr;
  VuBlock* nextB = nullptr;
  VuBlock* nextInChain = nullptr;
  VuCompiledSlot compiled[kVuJitVariants];
  std::vector<VuEventRun> eventRuns;  // reserved before compiling: generated code points into it
  uint8_t stopByte = 0;  // bit 0 notBlockable, 1 D bit, 2 T bit, 3 starts with XGKICK
};

// The decoder's inputs besides the state table.
struct VuDecodeInput {
  const VuPairTiming* timings;
  const VuPairEntry* entries;
  uint32_t pairCount;     // pairs with a table entry
  uint32_t programBytes;  // micro memory size
  uint32_t blockLimit;    // most pairs in one block (2..128)
};

// 0: the block holds pairs; 1: the pair at startPc can never start a block;
// 2: not in this pipeline state.
int decodeVuBlock(uint32_t startPc, uint32_t entryState, const VuDecodeInput& input, VuPipelineStateTable& table,
                  VuBlock& block);

// The handlers a record names (vu_block_upper.cpp, vu_block_lower.cpp).
enum class VuUpperVariant : uint8_t { Evaluate, WriteNow, WriteShadow, WriteAcc };
void* selectVuUpperHandler(const VuPairTiming& timing, VuUpperVariant variant);
// The handler index of a lower word (0: none, the general path runs it) and
// its operands.
struct VuLowerHandlerChoice {
  uint8_t handler, a, b, dest;
  int16_t imm;
};
VuLowerHandlerChoice classifyVuLowerHandler(uint32_t lowerWord, uint8_t unit);
extern const VuLowerHandler vuLowerOpHandlers[44];
// The table's handlers chosen by a switch over lowerHandler (experiment 16).
void executeVuLowerOpSwitched(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run,
                              VuBlockRunContext& c);
// Which of a handler's operands name a VF register it reads (bit 0 lowerA, bit 1 lowerB).
uint8_t vuLowerHandlerVfReads(uint8_t handler);

// Lower handler indices (the order of vuLowerOpHandlers).
namespace vulh {
enum : uint8_t {
  None, LQ, SQ, LQI, LQD, SQI, SQD, IADDIU, ISUBIU, IADD, ISUB, IAND, IOR, IADDI, MOVE, MR32, MFIR, MTIR, ILW, ISW,
  ILWR, ISWR, WAITQ, FCEQ, FCAND, FCOR, B, IBEQ, IBNE, IBLTZ, IBGTZ, IBLEZ, IBGEZ, DIV, SQRT, RSQRT, BAL, JR, JALR,
  FCSET, MFP, XTOP, XITOP, XGKICK
};
}  // namespace vulh
