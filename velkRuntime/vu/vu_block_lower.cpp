// Lower halves of decoded records: one handler per instruction that blocks
// run without the general path (vuLowerOpHandlers, indexed by the record's
// lowerHandler). Results go where the record says: a VF result to the
// register or its shadow copy, a VI result at once or through shadowVi, Q to
// shadowQ; stores first let a running XGKICK transfer catch up. The rules
// are the reference path's (vu_lower.cpp).

#include "vu_block_runner.h"
#include "vu_float.h"
#include "vu_interpreter.h"

#include <cstring>

namespace {

using R = const VuInstruction&;
using Regs = VuRegisterBlock&;
using Run = VuBlockRunState&;
using Ctx = VuBlockRunContext&;

// The value rule for integer registers: 16 bits, held sign extended in an int32_t. 0x7FFF + 1
// comes back as -32768, so sums wrap as the 16-bit register would.
int32_t sign16(int32_t value) { return static_cast<int16_t>(value); }
// The unsigned view of the same 16 bits, for addresses and jump targets: -1 becomes 0xFFFF.
uint32_t u16(int32_t value) { return static_cast<uint32_t>(value) & 0xFFFF; }

// run.cycle is the base and issueCycle the pair's offset from it. Stores, flag slots and XGKICK
// need this absolute cycle, not the base alone.
uint64_t pairCycle(R r, const VuBlockRunState& run) { return run.cycle + static_cast<uint64_t>(r.issueCycle); }

// Turns a quadword index into a byte offset that wraps at the end of data memory. The mask works
// only for a power-of-two dataSize: with 0x1000 bytes, index 0x101 gives 0x010 and index -1 gives
// 0xFF0. The offset is a multiple of 16, so a whole quadword fits behind it. On false, at is left
// unset and callers must drop the access.
bool address(Ctx c, uint32_t k, uint32_t& at) {
  if (!c.data || c.dataSize < 16) return false;
  at = (k * 16u) & (c.dataSize - 1);
  return true;
}

// Only the lanes in lowerResultLanes change; the others keep what the register or the shadow copy
// held. With any other mode the result is dropped.
void writeVf(R r, Regs regs, Run run, const VuVector& value) {
  if (r.lowerResultMode == kResultNow)
    regs.vf[r.lowerResultReg] = mergeLanes(regs.vf[r.lowerResultReg], value, r.lowerResultLanes);
  else if (r.lowerResultMode == kResultShadow)
    run.shadowVf[r.lowerResultReg] = mergeLanes(run.shadowVf[r.lowerResultReg], value, r.lowerResultLanes);
}

// Mode 1 is seen by whatever reads regs.vi next, even later in the same handler, so handlers must
// read their sources first. Mode 2 stores the value as given, so callers pass it already narrowed.
// Any other mode drops it.
void writeVi(R r, Regs regs, Run run, int32_t value) {
  if (r.viMode == 1)
    regs.vi[r.viReg] = sign16(value);
  else if (r.viMode == 2)
    run.shadowVi[r.viReg] = value;
}

// Without usable data memory nothing is written and the destination keeps its old value.
void load(R r, Regs regs, Run run, Ctx c, uint32_t k) {
  uint32_t at;
  if (!address(c, k, at)) return;
  VuVector value;
  std::memcpy(&value, c.data + at, 16);
  writeVf(r, regs, run, value);
}

// The data comes from regs.vf, not from shadowVf, so a result still in flight is not stored.
// lowerDest selects the lanes written.
void store(R r, Regs regs, Run run, Ctx c, uint32_t k) {
  uint32_t at;
  if (address(c, k, at)) writeBlockStore(run, c, pairCycle(r, run), at, regs.vf[r.lowerA], r.lowerDest);
}

// Only records the branch; the pair after it still runs as the delay slot. The mask wraps the byte
// address inside the unit's micro memory: on unit 0 a target of 0x1008 becomes 0x008.
void branchTo(Regs regs, Ctx c, uint32_t target) {
  regs.branchTarget = target & (c.vu->unit == 1 ? 0x3FFFu : 0xFFFu);
  regs.branchPending = 1;
  regs.branchDelay = 1;
}

// Counted in 8-byte pairs from the pair after the branch: an immediate of -1 gives pc + 8 - 8, the
// branch itself. Unsigned wrap is harmless because branchTo masks the sum.
uint32_t branchTarget(R r) { return r.pc + 8 + static_cast<uint32_t>(r.lowerImm * 8); }

// Branch conditions read registers through the unit's readViForBranch, while addresses and jump
// targets read regs.vi directly. Keep the two apart. The sign extension makes the comparisons with
// zero signed.
int32_t branchVi(Ctx c, uint8_t reg) { return sign16(c.vu->readViForBranch(reg)); }

// Lane x is the high bit of dest: 8 gives 0, 4 gives 1, and 0xC gives 0 because x wins. Both 1 and
// an empty mask give 3.
unsigned firstLane(uint32_t dest) {
  for (unsigned lane = 0; lane < 3; ++lane)
    if (dest & (8u >> lane)) return lane;
  return 3;
}

// regs.q is left alone, so readers of Q go on seeing the old quotient until the shadow lands. The
// mask keeps the two flag bits that vuDivide and the root functions can set, 0x10 and 0x20.
void setQ(Run run, VuDivResult q) {
  run.shadowQ = vuClampFloat(q.value);
  run.shadowQFlags = q.flags & 0x30;
}

// All handlers share one signature and calling convention so that one table can hold them; the
// void casts in the bodies mark parameters a handler does not need.
#define VU_HANDLER(name) void VU_JIT_CALL name(R r, Regs regs, Run run, Ctx c)

VU_HANDLER(opNone) { (void)r, (void)regs, (void)run, (void)c; }
// The sum is not cut to 16 bits here; address() masks it to the memory size, which also wraps a
// negative sum.
VU_HANDLER(opLq) { load(r, regs, run, c, static_cast<uint32_t>(regs.vi[r.lowerA] + r.lowerImm)); }
VU_HANDLER(opSq) { store(r, regs, run, c, static_cast<uint32_t>(regs.vi[r.lowerB] + r.lowerImm)); }
// Post-increment: the load must come first, since writeVi may change regs.vi at once. Register 0
// as base is never stepped.
VU_HANDLER(opLqi) {
  load(r, regs, run, c, u16(regs.vi[r.lowerA]));
  if (r.lowerA) writeVi(r, regs, run, sign16(regs.vi[r.lowerA] + 1));
}
// Pre-decrement: n is computed once and serves both the address and the write-back, because a
// shadowed write would leave the old value in regs.vi. With register 0 the address is 0, not -1.
VU_HANDLER(opLqd) {
  const int32_t n = r.lowerA ? sign16(regs.vi[r.lowerA] - 1) : 0;
  load(r, regs, run, c, u16(n));
  if (r.lowerA) writeVi(r, regs, run, n);
}
// The base is lowerB here, since lowerA names the VF register being stored. As in opLqi, the
// access uses the value before the step.
VU_HANDLER(opSqi) {
  store(r, regs, run, c, u16(regs.vi[r.lowerB]));
  if (r.lowerB) writeVi(r, regs, run, sign16(regs.vi[r.lowerB] + 1));
}
VU_HANDLER(opSqd) {
  const int32_t n = r.lowerB ? sign16(regs.vi[r.lowerB] - 1) : 0;
  store(r, regs, run, c, u16(n));
  if (r.lowerB) writeVi(r, regs, run, n);
}
VU_HANDLER(opIaddiu) { (void)c, writeVi(r, regs, run, sign16(regs.vi[r.lowerA] + r.lowerImm)); }
VU_HANDLER(opIsubiu) { (void)c, writeVi(r, regs, run, sign16(regs.vi[r.lowerA] - r.lowerImm)); }
VU_HANDLER(opIadd) { (void)c, writeVi(r, regs, run, sign16(regs.vi[r.lowerA] + regs.vi[r.lowerB])); }
VU_HANDLER(opIsub) { (void)c, writeVi(r, regs, run, sign16(regs.vi[r.lowerA] - regs.vi[r.lowerB])); }
VU_HANDLER(opIand) { (void)c, writeVi(r, regs, run, sign16(regs.vi[r.lowerA] & regs.vi[r.lowerB])); }
VU_HANDLER(opIor) { (void)c, writeVi(r, regs, run, sign16(regs.vi[r.lowerA] | regs.vi[r.lowerB])); }
VU_HANDLER(opIaddi) { (void)c, writeVi(r, regs, run, sign16(regs.vi[r.lowerA] + r.lowerImm)); }
VU_HANDLER(opMove) { (void)c, writeVf(r, regs, run, regs.vf[r.lowerA]); }
// Rotates the lanes down by one: x takes y, y takes z, z takes w and w takes x. The source is
// copied first, so source and destination may be the same register.
VU_HANDLER(opMr32) {
  (void)c;
  const VuVector s = regs.vf[r.lowerA];
  writeVf(r, regs, run, VuVector{{s.u[1], s.u[2], s.u[3], s.u[0]}});
}
// Fills all four lanes with the sign-extended integer; writeVf then keeps those the record
// selects.
VU_HANDLER(opMfir) {
  (void)c;
  VuVector value;
  for (int32_t& lane : value.s) lane = sign16(regs.vi[r.lowerA]);
  writeVf(r, regs, run, value);
}
// lowerB is a lane number here, not a register: classifyVuLowerHandler puts the fsf field there.
// The low 16 bits of the lane move as they are, without float conversion.
VU_HANDLER(opMtir) { (void)c, writeVi(r, regs, run, sign16(static_cast<int32_t>(regs.vf[r.lowerA].u[r.lowerB] & 0xFFFF))); }
// Reads the low half of one 32-bit lane, the first that dest names: dest 4 reads at byte offset at
// + 4. Passing through int16_t sign extends it.
void loadHalf(R r, Regs regs, Run run, Ctx c, uint32_t k) {
  uint32_t at;
  if (!address(c, k, at)) return;
  int16_t value;
  std::memcpy(&value, c.data + at + 4 * firstLane(r.lowerDest), 2);
  writeVi(r, regs, run, value);
}
// Unlike loadHalf, this serves every lane in dest, and the upper half of each becomes zero: -1 is
// stored as 0x0000FFFF.
void storeHalf(R r, Regs regs, Run run, Ctx c, uint32_t k) {
  uint32_t at;
  if (!address(c, k, at)) return;
  VuVector value;
  for (uint32_t& lane : value.u) lane = u16(regs.vi[r.lowerB]);
  writeBlockStore(run, c, pairCycle(r, run), at, value, r.lowerDest);
}
VU_HANDLER(opIlw) { loadHalf(r, regs, run, c, static_cast<uint32_t>(regs.vi[r.lowerA] + r.lowerImm)); }
VU_HANDLER(opIsw) { storeHalf(r, regs, run, c, static_cast<uint32_t>(regs.vi[r.lowerA] + r.lowerImm)); }
VU_HANDLER(opIlwr) { loadHalf(r, regs, run, c, u16(regs.vi[r.lowerA])); }
VU_HANDLER(opIswr) { storeHalf(r, regs, run, c, u16(regs.vi[r.lowerA])); }
// The 24-bit immediate comes from the raw word. regs.clipFlag is the landed flag, so a CLIP still
// waiting in flagSlots is not seen. The result is 1 or 0.
VU_HANDLER(opFceq) { (void)c, writeVi(r, regs, run, ((vufield::imm24(r.lower) ^ regs.clipFlag) & 0xFFFFFF) == 0); }
VU_HANDLER(opFcand) { (void)c, writeVi(r, regs, run, (vufield::imm24(r.lower) & regs.clipFlag) != 0); }
// Gives 1 only when immediate and clip flag together cover all 24 bits; an immediate of 0xFFFFFF
// therefore always gives 1.
VU_HANDLER(opFcor) {
  (void)c, writeVi(r, regs, run, ((vufield::imm24(r.lower) | regs.clipFlag) & 0xFFFFFF) == 0xFFFFFF);
}
VU_HANDLER(opB) { (void)run, branchTo(regs, c, branchTarget(r)); }
// When the condition fails, the branch fields are not touched, so execution goes on in sequence.
// The other conditional branches work the same way.
VU_HANDLER(opIbeq) {
  (void)run;
  if (branchVi(c, r.lowerA) == branchVi(c, r.lowerB)) branchTo(regs, c, branchTarget(r));
}
VU_HANDLER(opIbne) {
  (void)run;
  if (branchVi(c, r.lowerA) != branchVi(c, r.lowerB)) branchTo(regs, c, branchTarget(r));
}
VU_HANDLER(opIbltz) {
  (void)run;
  if (branchVi(c, r.lowerA) < 0) branchTo(regs, c, branchTarget(r));
}
VU_HANDLER(opIbgtz) {
  (void)run;
  if (branchVi(c, r.lowerA) > 0) branchTo(regs, c, branchTarget(r));
}
VU_HANDLER(opIblez) {
  (void)run;
  if (branchVi(c, r.lowerA) <= 0) branchTo(regs, c, branchTarget(r));
}
VU_HANDLER(opIbgez) {
  (void)run;
  if (branchVi(c, r.lowerA) >= 0) branchTo(regs, c, branchTarget(r));
}
// The record names only the registers; which lane of each is used is read from the raw word
// through fsf and ftf.
VU_HANDLER(opDiv) {
  (void)c;
  setQ(run, vuDivide(regs.vf[r.lowerA].u[vufield::fsf(r.lower)], regs.vf[r.lowerB].u[vufield::ftf(r.lower)]));
}
VU_HANDLER(opSqrt) { (void)c, setQ(run, vuSquareRoot(regs.vf[r.lowerB].u[vufield::ftf(r.lower)])); }
VU_HANDLER(opRsqrt) {
  (void)c;
  setQ(run, vuReciprocalRoot(regs.vf[r.lowerA].u[vufield::fsf(r.lower)], regs.vf[r.lowerB].u[vufield::ftf(r.lower)]));
}
// The link value is a pair index, not a byte address, and points past the delay slot: at pc 0x20
// it is 0x30 / 8 = 6. opJr multiplies by 8 to get back.
VU_HANDLER(opBal) {
  branchTo(regs, c, branchTarget(r));
  writeVi(r, regs, run, static_cast<int32_t>((r.pc + 16) / 8));
}
VU_HANDLER(opJr) { (void)run, branchTo(regs, c, u16(regs.vi[r.lowerA]) * 8); }
// The target is taken before the link is written, because both may name the same register and a
// direct write would replace the jump address.
VU_HANDLER(opJalr) {
  const uint32_t target = u16(regs.vi[r.lowerA]) * 8;
  writeVi(r, regs, run, static_cast<int32_t>((r.pc + 16) / 8));
  branchTo(regs, c, target);
}
// clipShift changes at once, while the clip flag itself waits in entry 1 of the slot four cycles
// ahead. A pair issued at cycle 6 uses slot (6 + 4) & 7 = 2.
VU_HANDLER(opFcset) {
  (void)regs;
  const uint32_t imm = vufield::imm24(r.lower);
  c.vu->clipShift = imm;
  VuFlagSlot* entries = &vuFlagSlotFor(run, pairCycle(r, run), 0);
  // If the upper half of this pair queued flags, its clip bit is removed so that FCSET's value
  // wins; its MAC and status writes stay.
  if (r.flagWrites) entries[0].kinds &= static_cast<uint8_t>(~8u);
  entries[1] = {0, 0, 0, imm, 8, {}};
}
// Reads the landed P register, not shadowP, and offers the same bits to all lanes.
VU_HANDLER(opMfp) {
  (void)c;
  VuVector value;
  for (uint32_t& lane : value.u) lane = regs.p;
  writeVf(r, regs, run, value);
}
VU_HANDLER(opXtop) { (void)c, writeVi(r, regs, run, static_cast<int32_t>(regs.top & 0x3FF)); }
VU_HANDLER(opXitop) { (void)c, writeVi(r, regs, run, static_cast<int32_t>(regs.itop & 0x3FF)); }
// startXgkick works by vu.cycle, so the unit's clock is set to this pair's cycle for the call and
// then put back.
VU_HANDLER(opXgkick) {
  VuState& vu = *c.vu;
  const uint64_t at = pairCycle(r, run);
  const uint64_t saved = vu.cycle;
  vu.cycle = at;
  startXgkick(vu, u16(regs.vi[r.lowerA]));
  vu.cycle = saved;
  // Set only when a transfer is running afterwards, so that later catch-up counts from this pair.
  if (vu.kickActive) run.kickSyncCycle = at;
}

#undef VU_HANDLER

}  // namespace

