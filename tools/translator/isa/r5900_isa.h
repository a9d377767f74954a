// The R5900 (PS2 EE core) instruction set: one operation table, the decoder and
// the disassembler built on it. The translator's emitter, the disassembly in the
// comments of generated code, interpreters and tests all read this one table.
//
// Contents, by implementing file:
//   r5900_ops.def          the operation table (one row per instruction)
//   r5900_optable.cpp      opInfo(), opFromMnemonic()
//   r5900_decode.cpp       decode(), branch helpers
//   r5900_disassemble.cpp  disassemble(), register names
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk::translator::isa {

// One value per EE instruction, named after its assembler mnemonic in upper
// case with '.' replaced by '_' (ADD_S for add.s, PMFHL_LW for pmfhl.lw; the
// VU0 macro operations keep their lower-case broadcast suffix: VADDx, VADDi,
// VADDq, VMULAw). New values may be appended to the table; code that switches
// over Op should keep a default case.
enum class Op : uint16_t {
#define VEXRA_R5900_OP(name, mnemonic, match, mask, encoding, operands, flags, bytes) name,
#include "r5900_ops.def"
#undef VEXRA_R5900_OP
  Invalid,  // a word that is no EE instruction: a reserved-instruction exception
  Count
};

inline constexpr unsigned kOpCount = static_cast<unsigned>(Op::Count);

// The opcode map an instruction is found in (what selects its row).
enum class Encoding : uint8_t {
  Primary,     // opcode field (bits 26-31) alone: J, BEQ, ADDIU, LW, LQ, ...
  Special,     // opcode 0, function field (bits 0-5)
  RegImm,      // opcode 1, rt field (bits 16-20)
  Mmi,         // opcode 0x1C, function field, MMI0..MMI3 and PMFHL by sa (bits 6-10)
  Cop0,        // opcode 0x10
  Cop1,        // opcode 0x11, the EE's single-precision FPU
  Cop2,        // opcode 0x12 with bit 25 clear: moves and branches of VU0
  VuSpecial1,  // opcode 0x12, bit 25 set, function field 0x00..0x3B
  VuSpecial2,  // opcode 0x12, bit 25 set, function 0x3C..0x3F, index bits 6-10 and 0-1
  None,        // Op::Invalid
};

// Properties of an operation (OpInfo::flags). Which register fields an
// instruction reads and writes is given per field; HI/LO, HI1/LO1, SA, the FPU
// condition bit and ACC have flags of their own.
namespace opflag {
inline constexpr uint64_t kBranch = 1ull << 0;         // PC-relative conditional branch (also B, BAL)
inline constexpr uint64_t kJump = 1ull << 1;           // J, JAL, JR, JALR
inline constexpr uint64_t kIndirect = 1ull << 2;       // target from register rs (JR, JALR)
inline constexpr uint64_t kLikely = 1ull << 3;         // delay slot runs only when taken (BEQL, BC1TL, ...)
inline constexpr uint64_t kLink = 1ull << 4;           // writes the return address (JAL, JALR, BLTZAL, ...)
inline constexpr uint64_t kDelaySlot = 1ull << 5;      // followed by a delay slot
inline constexpr uint64_t kLoad = 1ull << 6;           // reads guest memory (accessBytes wide)
inline constexpr uint64_t kStore = 1ull << 7;          // writes guest memory (accessBytes wide)
inline constexpr uint64_t kSignedLoad = 1ull << 8;     // loaded value is sign-extended (LB, LH, LW)
inline constexpr uint64_t kUnaligned = 1ull << 9;      // LWL/LWR/LDL/LDR/SWL/SWR/SDL/SDR: merges bytes, no alignment fault
inline constexpr uint64_t kLeft = 1ull << 10;          // the "left" half of an unaligned pair (LWL, LDL, SWL, SDL)
inline constexpr uint64_t kIs128Bit = 1ull << 11;      // operates on whole 128-bit GPRs or 128-bit memory
inline constexpr uint64_t kCop0 = 1ull << 12;
inline constexpr uint64_t kCop1 = 1ull << 13;
inline constexpr uint64_t kCop2 = 1ull << 14;          // COP2 moves, branches, LQC2/SQC2 and VU0 macro ops
inline constexpr uint64_t kMmi = 1ull << 15;           // the EE's multimedia (parallel) instructions
inline constexpr uint64_t kTrap = 1ull << 16;          // conditional trap (TEQ, TGEI, ...)
inline constexpr uint64_t kCanThrow = 1ull << 17;      // may raise a guest exception (overflow, trap, syscall, break, address error)
inline constexpr uint64_t kOverflowTrap = 1ull << 18;  // ADD, ADDI, SUB, DADD, DADDI, DSUB: overflow exception
inline constexpr uint64_t kPrivileged = 1ull << 19;    // kernel-mode instruction (COP0 ops, ERET, EI, DI)
inline constexpr uint64_t kReadsRs = 1ull << 20;       // reads GPR rs
inline constexpr uint64_t kReadsRt = 1ull << 21;       // reads GPR rt
inline constexpr uint64_t kWritesRd = 1ull << 22;      // writes GPR rd
inline constexpr uint64_t kWritesRt = 1ull << 23;      // writes GPR rt
inline constexpr uint64_t kReadsRd = 1ull << 24;       // reads GPR rd (MOVZ/MOVN keep rd when the condition fails)
inline constexpr uint64_t kReadsHiLo = 1ull << 25;     // reads HI and/or LO (lower 64 bits, or all 128 for MMI)
inline constexpr uint64_t kWritesHiLo = 1ull << 26;
inline constexpr uint64_t kReadsHiLo1 = 1ull << 27;    // reads HI1/LO1 (the upper 64 bits of HI/LO)
inline constexpr uint64_t kWritesHiLo1 = 1ull << 28;
inline constexpr uint64_t kReadsSa = 1ull << 29;       // reads the shift-amount register SA (QFSRV)
inline constexpr uint64_t kWritesSa = 1ull << 30;      // MTSA, MTSAB, MTSAH
inline constexpr uint64_t kReadsFcc = 1ull << 31;      // reads the FPU condition bit (BC1F/BC1T)
inline constexpr uint64_t kWritesFcc = 1ull << 32;     // C.cond.S
inline constexpr uint64_t kReadsAcc = 1ull << 33;      // FPU ACC or VU0 ACC
inline constexpr uint64_t kWritesAcc = 1ull << 34;
inline constexpr uint64_t kSyscall = 1ull << 35;
inline constexpr uint64_t kBreak = 1ull << 36;
inline constexpr uint64_t kEret = 1ull << 37;          // no delay slot; pc from EPC/ErrorEPC
inline constexpr uint64_t kNoEffect = 1ull << 38;      // changes no state the translation keeps (SYNC, PREF, CACHE, VNOP, ...)
inline constexpr uint64_t kVuMacro = 1ull << 39;       // a VU0 macro-mode operation (COP2 CO space)
inline constexpr uint64_t kInterlock = 1ull << 40;     // has the .I/.NI interlock bit (QMFC2, QMTC2, CFC2, CTC2; bit 0)
inline constexpr uint64_t kFpuSingle = 1ull << 41;     // FPU arithmetic on fs/ft/fd
}  // namespace opflag

// One row of the table.
struct OpInfo {
  const char* mnemonic;   // as the assembler writes it: "addiu", "pmfhl.lw", "vaddx", "qmfc2"
  uint32_t match;         // the bits that select this row ...
  uint32_t mask;          // ... under this mask: (word & mask) == match
  Encoding encoding;
  // Operand syntax for disassembly, tokens in braces (see r5900_disassemble.cpp):
  // "{rd},{rs},{rt}", "{rt},{simm}({rs})", "{vfd}{dest},{vfs}{dest},{vft}{bc}" ...
  const char* operands;
  uint64_t flags;         // opflag::k* bits
  uint8_t accessBytes;    // memory access width for loads and stores (1, 2, 4, 8, 16), else 0

  bool has(uint64_t flag) const { return (flags & flag) == flag; }
};

const OpInfo& opInfo(Op op);
// The Op named by an assembler mnemonic ("addiu", "vmaddax"), Op::Invalid if none.
Op opFromMnemonic(std::string_view mnemonic);

// A decoded instruction word. Every field is extracted from the word whatever
// the instruction; the OpInfo's operand pattern says which are meaningful.
struct Instruction {
  uint32_t word = 0;     // the instruction word as read from memory (little-endian)
  uint32_t address = 0;  // guest address of the word
  Op op = Op::Invalid;
  // Integer fields.
  uint8_t rs = 0;  // bits 21-25: first GPR source / base register / COP "fmt" field
  uint8_t rt = 0;  // bits 16-20: second GPR source or I-type destination
  uint8_t rd = 0;  // bits 11-15: R-type destination; the COP0/COP1/COP2 control register of MFC0/CFC1/CFC2...
  uint8_t sa = 0;  // bits 6-10: shift amount (DSLL32 etc. add 32 in the semantics, not here)
  // FPU fields (COP1 arithmetic): fs = bits 11-15, ft = bits 16-20, fd = bits 6-10.
  uint8_t fs = 0, ft = 0, fd = 0;
  // VU0 macro fields (COP2).
  uint8_t dest = 0;  // bits 21-24: xyzw write mask, x = bit 3, y = bit 2, z = bit 1, w = bit 0
  uint8_t bc = 0;    // bits 0-1: broadcast field of the bc forms, 0 = x, 1 = y, 2 = z, 3 = w
  uint8_t fsf = 0;   // bits 21-22: lane of fs for VDIV/VSQRT/VRSQRT/VMTIR/VRINIT/VRXOR (0 = x .. 3 = w)
  uint8_t ftf = 0;   // bits 23-24: lane of ft for VDIV/VSQRT/VRSQRT
  uint8_t is = 0;    // bits 11-15 as a VU integer register (vi0..vi15 are 0..15)
  uint8_t it = 0;    // bits 16-20 as a VU integer register
  uint8_t id = 0;    // bits 6-10 as a VU integer register
  bool interlock = false;  // bit 0 of QMFC2/QMTC2/CFC2/CTC2: .I (wait for VU0) when set, .NI when clear
  int8_t vuImm5 = 0;       // VIADDI: bits 6-10 sign-extended (-16..15)
  uint16_t vuImm15 = 0;    // VCALLMS: bits 6-20, the micro-program address in units of 8 bytes
  int32_t simm = 0;        // bits 0-15 sign-extended (I-type immediate, load/store offset, branch offset)
  uint32_t uimm = 0;       // bits 0-15 zero-extended (ANDI, ORI, XORI, LUI; CACHE/PREF use rt as op)
  uint32_t code = 0;       // SYSCALL/BREAK: bits 6-25; TEQ/TNE/...: bits 6-15
  // J/JAL: ((address + 4) & 0xF000'0000) | (bits 0-25 << 2), within the delay
  // slot's 256 MB region. Branches: address + 4 + (simm << 2). Otherwise 0.
  uint32_t target = 0;

  const OpInfo& info() const { return opInfo(op); }
  bool valid() const { return op != Op::Invalid; }
};

// Decodes one word; never throws. Words that are no EE instruction (reserved
// opcodes or function codes, nonzero fields that must be zero) give Op::Invalid.
Instruction decode(uint32_t word, uint32_t address);

// The instruction as `objdump -d -m mips:5900` prints it: mnemonic, a tab, then
// the operands separated by commas without spaces, including objdump's aliases
// (nop, ssnop, ehb, move, li, b, bal, beqz, bnez, beqzl, bnezl, negu, neg, dnegu,
// dneg). Branch and jump targets are absolute addresses as "0x..." hex (objdump
// prints them so when no symbol is near; with a symbol it prints "1000a0 <f+0x8>").
// Op::Invalid gives ".word\t0x...", as objdump prints words it cannot decode.
std::string disassemble(const Instruction& instruction);

// Register names as objdump prints them for EE programs (the PS2 ABI names:
// zero, at, v0, v1, a0-a3, t0-t7, s0-s7, t8, t9, k0, k1, gp, sp, s8, ra).
const char* gprName(unsigned index);

// Control-transfer helpers.
inline bool isBranch(const Instruction& i) { return i.info().has(opflag::kBranch); }
inline bool isJump(const Instruction& i) { return i.info().has(opflag::kJump); }
inline bool isControlTransfer(const Instruction& i) {
  return (i.info().flags & (opflag::kBranch | opflag::kJump | opflag::kEret)) != 0;
}
inline bool hasDelaySlot(const Instruction& i) { return i.info().has(opflag::kDelaySlot); }
inline bool isLikely(const Instruction& i) { return i.info().has(opflag::kLikely); }
inline bool isLink(const Instruction& i) { return i.info().has(opflag::kLink); }
inline bool isIndirect(const Instruction& i) { return i.info().has(opflag::kIndirect); }
// The static target of a branch, J or JAL; 0 for indirect jumps and others.
inline uint32_t branchTarget(const Instruction& i) { return i.target; }
// The register a link instruction writes: rd for JALR, ra (31) for JAL and the AL branches.
uint8_t linkRegister(const Instruction& i);
// True when control never falls through to address + 8 (J, JR, BEQ/BEQL with
// rs == rt, BGEZ zero, ERET). Calls come back, so JAL, JALR, BAL count as false.
bool isUnconditionalTransfer(const Instruction& i);

}  // namespace velk::translator::isa
