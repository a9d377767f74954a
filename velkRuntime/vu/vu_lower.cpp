// Lower instructions on the reference path: loads and stores, the integer
// unit, flag tests and sets, branches, the divider, the EFU, the random
// register, MFP, XTOP/XITOP and XGKICK.

#include "vu_interpreter.h"

#include <cstring>

namespace {

using Op = VuLowerOp;

// Cuts a 32-bit sum back to the 16-bit register width and sign-extends it, so 0x7FFF + 1 becomes
// -32768. The integer registers hold values in this form.
int32_t sign16(int32_t value) { return static_cast<int16_t>(value); }

// The byte address of quadword k, wrapped into data memory; false when the
// quadword does not fit (only a memory smaller than 16 bytes).
bool quadwordAddress(uint32_t k, uint32_t dataSize, uint32_t& address) {
  // With a size of 0 the mask below would be all ones, and address 0xFFFFFFF0 + 16 would wrap to 0
  // and pass the final test.
  if (dataSize == 0) return false;
  // The mask wraps correctly only when dataSize is a power of two. With 16 KB, k = 0x401 gives
  // 0x4010 and then 0x10, and k = -1 as unsigned gives 0x3FF0, the last quadword.
  address = (k * 16u) & (dataSize - 1);
  return address + 16 <= dataSize;
}

// The lane ILW and ISW read: the first of x, y, z the field names, else w.
unsigned firstLane(uint32_t dest) {
  // Bit 8 is x, 4 is y and 2 is z, so a field of 6 (y and z) picks lane 1. An empty field also
  // ends at w.
  for (unsigned lane = 0; lane < 3; ++lane)
    if (dest & (8u >> lane)) return lane;
  return 3;
}

// Without data memory or a fitting quadword the register keeps its old value. The callers' address
// updates still happen in that case.
void load(VuState& vu, uint32_t k, uint32_t word, uint8_t* data, uint32_t dataSize) {
  uint32_t address;
  const uint32_t ft = vufield::ft(word);
  if (!data || !quadwordAddress(k, dataSize, address)) return;
  VuVector value;
  std::memcpy(&value, data + address, 16);
  vu.regs.vf[ft] = mergeLanes(vu.regs.vf[ft], value, static_cast<uint8_t>(vufield::dest(word)));
}

// Memory is not touched here: the address, register value and lane mask go to pushStore, which is
// why no data pointer is needed.
void store(VuState& vu, uint32_t k, uint32_t word, uint32_t dataSize) {
  uint32_t address;
  if (!quadwordAddress(k, dataSize, address)) return;
  vu.pushStore(address, vu.regs.vf[vufield::fs(word)], static_cast<uint8_t>(vufield::dest(word)));
}

// Only records the jump: tpc itself stays as it is, and the pending and delay fields carry the
// branch past this instruction. The mask wraps a target beyond the end of micro memory.
void branchTo(VuState& vu, uint32_t target) {
  vu.regs.branchTarget = target & vu.addressMask();
  vu.regs.branchPending = 1;
  vu.regs.branchDelay = 1;
}

// Drops writes to register 0, so callers can pass the decoded field without testing it.
void setVi(VuState& vu, uint32_t reg, int32_t value) {
  if (reg != 0) vu.regs.vi[reg] = value;
}

// Keeps the 23 mantissa bits and forces the exponent of 1.0, so the random register reads as a
// float from 1.0 up to just below 2.0.
uint32_t rSeeded(uint32_t bits) { return (bits & 0x7FFFFF) | 0x3F800000u; }

}  // namespace