// The order must match the handler numbers, since lowerHandler is used as a plain index. Entries 0
// and 22 do nothing; 22 is the place of WAITQ. A new handler needs its place here, a case in the
// switch below and one in classifyVuLowerHandler.
const VuLowerHandler vuLowerOpHandlers[44] = {
    opNone, opLq,    opSq,    opLqi,   opLqd,    opSqi,   opSqd,   opIaddiu, opIsubiu, opIadd,  opIsub,
    opIand, opIor,   opIaddi, opMove,  opMr32,   opMfir,  opMtir,  opIlw,    opIsw,    opIlwr,  opIswr,
    opNone, opFceq,  opFcand, opFcor,  opB,      opIbeq,  opIbne,  opIbltz,  opIbgtz,  opIblez, opIbgez,
    opDiv,  opSqrt,  opRsqrt, opBal,   opJr,     opJalr,  opFcset, opMfp,    opXtop,   opXitop, opXgkick,
};

// The same handlers reached through one switch instead of the table, so that
// a build can be timed with the compiler free to inline them.
void executeVuLowerOpSwitched(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run,
                              VuBlockRunContext& c) {
  switch (r.lowerHandler) {
    case vulh::LQ: return opLq(r, regs, run, c);
    case vulh::SQ: return opSq(r, regs, run, c);
    case vulh::LQI: return opLqi(r, regs, run, c);
    case vulh::LQD: return opLqd(r, regs, run, c);
    case vulh::SQI: return opSqi(r, regs, run, c);
    case vulh::SQD: return opSqd(r, regs, run, c);
    case vulh::IADDIU: return opIaddiu(r, regs, run, c);
    case vulh::ISUBIU: return opIsubiu(r, regs, run, c);
    case vulh::IADD: return opIadd(r, regs, run, c);
    case vulh::ISUB: return opIsub(r, regs, run, c);
    case vulh::IAND: return opIand(r, regs, run, c);
    case vulh::IOR: return opIor(r, regs, run, c);
    case vulh::IADDI: return opIaddi(r, regs, run, c);
    case vulh::MOVE: return opMove(r, regs, run, c);
    case vulh::MR32: return opMr32(r, regs, run, c);
    case vulh::MFIR: return opMfir(r, regs, run, c);
    case vulh::MTIR: return opMtir(r, regs, run, c);
    case vulh::ILW: return opIlw(r, regs, run, c);
    case vulh::ISW: return opIsw(r, regs, run, c);
    case vulh::ILWR: return opIlwr(r, regs, run, c);
    case vulh::ISWR: return opIswr(r, regs, run, c);
    case vulh::FCEQ: return opFceq(r, regs, run, c);
    case vulh::FCAND: return opFcand(r, regs, run, c);
    case vulh::FCOR: return opFcor(r, regs, run, c);
    case vulh::B: return opB(r, regs, run, c);
    case vulh::IBEQ: return opIbeq(r, regs, run, c);
    case vulh::IBNE: return opIbne(r, regs, run, c);
    case vulh::IBLTZ: return opIbltz(r, regs, run, c);
    case vulh::IBGTZ: return opIbgtz(r, regs, run, c);
    case vulh::IBLEZ: return opIblez(r, regs, run, c);
    case vulh::IBGEZ: return opIbgez(r, regs, run, c);
    case vulh::DIV: return opDiv(r, regs, run, c);
    case vulh::SQRT: return opSqrt(r, regs, run, c);
    case vulh::RSQRT: return opRsqrt(r, regs, run, c);
    case vulh::BAL: return opBal(r, regs, run, c);
    case vulh::JR: return opJr(r, regs, run, c);
    case vulh::JALR: return opJalr(r, regs, run, c);
    case vulh::FCSET: return opFcset(r, regs, run, c);
    case vulh::MFP: return opMfp(r, regs, run, c);
    case vulh::XTOP: return opXtop(r, regs, run, c);
    case vulh::XITOP: return opXitop(r, regs, run, c);
    case vulh::XGKICK: return opXgkick(r, regs, run, c);
    default: return;  // none, WAITQ
  }
}

