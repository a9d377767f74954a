#pragma once
// One vector unit as the runtime models it: the architectural registers of
// VU0 or VU1, the cycle counter, every effect an instruction has started but
// not yet delivered (register, flag, Q, P and store writes with their ready
// cycles), the XGKICK transfer in progress with its packet buffer, the
// per-lane scoreboard and the memories of the run in progress.
//
// Timing is by cycle: a pair issues in one cycle and each result is queued
// with its ready cycle; retireDueEffects commits it when the counter gets
// there. The queue is indexed by a wheel of 64 cycle slots, one per unit,
// kept inside the unit (one runtime owns both units; game thread only).

#include "vu_instruction_table.h"
#include "vu_pair_tables.h"

#include <velkRuntime/core/float_bits.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class GS;
class PS2Memory;
class VuBlockRunner;
struct VuLowerWordContext;

// One 128-bit VU register: lanes x, y, z, w in memory order.
union alignas(16) VuVector {
  uint32_t u[4];
  int32_t s[4];
  float f[4];
};
static_assert(sizeof(VuVector) == 16);

// The register block: copied, compared and zeroed whole. Its byte layout is
// the run files' (vf 0, vi 512, acc 576, q 592 ... branchDelay 656).
struct VuRegisterBlock {
  VuVector vf[32];
  int32_t vi[16];
  VuVector acc;
  uint32_t q, p, i, r;  // bit patterns of the float registers; r has 1.0's exponent
  uint32_t tpc;         // byte address of the next pair
  uint32_t macFlag;     // 16 bits: O U S Z groups, lane x the high bit of each
  uint32_t clipFlag;    // 24 bits: four judgements of 6, newest in bits 0-5
  uint32_t statusFlag;  // Z S U O I D in bits 0-5, their sticky copies in 6-11
  uint64_t cycleMirror;
  uint8_t endPending;          // an E-bit pair ran: stop after its delay slot
  uint8_t stopAfterDelaySlot;  // a D/T stop asked on a branch waits for the slot
  uint8_t dBitEnable, tBitEnable;
  uint8_t stoppedByD, stoppedByT;
  uint8_t zero0[2];
  uint32_t top, itop;
  uint8_t branchPending;
  uint8_t zero1[3];
  uint32_t branchTarget;
  uint32_t branchDelay;  // pairs still to run before the target is taken
  uint32_t zero2;
};
// The bytes of the block that run files carry (the rest is alignment).
inline constexpr size_t kVuRegisterBlockBytes = offsetof(VuRegisterBlock, zero2) + 4;
static_assert(kVuRegisterBlockBytes == 664 && offsetof(VuRegisterBlock, vi) == 512 &&
              offsetof(VuRegisterBlock, tpc) == 608 && offsetof(VuRegisterBlock, top) == 640);

// Pending-effect records; an entry is occupied exactly while its wheel
// in-use bit is set.
struct VuFlagWrite {
  uint64_t readyCycle, issueCycle;
  uint32_t macValue, statusValue, stickyExtra, clipValue;
  uint8_t valid, writesMac, writesStatus, setsSticky, writesClip;
  uint8_t fromLower;  // FSSET or FCSET (the second flag write of a pair)
};
struct VuPendingQ {
  uint64_t readyCycle;
  uint32_t value;
  uint32_t divFlags;  // 0x10 invalid, 0x20 divide by zero
  uint8_t pending;
};
struct VuPendingP {
  uint64_t readyCycle;
  uint32_t value;
  uint8_t pending;
};
struct VuStoreWrite {
  uint64_t readyCycle;
  uint32_t address;
  VuVector value;
  uint8_t laneMask;  // field order, x = 8
};
struct VuVfWrite {
  uint64_t readyCycle, seq;
  VuVector value;
  uint8_t reg, laneMask;
};
struct VuViWrite {
  uint64_t readyCycle, seq;
  int32_t value;
  uint8_t reg;
};
struct VuAccWrite {
  uint64_t readyCycle, seq;
  VuVector value;
  uint8_t laneMask;
};