// Decodes all register and immediate fields up front, though an operation uses only some of them.
// Most results land in the register block at once; stores, Q and P go through pushStore, pushQ and
// pushP, the last two with the operation's latency.
void executeLowerWord(VuState& vu, uint32_t word, uint8_t* data, uint32_t dataSize) {
  const VuLowerInfo& info = vuLowerInfo(word, vu.unit);
  VuRegisterBlock& r = vu.regs;
  const uint32_t is = vufield::is(word), it = vufield::it(word), id = vufield::id(word);
  const uint32_t fs = vufield::fs(word), ft = vufield::ft(word), dest = vufield::dest(word);
  const int32_t imm11 = vufield::imm11(word);
  const uint32_t imm24 = vufield::imm24(word), imm12 = vufield::imm12(word);
  // Branch offsets count 8-byte pairs from the pair after the branch: an offset of -1 gives tpc +
  // 8 - 8, the branch itself.
  const uint32_t branchBase = r.tpc + 8;
  // Undoes the sign extension: a register holding -1 serves as 0xFFFF for addresses, jump targets
  // and flag tests.
  auto viU16 = [&](uint32_t reg) { return static_cast<uint32_t>(r.vi[reg]) & 0xFFFF; };
  auto fsLane = [&]() { return r.vf[fs].u[vufield::fsf(word)]; };
  switch (info.op) {
    case Op::Nop:
    case Op::WAITQ:
    case Op::WAITP: return;
    case Op::Reserved: reportVuFault(vu, 0, word); return;
    case Op::LQ: load(vu, static_cast<uint32_t>(r.vi[is] + imm11), word, data, dataSize); return;
    // Stores take their base from the it field and their data from fs, whereas loads take the base
    // from is and write ft.
    case Op::SQ: store(vu, static_cast<uint32_t>(r.vi[it] + imm11), word, dataSize); return;
    case Op::ILW:
    case Op::ILWR: {
      uint32_t address;
      const uint32_t k = info.op == Op::ILW ? static_cast<uint32_t>(r.vi[is] + imm11) : viU16(is);
      if (!data || !quadwordAddress(k, dataSize, address)) return;
      int16_t value;
      // Copies only the low halfword of the chosen 32-bit lane; the int16_t then sign-extends it
      // into the register.
      std::memcpy(&value, data + address + 4 * firstLane(dest), 2);
      setVi(vu, it, value);
      return;
    }
    case Op::ISW:
    case Op::ISWR: {
      uint32_t address;
      const uint32_t k = info.op == Op::ISW ? static_cast<uint32_t>(r.vi[is] + imm11) : viU16(is);
      if (!quadwordAddress(k, dataSize, address)) return;
      VuVector value;
      // All four lanes get the zero-extended value and the dest mask picks those to store, so -1
      // is written as 0x0000FFFF.
      for (uint32_t& lane : value.u) lane = viU16(it);
      vu.pushStore(address, value, static_cast<uint8_t>(dest));
      return;
    }
    case Op::IADDIU: setVi(vu, it, sign16(r.vi[is] + static_cast<int32_t>(vufield::imm15(word)))); return;
    case Op::ISUBIU: setVi(vu, it, sign16(r.vi[is] - static_cast<int32_t>(vufield::imm15(word)))); return;
    case Op::IADD: setVi(vu, id, sign16(r.vi[is] + r.vi[it])); return;
    case Op::ISUB: setVi(vu, id, sign16(r.vi[is] - r.vi[it])); return;
    case Op::IAND: setVi(vu, id, sign16(r.vi[is] & r.vi[it])); return;
    case Op::IOR: setVi(vu, id, sign16(r.vi[is] | r.vi[it])); return;
    case Op::IADDI: setVi(vu, it, sign16(r.vi[is] + vufield::imm5(word))); return;
    // The clip tests have register 1 as their fixed target, so they write it directly instead of
    // through setVi.
    case Op::FCEQ: r.vi[1] = ((imm24 ^ r.clipFlag) & 0xFFFFFF) == 0; return;
    case Op::FCAND: r.vi[1] = (imm24 & r.clipFlag) != 0; return;
    case Op::FCOR: r.vi[1] = ((imm24 | r.clipFlag) & 0xFFFFFF) == 0xFFFFFF; return;
    case Op::FCSET: vu.setClipFlag(imm24); return;
    // CLIP shifts six bits into the history each time, so the low 12 bits are the two latest
    // judgements.
    case Op::FCGET: setVi(vu, it, static_cast<int32_t>(r.clipFlag & 0xFFF)); return;
    case Op::FSEQ: setVi(vu, it, (r.statusFlag & 0xFFF) == imm12); return;
    case Op::FSSET: vu.setStickyStatus(imm12); return;
    case Op::FSAND: setVi(vu, it, static_cast<int32_t>(imm12 & r.statusFlag)); return;
    case Op::FSOR: setVi(vu, it, static_cast<int32_t>((r.statusFlag | imm12) & 0xFFF)); return;
    case Op::FMEQ: setVi(vu, it, viU16(is) == (r.macFlag & 0xFFFF)); return;
    // The 16-bit result is sign-extended to keep the register form: a masked value of 0x8000 is
    // held as -32768.
    case Op::FMAND: setVi(vu, it, sign16(static_cast<int32_t>(viU16(is) & r.macFlag))); return;
    case Op::FMOR: setVi(vu, it, sign16(static_cast<int32_t>(viU16(is) | r.macFlag))); return;
    case Op::B: branchTo(vu, branchBase + static_cast<uint32_t>(imm11 * 8)); return;
    case Op::BAL:
      branchTo(vu, branchBase + static_cast<uint32_t>(imm11 * 8));
      // The link skips the delay-slot pair and counts in pairs: from tpc 0x100 it is 0x110 / 8 =
      // 0x22, which JR multiplies back to 0x110.
      setVi(vu, it, static_cast<int32_t>((r.tpc + 16) / 8));
      return;
    case Op::JR: branchTo(vu, viU16(is) * 8); return;
    case Op::JALR: {
      // The target is read before the link is written, since both fields may name the same
      // register.
      const uint32_t target = viU16(is) * 8;
      setVi(vu, it, static_cast<int32_t>((r.tpc + 16) / 8));
      branchTo(vu, target);
      return;
    }
    case Op::IBEQ:
    case Op::IBNE: {
      // Branch operands come through readViForBranch, unlike other integer reads here, which use
      // the register directly. Both sides are cut to 16 bits so that only those decide equality.
      const bool equal = sign16(vu.readViForBranch(static_cast<uint8_t>(is))) ==
                         sign16(vu.readViForBranch(static_cast<uint8_t>(it)));
      if (equal == (info.op == Op::IBEQ)) branchTo(vu, branchBase + static_cast<uint32_t>(imm11 * 8));
      return;
    }
    case Op::IBLTZ:
    case Op::IBGTZ:
    case Op::IBLEZ:
    case Op::IBGEZ: {
      const int32_t v = sign16(vu.readViForBranch(static_cast<uint8_t>(is)));
      const bool taken = info.op == Op::IBLTZ ? v < 0 : info.op == Op::IBGTZ ? v > 0 : info.op == Op::IBLEZ ? v <= 0 : v >= 0;
      if (taken) branchTo(vu, branchBase + static_cast<uint32_t>(imm11 * 8));
      return;
    }
    case Op::MOVE: r.vf[ft] = mergeLanes(r.vf[ft], r.vf[fs], static_cast<uint8_t>(dest)); return;
    case Op::MR32: {
      const VuVector s = r.vf[fs];
      const VuVector rotated = {{s.u[1], s.u[2], s.u[3], s.u[0]}};
      r.vf[ft] = mergeLanes(r.vf[ft], rotated, static_cast<uint8_t>(dest));
      return;
    }
    case Op::LQI:
      // The load uses the old address and the increment follows; LQD below decrements first and
      // loads from the new address.
      load(vu, viU16(is), word, data, dataSize);
      setVi(vu, is, sign16(r.vi[is] + 1));
      return;
    case Op::LQD:
      setVi(vu, is, sign16(r.vi[is] - 1));
      load(vu, viU16(is), word, data, dataSize);
      return;
    case Op::SQI:
      store(vu, viU16(it), word, dataSize);
      setVi(vu, it, sign16(r.vi[it] + 1));
      return;
    case Op::SQD:
      setVi(vu, it, sign16(r.vi[it] - 1));
      store(vu, viU16(it), word, dataSize);
      return;
    case Op::DIV: {
      // The flags travel with the quotient into pushQ, so neither Q nor the status flag is written
      // here.
      const VuDivResult q = vuDivide(fsLane(), r.vf[ft].u[vufield::ftf(word)]);
      vu.pushQ(q.value, info.latency, q.flags);
      return;
    }
    case Op::SQRT: {
      const VuDivResult q = vuSquareRoot(r.vf[ft].u[vufield::ftf(word)]);
      vu.pushQ(q.value, info.latency, q.flags);
      return;
    }
    case Op::RSQRT: {
      const VuDivResult q = vuReciprocalRoot(fsLane(), r.vf[ft].u[vufield::ftf(word)]);
      vu.pushQ(q.value, info.latency, q.flags);
      return;
    }
    case Op::MTIR: setVi(vu, it, sign16(static_cast<int32_t>(fsLane() & 0xFFFF))); return;
    case Op::MFIR: {
      VuVector value;
      // The sign fills the whole 32-bit lane, so -1 gives 0xFFFFFFFF, unlike the zero-extended
      // value ISW stores.
      for (int32_t& lane : value.s) lane = sign16(r.vi[is]);
      r.vf[ft] = mergeLanes(r.vf[ft], value, static_cast<uint8_t>(dest));
      return;
    }
    case Op::RNEXT: {
      const uint32_t old = r.r;
      // One step of a 23-bit shift register fed by bits 4 and 22: 0x3F800010 becomes 0x3F800021. A
      // mantissa of zero stays zero.
      r.r = ((old << 1) & 0x7FFFFF) | (((old >> 4) ^ (old >> 22)) & 1) | 0x3F800000u;
      // RNEXT must deliver the advanced value, so it shares the register write of RGET after the
      // step.
      [[fallthrough]];
    }
    case Op::RGET: {
      VuVector value;
      for (uint32_t& lane : value.u) lane = r.r;
      r.vf[ft] = mergeLanes(r.vf[ft], value, static_cast<uint8_t>(dest));
      return;
    }
    case Op::RINIT: r.r = rSeeded(fsLane()); return;
    // The exponent bits of the exclusive-or are discarded by rSeeded, so only the mantissa bits
    // mix.
    case Op::RXOR: r.r = rSeeded(fsLane() ^ r.r); return;
    case Op::MFP: {
      VuVector value;
      for (uint32_t& lane : value.u) lane = r.p;
      r.vf[ft] = mergeLanes(r.vf[ft], value, static_cast<uint8_t>(dest));
      return;
    }
    case Op::XTOP: setVi(vu, it, static_cast<int32_t>(r.top & 0x3FF)); return;
    case Op::XITOP: setVi(vu, it, static_cast<int32_t>(r.itop & 0x3FF)); return;
    case Op::XGKICK: startXgkick(vu, viU16(is)); return;
    case Op::ESADD:
    case Op::ERSADD:
    case Op::ELENG:
    case Op::ERLENG:
    case Op::EATANxy:
    case Op::EATANxz:
    case Op::ESUM:
    case Op::ESQRT:
    case Op::ERSQRT:
    case Op::ERCPR:
    case Op::ESIN:
    case Op::EATAN:
    // Both the whole vector and the fsf lane number are passed, so one call serves the vector and
    // the scalar operations.
    case Op::EEXP: vu.pushP(vuElementary(info.op, r.vf[fs], vufield::fsf(word)), info.latency); return;
    case Op::Count: return;
  }
}