// Bit 0 says that lowerA names a VF source, bit 1 that lowerB does. SQRT reads only lowerB, hence
// 2. Stores answer 1 because their lowerB is an integer base.
uint8_t vuLowerHandlerVfReads(uint8_t handler) {
  switch (handler) {
    case vulh::SQ: case vulh::SQI: case vulh::SQD: case vulh::MOVE: case vulh::MR32: case vulh::MTIR: return 1;
    case vulh::SQRT: return 2;
    case vulh::DIV: case vulh::RSQRT: return 3;
    default: return 0;
  }
}

// Picks the handler and lays out its operands as that handler reads them, so the meaning of a and
// b differs by operation. Changing the order in a case means changing the handler and
// vuLowerHandlerVfReads with it.
VuLowerHandlerChoice classifyVuLowerHandler(uint32_t word, uint8_t unit) {
  using Op = VuLowerOp;
  const VuLowerInfo& info = vuLowerInfo(word, unit);
  const uint8_t is = static_cast<uint8_t>(vufield::is(word)), it = static_cast<uint8_t>(vufield::it(word));
  const uint8_t fs = static_cast<uint8_t>(vufield::fs(word)), ft = static_cast<uint8_t>(vufield::ft(word));
  const uint8_t id = static_cast<uint8_t>(vufield::id(word)), dest = static_cast<uint8_t>(vufield::dest(word));
  const int16_t imm11 = static_cast<int16_t>(vufield::imm11(word));
  const int16_t imm15 = static_cast<int16_t>(vufield::imm15(word));
  const int16_t imm5 = static_cast<int16_t>(vufield::imm5(word));
  auto c = [](uint8_t h, uint8_t a, uint8_t b, uint8_t d, int16_t imm) { return VuLowerHandlerChoice{h, a, b, d, imm}; };
  switch (info.op) {
    // For loads a is the base and b the target register; for SQ, SQI and SQD a is the VF data and
    // b the base.
    case Op::LQ: return c(vulh::LQ, is, ft, dest, imm11);
    case Op::SQ: return c(vulh::SQ, fs, it, dest, imm11);
    case Op::LQI: return c(vulh::LQI, is, ft, dest, 0);
    case Op::LQD: return c(vulh::LQD, is, ft, dest, 0);
    case Op::SQI: return c(vulh::SQI, fs, it, dest, 0);
    case Op::SQD: return c(vulh::SQD, fs, it, dest, 0);
    case Op::IADDIU: return c(vulh::IADDIU, is, it, 0, imm15);
    case Op::ISUBIU: return c(vulh::ISUBIU, is, it, 0, imm15);
    // The three-register forms carry the target register number in the d field, which elsewhere
    // holds a lane mask.
    case Op::IADD: return c(vulh::IADD, is, it, id, 0);
    case Op::ISUB: return c(vulh::ISUB, is, it, id, 0);
    case Op::IAND: return c(vulh::IAND, is, it, id, 0);
    case Op::IOR: return c(vulh::IOR, is, it, id, 0);
    case Op::IADDI: return c(vulh::IADDI, is, it, 0, imm5);
    case Op::MOVE: return c(vulh::MOVE, fs, ft, dest, 0);
    case Op::MR32: return c(vulh::MR32, fs, ft, dest, 0);
    case Op::MFIR: return c(vulh::MFIR, is, ft, dest, 0);
    case Op::MTIR: return c(vulh::MTIR, fs, static_cast<uint8_t>(vufield::fsf(word)), 0, 0);
    case Op::ILW: return c(vulh::ILW, is, it, dest, imm11);
    // Here the base is a and the integer data b, the reverse of SQ.
    case Op::ISW: return c(vulh::ISW, is, it, dest, imm11);
    case Op::ILWR: return c(vulh::ILWR, is, it, dest, 0);
    case Op::ISWR: return c(vulh::ISWR, is, it, dest, 0);
    case Op::WAITQ: return c(vulh::WAITQ, 0, 0, 0, 0);
    // The 24-bit immediate does not fit the int16_t field, so the flag handlers read it from the
    // raw word.
    case Op::FCEQ: return c(vulh::FCEQ, 0, 0, 0, 0);
    case Op::FCAND: return c(vulh::FCAND, 0, 0, 0, 0);
    case Op::FCOR: return c(vulh::FCOR, 0, 0, 0, 0);
    case Op::B: return c(vulh::B, 0, 0, 0, imm11);
    case Op::IBEQ: return c(vulh::IBEQ, is, it, 0, imm11);
    case Op::IBNE: return c(vulh::IBNE, is, it, 0, imm11);
    case Op::IBLTZ: return c(vulh::IBLTZ, is, 0, 0, imm11);
    case Op::IBGTZ: return c(vulh::IBGTZ, is, 0, 0, imm11);
    case Op::IBLEZ: return c(vulh::IBLEZ, is, 0, 0, imm11);
    case Op::IBGEZ: return c(vulh::IBGEZ, is, 0, 0, imm11);
    case Op::DIV: return c(vulh::DIV, fs, ft, dest, 0);
    case Op::SQRT: return c(vulh::SQRT, fs, ft, dest, 0);
    case Op::RSQRT: return c(vulh::RSQRT, fs, ft, dest, 0);
    case Op::BAL: return c(vulh::BAL, 0, it, 0, imm11);
    case Op::JR: return c(vulh::JR, is, 0, 0, 0);
    case Op::JALR: return c(vulh::JALR, is, it, 0, 0);
    case Op::FCSET: return c(vulh::FCSET, 0, 0, 0, 0);
    case Op::MFP: return c(vulh::MFP, 0, ft, dest, 0);
    case Op::XTOP: return c(vulh::XTOP, 0, it, 0, 0);
    case Op::XITOP: return c(vulh::XITOP, 0, it, 0, 0);
    case Op::XGKICK: return c(vulh::XGKICK, is, 0, 0, 0);
    default: return {};
  }
}