// Bit layout of a wheel slot: which entries fall due in it.
namespace vuwheel {
inline constexpr unsigned kFlag = 0;    // 8 flag writes
inline constexpr unsigned kQ = 8;       // the Q result
inline constexpr unsigned kP = 9;       // 2 P slots
inline constexpr unsigned kStore = 11;  // 8 stores
inline constexpr unsigned kVf = 19;     // 16 VF writes
inline constexpr unsigned kVi = 35;     // 8 VI writes
inline constexpr unsigned kAcc = 43;    // 8 ACC writes
}  // namespace vuwheel

struct VuEventWheel {
  uint64_t slotMask = 0;
  uint64_t slots[64] = {};
  uint32_t flagInUse = 0, pInUse = 0, storeInUse = 0, vfInUse = 0, viInUse = 0, accInUse = 0;
  uint16_t vfPendingBy[32] = {};
};

// Fault codes handed to the fault reporter with the side (0 lower, 1 upper).
namespace vufault {
inline constexpr int32_t kFlagTableFull = -1;
inline constexpr int32_t kStickyTableFull = -2;
inline constexpr int32_t kClipTableFull = -3;
inline constexpr int32_t kStoreTableFull = -4;
inline constexpr int32_t kKickTooLarge = -5;
inline constexpr int32_t kClipSetTableFull = -6;
inline constexpr int32_t kPTableFull = -7;
inline constexpr int32_t kKickBadTag = -8;
inline constexpr int32_t kVfTableFull = -9;
inline constexpr int32_t kViTableFull = -10;
inline constexpr int32_t kAccTableFull = -11;
}  // namespace vufault

// One pair of VU1's trace ring (the last 64 pairs the reference path ran).
struct VuTraceEntry {
  uint32_t pc, upper, lower;
  int16_t vi[15];  // VI1-VI15, with VEXRA_VU1_HISTORIAL_VI
};

struct VuState {
  explicit VuState(uint8_t unitNumber);
  ~VuState();
  VuState(const VuState&) = delete;
  VuState& operator=(const VuState&) = delete;

  uint8_t unit;  // 0 VU0, 1 VU1
  VuRegisterBlock regs{};

  // The per-pair tables of micro memory, refreshed at the start of each run.
  VuPairTables pairs;
  // The block engine of this unit (vu_block_runner.h), made on first use.
  std::unique_ptr<VuBlockRunner> blocks;
  // Set while the block engine runs a lower word on the general path: the
  // word's delayed effects (store, Q, P, FSSET, FCSET, XGKICK) go to the
  // block's run state instead of this unit's queues.
  VuLowerWordContext* blockLower = nullptr;

  VuFlagWrite flagWrites[8]{};
  VuPendingQ pendingQ{};
  VuPendingP pendingP[2]{};
  VuStoreWrite storeWrites[8]{};
  VuVfWrite vfWrites[16]{};
  VuViWrite viWrites[8]{};
  VuAccWrite accWrites[8]{};
  VuEventWheel wheel;

  // XGKICK: the packet assembled from data memory, one quadword every two cycles.
  std::vector<uint8_t> kickBuffer;
  uint32_t kickAddress = 0, kickPacketEnd = 0, kickFilled = 0, kickTagEnd = 0, kickCredit = 0;
  uint64_t kickStartCycle = 0;
  uint8_t kickActive = 0, kickEop = 0;
  // Verification: packets are appended here; with kickCaptureOnly they are not sent.
  std::vector<std::vector<uint8_t>>* kickCapture = nullptr;
  bool kickCaptureOnly = false;
  VuTraceEntry traceRing[64] = {};
  uint32_t traceNext = 0;

