#pragma once
// The micro-instruction table: every lower and upper instruction of the
// vector units once, with its encoding, its operand fields, what it reads and
// writes and its latency. The analyses (what a pair reads, writes and waits
// for), the reference interpreter, the test encoder and the disassembly in
// fault reports all work from it.
//
// Lane orders. Field order is the dest field's: x = 8, y = 4, z = 2, w = 1.
// Bit order is memory order: bit i is lane i (x = 1). reverse4 turns one
// into the other.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t kVuReverse4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// Bit fields of a word.
namespace vufield {
inline uint32_t dest(uint32_t w) { return (w >> 21) & 0xF; }
inline uint32_t ft(uint32_t w) { return (w >> 16) & 0x1F; }
inline uint32_t fs(uint32_t w) { return (w >> 11) & 0x1F; }
inline uint32_t fd(uint32_t w) { return (w >> 6) & 0x1F; }
inline uint32_t it(uint32_t w) { return (w >> 16) & 0xF; }
inline uint32_t is(uint32_t w) { return (w >> 11) & 0xF; }
inline uint32_t id(uint32_t w) { return (w >> 6) & 0xF; }
inline uint32_t fsf(uint32_t w) { return (w >> 21) & 3; }
inline uint32_t ftf(uint32_t w) { return (w >> 23) & 3; }
inline uint32_t bc(uint32_t w) { return w & 3; }
inline int32_t imm11(uint32_t w) { return static_cast<int32_t>(w << 21) >> 21; }
inline int32_t imm5(uint32_t w) { return static_cast<int32_t>(w << 21) >> 27; }
inline uint32_t imm12(uint32_t w) { return ((w >> 10) & 0x800) | (w & 0x7FF); }
inline uint32_t imm15(uint32_t w) { return ((w >> 10) & 0x7800) | (w & 0x7FF); }
inline uint32_t imm24(uint32_t w) { return w & 0xFFFFFF; }
// The second-table index of an upper word (function 60-63) or of a lower
// opcode-64 word: (bits 6-10) x 4 + bits 0-1.
inline uint32_t extended(uint32_t w) { return (((w >> 6) & 0x1F) << 2) | (w & 3); }
inline uint8_t laneOf(uint32_t selector) { return static_cast<uint8_t>(8u >> selector); }
}  // namespace vufield

// Unit classes of an instruction.
enum VuUnitClass : uint8_t {
  kVuClassNone = 0,
  kVuClassFmac = 1,
  kVuClassLoadStore = 2,
  kVuClassFdiv = 3,
  kVuClassEfu = 4,
  kVuClassIalu = 5,
  kVuClassBranch = 6,
  kVuClassXgkick = 7,
};

// Lower instructions, in table order.
enum class VuLowerOp : uint8_t {
  Reserved, Nop,
  LQ, SQ, ILW, ISW, IADDIU, ISUBIU, FCEQ, FCSET, FCAND, FCOR, FSEQ, FSSET, FSAND, FSOR, FMEQ, FMAND, FMOR, FCGET,
  B, BAL, JR, JALR, IBEQ, IBNE, IBLTZ, IBGTZ, IBLEZ, IBGEZ,
  IADD, ISUB, IADDI, IAND, IOR,
  MOVE, MR32, LQI, SQI, LQD, SQD, DIV, SQRT, RSQRT, WAITQ, MTIR, MFIR, ILWR, ISWR, RNEXT, RGET, RINIT, RXOR,
  MFP, XTOP, XITOP, XGKICK, ESADD, ERSADD, ELENG, ERLENG, EATANxy, EATANxz, ESUM, ESQRT, ERSQRT, ERCPR, WAITP,
  ESIN, EATAN, EEXP,
  Count
};

// Which fields an instruction's operands occupy (for the encoder and the
// disassembly) and what they read and write (for the analysis).
namespace vuuse {
inline constexpr uint32_t kReadIs = 1u << 0;
inline constexpr uint32_t kReadIt = 1u << 1;
inline constexpr uint32_t kWriteIt = 1u << 2;
inline constexpr uint32_t kWriteId = 1u << 3;
inline constexpr uint32_t kWriteIs = 1u << 4;
inline constexpr uint32_t kWriteVi1 = 1u << 5;
inline constexpr uint32_t kReadFsDest = 1u << 6;
inline constexpr uint32_t kReadFsXyzw = 1u << 7;
inline constexpr uint32_t kReadFsXyz = 1u << 8;
inline constexpr uint32_t kReadFsXy = 1u << 9;
inline constexpr uint32_t kReadFsXz = 1u << 10;
inline constexpr uint32_t kReadFsFsf = 1u << 11;
inline constexpr uint32_t kReadFtFtf = 1u << 12;
inline constexpr uint32_t kWriteFtDest = 1u << 13;
inline constexpr uint32_t kWaitsQ = 1u << 14;
inline constexpr uint32_t kWaitsP = 1u << 15;
inline constexpr uint32_t kReadsClip = 1u << 16;
inline constexpr uint32_t kWritesClip = 1u << 17;
inline constexpr uint32_t kFromAlu = 1u << 18;
inline constexpr uint32_t kVu1Only = 1u << 19;
// Operand fields that the encoder fills.
inline constexpr uint32_t kFieldDest = 1u << 20;
inline constexpr uint32_t kFieldImm11 = 1u << 21;
inline constexpr uint32_t kFieldImm15 = 1u << 22;
inline constexpr uint32_t kFieldImm5 = 1u << 23;
inline constexpr uint32_t kFieldImm24 = 1u << 24;
inline constexpr uint32_t kFieldImm12 = 1u << 25;
inline constexpr uint32_t kFieldFt = 1u << 26;  // ft as a VF register (MOVE, loads)
inline constexpr uint32_t kFieldFs = 1u << 27;  // fs as a VF register
}  // namespace vuuse

