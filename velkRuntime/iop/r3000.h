#pragma once
// The IOP's processor, a MIPS R3000A: little-endian MIPS I with the system
// control coprocessor COP0 and no other coprocessor, no TLB and no cache. The
// top three address bits are ignored, so every segment reaches the same
// physical space (address & 0x1FFF'FFFF).
//
// One operation table (r3000_ops.def) says which word is which instruction;
// the decoder, the disassembler, both step routines (r3000_step.h) and the
// tests that compare the table with the cross assembler read it.
//
// Contents, by implementing file:
//   r3000_ops.def          the operation table
//   r3000_decode.cpp       opInfo, decode, disassemble, register names
//   r3000_step.h           the step algorithm over a memory policy (inline)
//   r3000_interpreter.cpp  slowStep (every access through the bus), raiseException

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk::iop {

class IopBus;

// The register context of one IOP execution (a thread or a guest call):
// plain data, copied whole by the verify mode. A new context is all zeros, so
// SR is 0: kernel mode, interrupts off, BEV clear.
struct IopCpuContext {
  std::array<uint32_t, 32> gpr{};  // r0 is stored as 0 at the end of every step
  uint32_t hi = 0;
  uint32_t lo = 0;
  uint32_t pc = 0;  // the instruction to run next
  std::array<uint32_t, 32> cop0{};
  uint32_t loadDelayRegister = 0;  // the delayed load in flight
  uint32_t loadDelayValue = 0;
  bool loadDelayPending = false;
  bool branchDelayPending = false;  // the instruction at pc is the delay slot of a taken branch
  uint32_t branchTarget = 0;        // where execution goes after that slot
  bool halted = false;              // set by the run loop's traps and by thread exit; never by a step
  bool yieldRequested = false;      // set by kernel calls that block; cleared at the start of every step
  bool exceptionRaised = false;     // the step entered an exception; cleared at the start of every step
};

// Register numbers the system names.
inline constexpr unsigned kIopV0 = 2, kIopA0 = 4, kIopA1 = 5, kIopA2 = 6, kIopA3 = 7, kIopGp = 28, kIopSp = 29,
                          kIopRa = 31;
// COP0 registers in use.
inline constexpr unsigned kCop0BadVAddr = 8, kCop0Status = 12, kCop0Cause = 13, kCop0Epc = 14;
inline constexpr uint32_t kStatusBev = 1u << 22;
inline constexpr uint32_t kCauseIp2 = 1u << 10;
inline constexpr uint32_t kCauseBranchDelay = 1u << 31;

// Exception codes (Cause bits 2-6).
enum class IopException : uint32_t {
  Interrupt = 0,
  AddressLoad = 4,   // AdEL: LH/LHU at an odd address, LW off a word boundary
  AddressStore = 5,  // AdES: SH, SW
  Syscall = 8,
  Breakpoint = 9,
  ReservedInstruction = 10,
  Overflow = 12,  // ADD, ADDI, SUB
};
inline constexpr uint32_t kExceptionVector = 0x8000'0080;
inline constexpr uint32_t kBootExceptionVector = 0xBFC0'0180;  // with SR.BEV: outside RAM, halts the run

// What the fast path reaches without the bus: RAM and its written-byte map,
// indexed by physical address, and the bus for everything else.
struct IopFastMemory {
  uint8_t* ram = nullptr;
  uint8_t* written = nullptr;
  IopBus* bus = nullptr;
};

namespace r3000 {

// One value per row of r3000_ops.def, then Invalid for every word the IOP
// does not decode (the reserved-instruction exception).
enum class Op : uint8_t {
#define VELK_R3000_OP(name, mnemonic, match, mask, canonical, operands, flags, bytes) name,
#include "r3000_ops.def"
#undef VELK_R3000_OP
  Invalid,
  Count
};
inline constexpr unsigned kOpCount = static_cast<unsigned>(Op::Count);

namespace opflag {
inline constexpr uint32_t kBranch = 1u << 0;       // PC-relative conditional branch
inline constexpr uint32_t kJump = 1u << 1;         // J, JAL, JR, JALR
inline constexpr uint32_t kIndirect = 1u << 2;     // target from rs
inline constexpr uint32_t kLink = 1u << 3;         // writes a return address
inline constexpr uint32_t kDelaySlot = 1u << 4;    // followed by a delay slot
inline constexpr uint32_t kLoad = 1u << 5;         // reads memory (bytes wide)
inline constexpr uint32_t kStore = 1u << 6;        // writes memory (bytes wide)
inline constexpr uint32_t kSignedLoad = 1u << 7;   // LB, LH
inline constexpr uint32_t kUnaligned = 1u << 8;    // LWL, LWR, SWL, SWR: no alignment fault, merged bytes
inline constexpr uint32_t kLeft = 1u << 9;         // LWL, SWL
inline constexpr uint32_t kDelayedLoad = 1u << 10;  // the value reaches rt one instruction later (loads, MFC0)
inline constexpr uint32_t kCop0 = 1u << 11;
inline constexpr uint32_t kRfe = 1u << 12;
inline constexpr uint32_t kOverflowTrap = 1u << 13;  // ADD, ADDI, SUB
inline constexpr uint32_t kSyscall = 1u << 14;
inline constexpr uint32_t kBreak = 1u << 15;
inline constexpr uint32_t kReadsRs = 1u << 16;
inline constexpr uint32_t kReadsRt = 1u << 17;
inline constexpr uint32_t kWritesRd = 1u << 18;
inline constexpr uint32_t kWritesRt = 1u << 19;
inline constexpr uint32_t kReadsHiLo = 1u << 20;
inline constexpr uint32_t kWritesHiLo = 1u << 21;
}  // namespace opflag

struct OpInfo {
  const char* mnemonic;
  uint32_t match;
  uint32_t mask;
  uint32_t canonicalMask;
  const char* operands;
  uint32_t flags;
  uint8_t accessBytes;
  bool has(uint32_t flag) const { return (flags & flag) == flag; }
};

const OpInfo& opInfo(Op op);
Op opFromMnemonic(std::string_view mnemonic);

// The decoder's tables, built at compile time from the rows' match fields:
// the opcode selects a row, or SPECIAL (by function), REGIMM (by rt) or COP0
// (by rs; RFE also needs function 16).
namespace detail {
struct DecodeTables {
  Op primary[64];
  Op special[64];
  Op regimm[32];
  Op cop0[32];
};
inline constexpr uint32_t kRowMatch[] = {
#define VELK_R3000_OP(name, mnemonic, match, mask, canonical, operands, flags, bytes) match,
#include "r3000_ops.def"
#undef VELK_R3000_OP
};
constexpr DecodeTables buildDecodeTables() {
  DecodeTables t{};
  for (Op& op : t.primary) op = Op::Invalid;
  for (Op& op : t.special) op = Op::Invalid;
  for (Op& op : t.regimm) op = Op::Invalid;
  for (Op& op : t.cop0) op = Op::Invalid;
  for (unsigned i = 0; i < static_cast<unsigned>(Op::Invalid); ++i) {
    const uint32_t match = kRowMatch[i];
    const uint32_t opcode = match >> 26;
    if (opcode == 0) t.special[match & 63] = static_cast<Op>(i);
    else if (opcode == 1) t.regimm[(match >> 16) & 31] = static_cast<Op>(i);
    else if (opcode == 16) t.cop0[(match >> 21) & 31] = static_cast<Op>(i);
    else t.primary[opcode] = static_cast<Op>(i);
  }
  return t;
}
inline constexpr DecodeTables kDecodeTables = buildDecodeTables();
}  // namespace detail

// The row of a word on the IOP (fields the CPU ignores are ignored).
inline Op decode(uint32_t word) {
  const uint32_t opcode = word >> 26;
  if (opcode == 0) return detail::kDecodeTables.special[word & 63];
  if (opcode == 1) return detail::kDecodeTables.regimm[(word >> 16) & 31];
  if (opcode == 16) {
    const Op op = detail::kDecodeTables.cop0[(word >> 21) & 31];
    return op == Op::RFE && (word & 63) != 16 ? Op::Invalid : op;
  }
  return detail::kDecodeTables.primary[opcode];
}
// True when the word is the assembler's own encoding of its row (its ignored
// fields are zero).
bool isCanonical(uint32_t word);

// The word at `address` as `objdump -d -M no-aliases -m mips:3000` prints it:
// mnemonic, a tab, operands without spaces; targets in hex without "0x";
// ".word\t0x..." for a word that is no IOP instruction or not in its
// canonical form (objdump shows those as data).
std::string disassemble(uint32_t word, uint32_t address);
const char* gprName(unsigned index);

// Field extraction.
inline constexpr uint32_t fieldRs(uint32_t w) { return (w >> 21) & 31; }
inline constexpr uint32_t fieldRt(uint32_t w) { return (w >> 16) & 31; }
inline constexpr uint32_t fieldRd(uint32_t w) { return (w >> 11) & 31; }
inline constexpr uint32_t fieldShamt(uint32_t w) { return (w >> 6) & 31; }
inline constexpr uint32_t signedImmediate(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }

}  // namespace r3000

// --- r3000_interpreter.cpp --------------------------------------------------------
// COP0 exception entry for the instruction at faultPc: EPC, Cause, BadVAddr
// (when badAddress is given), the IE/KU stack pushed, a delayed load in
// flight discarded; returns the vector, which it also stores in pc.
uint32_t raiseException(IopCpuContext& context, IopException code, uint32_t faultPc, bool inDelaySlot,
                        const uint32_t* badAddress = nullptr);
// Fetches the word at pc through the bus (a pc off a word boundary reads the
// four bytes there) and executes it with every access through the bus. True
// unless the context is halted.
bool slowStep(IopBus& bus, IopCpuContext& context);
// The fast step out of line (the run loop carries it inline): the caller has
// fetched the word from RAM at a word-aligned pc inside RAM.
bool interpretStepOutOfLine(IopCpuContext& context, uint32_t word, const IopFastMemory& memory);

}  // namespace velk::iop