  // Scoreboard: the cycle from which each VF lane, VI register, ACC lane is readable.
  uint64_t vfLaneReady[128] = {};
  uint64_t viReady[16] = {};
  uint64_t accLaneReady[4] = {};
  uint64_t viWriteSeq[16] = {};

  uint64_t cycle = 0;
  uint64_t writeSeq = 0;
  uint64_t efuBusyUntil = 0;
  uint32_t clipShift = 0;  // the clip flag as CLIP and FCSET see it at issue
  uint32_t currentUpper = 0;
  int32_t viOverrideValue = 0;
  uint8_t viOverrideReg = 0, viOverrideActive = 0;

  // The run in progress.
  uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  GS* gs = nullptr;
  PS2Memory* memory = nullptr;
  uint32_t hostMxcsr = 0x1F80;  // the host's float mode, put back around GS calls

  uint8_t stopRequested = 0;
  bool referenceOnly = false;  // the block engine is not used (verification's second run, tests)
  uint8_t deferredStopD = 0, deferredStopT = 0;

  // The last run stopped on its cycle budget with the program not ended.
  bool runUnfinished = false;
  uint32_t runCount = 0;  // runs of this unit
  uint32_t programStart = 0;  // start address of the latest program
  const uint8_t* micro = nullptr;  // micro memory of the latest run (for dumps)
  uint32_t microSize = 0;
  uint64_t referencePairs = 0;  // pairs run on the reference path
  bool budgetReported = false;
  bool faultReported = false;

  uint32_t addressMask() const { return unit == 1 ? 0x3FFFu : 0xFFFu; }

  void reset();
  void clearPipeline();
  void retireDueEffects();

  void pushVfWrite(uint8_t reg, uint8_t laneMask, const VuVector& value, uint32_t latency);
  void pushViWrite(uint8_t reg, int32_t value, uint32_t latency);
  void pushAccWrite(uint8_t laneMask, const VuVector& value, uint32_t latency);
  void pushStore(uint32_t address, const VuVector& value, uint8_t laneMask);
  void pushQ(uint32_t value, uint32_t latency, uint32_t divFlags);
  void pushP(uint32_t value, uint32_t latency);
  // A P result in a given slot (the block engine's hand-back).
  void pushPInSlot(unsigned slot, uint32_t value, uint32_t latency);
  void pushClipJudgement(uint32_t bits);
  void setClipFlag(uint32_t value);
  void setStickyStatus(uint32_t value);
  // An FMAC flag write, due 4 cycles after issue; false when all 8 entries are busy.
  bool queueFlagWrite(uint32_t latency, uint32_t mac, uint32_t status, uint32_t stickyExtra);
  // A flag write handed back by the block engine: kinds 1 MAC, 2 status, 4
  // sticky set, 8 clip; issued 4 cycles before it lands.
  bool queueFlagEntry(uint32_t latency, uint32_t mac, uint32_t status, uint32_t stickyExtra, uint32_t clip,
                      uint8_t kinds, uint8_t fromLower);

  int32_t readViForBranch(uint8_t reg) const;
  void setViOverride(uint8_t reg, int32_t value);

  bool pipelineBusy() const;
  void advanceOneCycle();
  void advanceCyclesTo(uint64_t target);
  void drainPipeline();

 private:
  void schedule(unsigned bit, uint64_t readyCycle);
  VuFlagWrite* newFlagWrite(uint32_t latency);  // null when all 8 are busy
  void dropSameCycleFlags(bool clip);
};

// The VU fault reporter: a reserved word, a full effect table or a broken
// XGKICK packet. Prints once per unit and run, and stops the run.
void reportVuFault(VuState& vu, int side, uint32_t word);

// Lane masks by dest field (x = 8): value AND mask OR old AND NOT mask.
inline VuVector mergeLanes(const VuVector& old, const VuVector& value, uint8_t field) {
  VuVector out = old;
  for (unsigned lane = 0; lane < 4; ++lane)
    if (field & (8u >> lane)) out.u[lane] = value.u[lane];
  return out;
}