// How the instruction is found: the opcode (bits 25-31), the function of
// opcode 64 (bits 0-5), or the extended index of opcode 64 (functions 60-63).
enum class VuLowerEncoding : uint8_t { Opcode, Function, Extended };

struct VuLowerInfo {
  VuLowerOp op;
  const char* name;
  VuLowerEncoding encoding;
  uint8_t code;
  uint8_t unitClass;
  uint8_t latency;
  uint8_t viLatency;  // the VI result's latency when it differs (LQI/LQD: 1)
  uint32_t use;       // vuuse bits
};

// The table entry of a lower word (Reserved for anything undefined, Nop for
// 0 and 0x8000033C; VU1-only instructions are reserved on VU0).
const VuLowerInfo& vuLowerInfo(uint32_t lowerWord, uint8_t unit);
const VuLowerInfo& vuLowerInfoOf(VuLowerOp op);

// Upper instructions: the operation kinds.
enum class VuUpperKind : uint8_t { Reserved, Nop, Fmac, Plain, Clip };

// FMAC operations and operand forms.
enum VuFmacOperation : uint8_t { kFmacNone, kFmacAdd, kFmacSub, kFmacMul, kFmacMadd, kFmacMsub, kFmacOpmsub, kFmacOpmula };
enum VuFmacForm : uint8_t { kFormVector, kFormBroadcast, kFormQ, kFormI };
// Plain operations (no flags).
enum VuPlainClass : uint8_t { kPlainNone, kPlainMaxBc, kPlainMiniBc, kPlainMaxI, kPlainMiniI, kPlainMax, kPlainMini,
                              kPlainItof, kPlainFtoi, kPlainAbs };

// An upper FMAC operation, all zero for any other word.
struct VuFmacOp {
  uint8_t operation, form, bc, toAcc, fs, ft, fd, dest, lanes;  // lanes: bit order
};
struct VuPlainOp {
  uint8_t cls, bc, fs, ft, destReg;
};

VuUpperKind vuUpperKind(uint32_t upperWord);
VuFmacOp describeVuFmacOp(uint32_t upperWord);
VuPlainOp classifyVuPlainOp(uint32_t upperWord);

// What one instruction of a pair reads and writes.
struct VuOpAnalysis {
  struct Read {
    uint8_t reg, lanes;
  } reads[2];
  uint8_t writeReg, writeLanes, readCount;
  uint16_t viReads, viWrites;
  uint8_t accReads, accWrites;
  uint8_t latency, viLatency, unitClass;
  uint8_t waitsQ, waitsP, readsClip, writesClip, viFromAlu, reserved;
};

struct VuPairAnalysis {
  uint32_t lowerWord, upperWord;
  VuOpAnalysis lower, upper;
  uint8_t iBit, eBit, mBit, dBit, tBit;
  uint8_t upperRegUsedByLower, sameWriteReg;
  VuLowerOp lowerOp;
  VuUpperKind upperKind;
};

VuOpAnalysis analyseVuLower(uint8_t unit, uint32_t lowerWord);
VuOpAnalysis analyseVuUpper(uint32_t upperWord);
VuPairAnalysis analyseVuPair(uint8_t unit, uint32_t lowerWord, uint32_t upperWord);
uint8_t vuReadLanes(const VuOpAnalysis& analysis, uint8_t reg);

// The test encoder, from the same table: a lower or upper instruction by its
// name and operand fields; fields the instruction does not use are ignored.
// Names are the instructions' own (upper: "ADDx", "MULAq", "MADDi", "OPMSUB",
// "FTOI4", "CLIP", "NOP"...). Unknown names return false.
struct VuOperandFields {
  uint8_t dest = 0;  // field order, x = 8
  uint8_t fd = 0, fs = 0, ft = 0;
  uint8_t id = 0, is = 0, it = 0;
  uint8_t fsf = 0, ftf = 0;
  int32_t imm = 0;
};
bool encodeVuLower(std::string_view name, const VuOperandFields& fields, uint32_t& word);
bool encodeVuUpper(std::string_view name, const VuOperandFields& fields, uint32_t& word);
// The upper bits of a pair: I 31, E 30, M 29, D 28, T 27.
inline constexpr uint32_t kVuBitI = 1u << 31, kVuBitE = 1u << 30, kVuBitM = 1u << 29, kVuBitD = 1u << 28,
                          kVuBitT = 1u << 27;

// A short disassembly of each half ("SQ", "MADDx" ...), for fault reports.
std::string vuLowerName(uint32_t lowerWord, uint8_t unit);
std::string vuUpperName(uint32_t upperWord);
