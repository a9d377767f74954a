#pragma once
// The R3000A step: one instruction word executed on a context, over a memory
// policy. The fast step (RamFirstMemory: RAM directly, the bus only for what
// lies outside it) and the reference step (BusMemory: every access through
// the bus) are this one algorithm, so that they can only differ in how they
// reach memory. Every row of r3000_ops.def has its case here, in table order.
//
// The frame of a step:
//   1. note whether this instruction is a delay slot; clear the branch,
//      yield and exception flags;
//   2. execute: at most one immediate register write (W), one delayed load
//      (register L and its value) and one taken branch; an exception
//      produces none of them;
//   3. epilogue: r0 = 0; unless an exception was entered, the load in flight
//      from the previous instruction lands (unless its register is r0 or W),
//      this instruction's load goes in flight, and pc moves: to the branch
//      target after a delay slot, else to pc + 4 with the new branch armed.
// So the instruction after a load sees the old value, an instruction that
// writes the load's register itself keeps its own value, and MFC0 is delayed
// like a load; MFHI/MFLO and the products are not delayed.

#include "iop_bus.h"
#include "r3000.h"

#include <cstring>

namespace velk::iop {

// RAM directly where every accessed byte lies below 2 MiB, the bus otherwise.
// Direct stores mark the written-byte map as the bus would: SB one byte, SH
// two, SW and SWL/SWR the whole aligned word.
struct RamFirstMemory {
  const IopFastMemory& m;
  uint8_t read8(uint32_t address) const {
    const uint32_t p = iopPhysical(address);
    return p < kIopRamBytes ? m.ram[p] : m.bus->read8(address);
  }
  uint16_t read16(uint32_t address) const {
    const uint32_t p = iopPhysical(address);
    if (p > kIopRamBytes - 2) return m.bus->read16(address);
    uint16_t v;
    std::memcpy(&v, m.ram + p, 2);
    return v;
  }
  uint32_t read32(uint32_t address) const {
    const uint32_t p = iopPhysical(address);
    if (p > kIopRamBytes - 4) return m.bus->read32(address);
    uint32_t v;
    std::memcpy(&v, m.ram + p, 4);
    return v;
  }
  void write8(uint32_t address, uint8_t value) const {
    const uint32_t p = iopPhysical(address);
    if (p >= kIopRamBytes) return m.bus->write8(address, value);
    m.ram[p] = value;
    m.written[p] = 1;
  }
  void write16(uint32_t address, uint16_t value) const {
    const uint32_t p = iopPhysical(address);
    if (p > kIopRamBytes - 2) return m.bus->write16(address, value);
    std::memcpy(m.ram + p, &value, 2);
    std::memset(m.written + p, 1, 2);
  }
  void write32(uint32_t address, uint32_t value) const {
    const uint32_t p = iopPhysical(address);
    if (p > kIopRamBytes - 4) return m.bus->write32(address, value);
    std::memcpy(m.ram + p, &value, 4);
    std::memset(m.written + p, 1, 4);
  }
};

// Every access through the bus, which marks written RAM itself.
struct BusMemory {
  IopBus& bus;
  uint8_t read8(uint32_t address) const { return bus.read8(address); }
  uint16_t read16(uint32_t address) const { return bus.read16(address); }
  uint32_t read32(uint32_t address) const { return bus.read32(address); }
  void write8(uint32_t address, uint8_t value) const { bus.write8(address, value); }
  void write16(uint32_t address, uint16_t value) const { bus.write16(address, value); }
  void write32(uint32_t address, uint32_t value) const { bus.write32(address, value); }
};

namespace r3000 {

// Merge rules of the unaligned word instructions (little-endian MIPS I), by
// s = address & 3: LWL/LWR merge the aligned word m into rt, SWL/SWR merge rt
// into m.
inline constexpr uint32_t kLwlKeep[4] = {0x00FF'FFFF, 0x0000'FFFF, 0x0000'00FF, 0};
inline constexpr uint32_t kLwlShift[4] = {24, 16, 8, 0};
inline constexpr uint32_t kLwrKeep[4] = {0, 0xFF00'0000, 0xFFFF'0000, 0xFFFF'FF00};
inline constexpr uint32_t kLwrShift[4] = {0, 8, 16, 24};
inline constexpr uint32_t kSwlKeep[4] = {0xFFFF'FF00, 0xFFFF'0000, 0xFF00'0000, 0};
inline constexpr uint32_t kSwlShift[4] = {24, 16, 8, 0};
inline constexpr uint32_t kSwrKeep[4] = {0, 0x0000'00FF, 0x0000'FFFF, 0x00FF'FFFF};
inline constexpr uint32_t kSwrShift[4] = {0, 8, 16, 24};

template <class Memory>
inline bool step(IopCpuContext& c, uint32_t word, const Memory& memory) {
  const bool inDelaySlot = c.branchDelayPending;
  c.branchDelayPending = false;
  c.yieldRequested = false;
  c.exceptionRaised = false;
  const uint32_t pc = c.pc;
  const uint32_t rs = fieldRs(word), rt = fieldRt(word), rd = fieldRd(word);
  const uint32_t vs = c.gpr[rs], vt = c.gpr[rt];
  const uint32_t imm = signedImmediate(word);
  uint32_t w = 0;  // the immediate write's register, 0 for none
  bool load = false;
  uint32_t loadRegister = 0, loadValue = 0;
  bool taken = false;
  uint32_t target = 0;

  auto fault = [&](IopException code, const uint32_t* bad = nullptr) {
    raiseException(c, code, pc, inDelaySlot, bad);
  };
  auto write = [&](uint32_t reg, uint32_t value) {
    if (reg == 0) return;
    c.gpr[reg] = value;
    w = reg;
  };
  auto delayedLoad = [&](uint32_t value) {
    if (rt == 0) return;
    load = true;
    loadRegister = rt;
    loadValue = value;
  };
  auto branch = [&](bool condition) {
    if (!condition) return;
    taken = true;
    target = pc + 4 + (imm << 2);
  };
  // The value LWL/LWR merge into: the load in flight to rt, else rt itself.
  auto mergeBase = [&]() { return c.loadDelayPending && c.loadDelayRegister == rt ? c.loadDelayValue : vt; };
  const uint32_t address = vs + imm;

  switch (decode(word)) {
    case Op::SLL: write(rd, vt << fieldShamt(word)); break;
    case Op::SRL: write(rd, vt >> fieldShamt(word)); break;
    case Op::SRA: write(rd, static_cast<uint32_t>(static_cast<int32_t>(vt) >> fieldShamt(word))); break;
    case Op::SLLV: write(rd, vt << (vs & 31)); break;
    case Op::SRLV: write(rd, vt >> (vs & 31)); break;
    case Op::SRAV: write(rd, static_cast<uint32_t>(static_cast<int32_t>(vt) >> (vs & 31))); break;
    case Op::JR:
      taken = true;
      target = vs;
      break;
    case Op::JALR: {
      // The link is written first, then rs is read: jalr r, r jumps to pc + 8.
      const uint32_t link = rd == 0 ? 31 : rd;
      write(link, pc + 8);
      taken = true;
      target = c.gpr[rs];
      break;
    }
    case Op::SYSCALL: fault(IopException::Syscall); break;
    case Op::BREAK: fault(IopException::Breakpoint); break;
    case Op::MFHI: write(rd, c.hi); break;
    case Op::MTHI: c.hi = vs; break;
    case Op::MFLO: write(rd, c.lo); break;
    case Op::MTLO: c.lo = vs; break;
    case Op::MULT: {
      const int64_t product = int64_t(static_cast<int32_t>(vs)) * static_cast<int32_t>(vt);
      c.lo = static_cast<uint32_t>(product);
      c.hi = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
      break;
    }
    case Op::MULTU: {
      const uint64_t product = uint64_t(vs) * vt;
      c.lo = static_cast<uint32_t>(product);
      c.hi = static_cast<uint32_t>(product >> 32);
      break;
    }
    case Op::DIV: {
      const int32_t n = static_cast<int32_t>(vs), d = static_cast<int32_t>(vt);
      if (d == 0) {
        c.lo = n < 0 ? 1 : 0xFFFF'FFFFu;
        c.hi = vs;
      } else if (vs == 0x8000'0000u && d == -1) {
        c.lo = 0x8000'0000u;
        c.hi = 0;
      } else {
        c.lo = static_cast<uint32_t>(n / d);
        c.hi = static_cast<uint32_t>(n % d);
      }
      break;
    }
    case Op::DIVU:
      if (vt == 0) {
        c.lo = 0xFFFF'FFFFu;
        c.hi = vs;
      } else {
        c.lo = vs / vt;
        c.hi = vs % vt;
      }
      break;
    case Op::ADD: {
      const int64_t sum = int64_t(static_cast<int32_t>(vs)) + static_cast<int32_t>(vt);
      if (sum != static_cast<int32_t>(sum)) fault(IopException::Overflow);
      else write(rd, static_cast<uint32_t>(sum));
      break;
    }
    case Op::ADDU: write(rd, vs + vt); break;
    case Op::SUB: {
      const int64_t difference = int64_t(static_cast<int32_t>(vs)) - static_cast<int32_t>(vt);
      if (difference != static_cast<int32_t>(difference)) fault(IopException::Overflow);
      else write(rd, static_cast<uint32_t>(difference));
      break;
    }
    case Op::SUBU: write(rd, vs - vt); break;
    case Op::AND: write(rd, vs & vt); break;
    case Op::OR: write(rd, vs | vt); break;
    case Op::XOR: write(rd, vs ^ vt); break;
    case Op::NOR: write(rd, ~(vs | vt)); break;
    case Op::SLT: write(rd, static_cast<int32_t>(vs) < static_cast<int32_t>(vt) ? 1 : 0); break;
    case Op::SLTU: write(rd, vs < vt ? 1 : 0); break;
    case Op::BLTZ: branch(static_cast<int32_t>(vs) < 0); break;
    case Op::BGEZ: branch(static_cast<int32_t>(vs) >= 0); break;
    // The link is written whether or not the branch is taken, before rs is
    // tested: bltzal ra tests pc + 8.
    case Op::BLTZAL:
      write(31, pc + 8);
      branch(static_cast<int32_t>(c.gpr[rs]) < 0);
      break;
    case Op::BGEZAL:
      write(31, pc + 8);
      branch(static_cast<int32_t>(c.gpr[rs]) >= 0);
      break;
    case Op::J:
    case Op::JAL:
      if ((word >> 26) == 3) write(31, pc + 8);
      taken = true;
      target = ((pc + 4) & 0xF000'0000u) | ((word & 0x03FF'FFFFu) << 2);
      break;
    case Op::BEQ: branch(vs == vt); break;
    case Op::BNE: branch(vs != vt); break;
    case Op::BLEZ: branch(static_cast<int32_t>(vs) <= 0); break;
    case Op::BGTZ: branch(static_cast<int32_t>(vs) > 0); break;
    case Op::ADDI: {
      const int64_t sum = int64_t(static_cast<int32_t>(vs)) + static_cast<int32_t>(imm);
      if (sum != static_cast<int32_t>(sum)) fault(IopException::Overflow);
      else write(rt, static_cast<uint32_t>(sum));
      break;
    }
    case Op::ADDIU: write(rt, vs + imm); break;
    case Op::SLTI: write(rt, static_cast<int32_t>(vs) < static_cast<int32_t>(imm) ? 1 : 0); break;
    case Op::SLTIU: write(rt, vs < imm ? 1 : 0); break;
    case Op::ANDI: write(rt, vs & (word & 0xFFFF)); break;
    case Op::ORI: write(rt, vs | (word & 0xFFFF)); break;
    case Op::XORI: write(rt, vs ^ (word & 0xFFFF)); break;
    case Op::LUI: write(rt, word << 16); break;
    case Op::MFC0: delayedLoad(c.cop0[rd]); break;
    case Op::MTC0: c.cop0[rd] = vt; break;
    case Op::RFE: {
      const uint32_t sr = c.cop0[kCop0Status];
      c.cop0[kCop0Status] = (sr & ~0xFu) | ((sr >> 2) & 0xF);
      break;
    }
    // Loads: the access happens even for rt = r0 (a bus read can act).
    case Op::LB: delayedLoad(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(memory.read8(address))))); break;
    case Op::LBU: delayedLoad(memory.read8(address)); break;
    case Op::LH:
      if (address & 1) fault(IopException::AddressLoad, &address);
      else delayedLoad(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(memory.read16(address)))));
      break;
    case Op::LHU:
      if (address & 1) fault(IopException::AddressLoad, &address);
      else delayedLoad(memory.read16(address));
      break;
    case Op::LW:
      if (address & 3) fault(IopException::AddressLoad, &address);
      else delayedLoad(memory.read32(address));
      break;
    case Op::LWL: {
      const uint32_t s = address & 3, m = memory.read32(address & ~3u);
      delayedLoad((mergeBase() & kLwlKeep[s]) | (m << kLwlShift[s]));
      break;
    }
    case Op::LWR: {
      const uint32_t s = address & 3, m = memory.read32(address & ~3u);
      delayedLoad((mergeBase() & kLwrKeep[s]) | (m >> kLwrShift[s]));
      break;
    }
    case Op::SB: memory.write8(address, static_cast<uint8_t>(vt)); break;
    case Op::SH:
      if (address & 1) fault(IopException::AddressStore, &address);
      else memory.write16(address, static_cast<uint16_t>(vt));
      break;
    case Op::SW:
      if (address & 3) fault(IopException::AddressStore, &address);
      else memory.write32(address, vt);
      break;
    case Op::SWL: {
      const uint32_t s = address & 3, aligned = address & ~3u, m = memory.read32(aligned);
      memory.write32(aligned, (m & kSwlKeep[s]) | (vt >> kSwlShift[s]));
      break;
    }
    case Op::SWR: {
      const uint32_t s = address & 3, aligned = address & ~3u, m = memory.read32(aligned);
      memory.write32(aligned, (m & kSwrKeep[s]) | (vt << kSwrShift[s]));
      break;
    }
    case Op::Invalid:
    case Op::Count:
      fault(IopException::ReservedInstruction);
      break;
  }
  c.gpr[0] = 0;
  if (c.exceptionRaised) return !c.halted;
  if (c.loadDelayPending) {
    if (c.loadDelayRegister != 0 && c.loadDelayRegister != w) c.gpr[c.loadDelayRegister] = c.loadDelayValue;
    c.loadDelayPending = false;
  }
  if (load) {
    c.loadDelayPending = true;
    c.loadDelayRegister = loadRegister;
    c.loadDelayValue = loadValue;
  }
  if (inDelaySlot) {
    c.pc = c.branchTarget;
  } else {
    c.branchTarget = taken ? target : 0;
    c.pc = pc + 4;
    c.branchDelayPending = taken;
  }
  return !c.halted;
}

}  // namespace r3000

// The fast step: RAM directly. The caller has checked that pc is word
// aligned inside RAM and that the word is not a diverted jr ra.
inline bool interpretStep(IopCpuContext& context, uint32_t word, const IopFastMemory& memory) {
  return r3000::step(context, word, RamFirstMemory{memory});
}

}  // namespace velk::iop
