// The micro-instruction table and the analyses built on it.

#include "vu_instruction_table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using namespace vuuse;
using E = VuLowerEncoding;
using Op = VuLowerOp;

// clang-format off
// Operand field sets, by shape.
constexpr uint32_t kLoadShape = kFieldDest | kFieldFt | kFieldImm11;    // LQ ft, imm(is)
// The field bits serve the encoder; analyseVuLower looks only at the read and write bits, so a row
// needs both kinds. In a store, bits 16-20 hold the VI base register and not ft, hence no kFieldFt
// here.
constexpr uint32_t kStoreShape = kFieldDest | kFieldFs | kFieldImm11;   // SQ fs, imm(it)

// Every lower instruction: name, where its code is, code, unit class, latency,
// VI latency, and what it reads, writes and which fields it takes.
constexpr VuLowerInfo kLowerTable[] = {
  {Op::Reserved, "reserved", E::Opcode, 0xFF, kVuClassNone, 0, 0, 0},
  {Op::Nop, "NOP", E::Opcode, 0xFF, kVuClassNone, 0, 0, 0},
  {Op::LQ, "LQ", E::Opcode, 0x00, kVuClassLoadStore, 4, 0, kReadIs | kWriteFtDest | kLoadShape},
  {Op::SQ, "SQ", E::Opcode, 0x01, kVuClassLoadStore, 1, 0, kReadIt | kReadFsDest | kStoreShape},
  {Op::ILW, "ILW", E::Opcode, 0x04, kVuClassLoadStore, 4, 0, kReadIs | kWriteIt | kFieldDest | kFieldImm11},
  {Op::ISW, "ISW", E::Opcode, 0x05, kVuClassLoadStore, 1, 0, kReadIs | kReadIt | kFieldDest | kFieldImm11},
  {Op::IADDIU, "IADDIU", E::Opcode, 0x08, kVuClassIalu, 1, 0, kReadIs | kWriteIt | kFromAlu | kFieldImm15},
  {Op::ISUBIU, "ISUBIU", E::Opcode, 0x09, kVuClassIalu, 1, 0, kReadIs | kWriteIt | kFromAlu | kFieldImm15},
  {Op::FCEQ, "FCEQ", E::Opcode, 0x10, kVuClassIalu, 1, 0, kWriteVi1 | kReadsClip | kFieldImm24},
  {Op::FCSET, "FCSET", E::Opcode, 0x11, kVuClassFmac, 4, 0, kWritesClip | kFieldImm24},
  {Op::FCAND, "FCAND", E::Opcode, 0x12, kVuClassIalu, 1, 0, kWriteVi1 | kReadsClip | kFieldImm24},
  {Op::FCOR, "FCOR", E::Opcode, 0x13, kVuClassIalu, 1, 0, kWriteVi1 | kReadsClip | kFieldImm24},
  {Op::FSEQ, "FSEQ", E::Opcode, 0x14, kVuClassIalu, 1, 0, kWriteIt | kFieldImm12},
  {Op::FSSET, "FSSET", E::Opcode, 0x15, kVuClassFmac, 4, 0, kFieldImm12},
  {Op::FSAND, "FSAND", E::Opcode, 0x16, kVuClassIalu, 1, 0, kWriteIt | kFieldImm12},
  {Op::FSOR, "FSOR", E::Opcode, 0x17, kVuClassIalu, 1, 0, kWriteIt | kFieldImm12},
  {Op::FMEQ, "FMEQ", E::Opcode, 0x18, kVuClassIalu, 1, 0, kReadIs | kWriteIt},
  {Op::FMAND, "FMAND", E::Opcode, 0x1A, kVuClassIalu, 1, 0, kReadIs | kWriteIt},
  {Op::FMOR, "FMOR", E::Opcode, 0x1B, kVuClassIalu, 1, 0, kReadIs | kWriteIt},
  {Op::FCGET, "FCGET", E::Opcode, 0x1C, kVuClassIalu, 1, 0, kWriteIt | kReadsClip},
  {Op::B, "B", E::Opcode, 0x20, kVuClassBranch, 0, 0, kFieldImm11},
  {Op::BAL, "BAL", E::Opcode, 0x21, kVuClassBranch, 1, 0, kWriteIt | kFieldImm11},
  {Op::JR, "JR", E::Opcode, 0x24, kVuClassBranch, 0, 0, kReadIs},
  {Op::JALR, "JALR", E::Opcode, 0x25, kVuClassBranch, 1, 0, kReadIs | kWriteIt},
  {Op::IBEQ, "IBEQ", E::Opcode, 0x28, kVuClassBranch, 0, 0, kReadIs | kReadIt | kFieldImm11},
  {Op::IBNE, "IBNE", E::Opcode, 0x29, kVuClassBranch, 0, 0, kReadIs | kReadIt | kFieldImm11},
  {Op::IBLTZ, "IBLTZ", E::Opcode, 0x2C, kVuClassBranch, 0, 0, kReadIs | kFieldImm11},
  {Op::IBGTZ, "IBGTZ", E::Opcode, 0x2D, kVuClassBranch, 0, 0, kReadIs | kFieldImm11},
  {Op::IBLEZ, "IBLEZ", E::Opcode, 0x2E, kVuClassBranch, 0, 0, kReadIs | kFieldImm11},
  {Op::IBGEZ, "IBGEZ", E::Opcode, 0x2F, kVuClassBranch, 0, 0, kReadIs | kFieldImm11},
  {Op::IADD, "IADD", E::Function, 0x30, kVuClassIalu, 1, 0, kReadIs | kReadIt | kWriteId | kFromAlu},
  {Op::ISUB, "ISUB", E::Function, 0x31, kVuClassIalu, 1, 0, kReadIs | kReadIt | kWriteId | kFromAlu},
  {Op::IADDI, "IADDI", E::Function, 0x32, kVuClassIalu, 1, 0, kReadIs | kWriteIt | kFromAlu | kFieldImm5},
  {Op::IAND, "IAND", E::Function, 0x34, kVuClassIalu, 1, 0, kReadIs | kReadIt | kWriteId | kFromAlu},
  {Op::IOR, "IOR", E::Function, 0x35, kVuClassIalu, 1, 0, kReadIs | kReadIt | kWriteId | kFromAlu},
  {Op::MOVE, "MOVE", E::Extended, 0x30, kVuClassFmac, 4, 0, kReadFsDest | kWriteFtDest | kFieldDest | kFieldFs | kFieldFt},
  {Op::MR32, "MR32", E::Extended, 0x31, kVuClassFmac, 4, 0, kReadFsXyzw | kWriteFtDest | kFieldDest | kFieldFs | kFieldFt},
  {Op::LQI, "LQI", E::Extended, 0x34, kVuClassLoadStore, 4, 1, kReadIs | kWriteIs | kWriteFtDest | kFromAlu | kFieldDest | kFieldFt},
  {Op::SQI, "SQI", E::Extended, 0x35, kVuClassLoadStore, 1, 0, kReadIt | kWriteIt | kReadFsDest | kFromAlu | kFieldDest | kFieldFs},
  {Op::LQD, "LQD", E::Extended, 0x36, kVuClassLoadStore, 4, 1, kReadIs | kWriteIs | kWriteFtDest | kFromAlu | kFieldDest | kFieldFt},
  {Op::SQD, "SQD", E::Extended, 0x37, kVuClassLoadStore, 1, 0, kReadIt | kWriteIt | kReadFsDest | kFromAlu | kFieldDest | kFieldFs},
  {Op::DIV, "DIV", E::Extended, 0x38, kVuClassFdiv, 7, 0, kReadFsFsf | kReadFtFtf | kFieldFs | kFieldFt},
  {Op::SQRT, "SQRT", E::Extended, 0x39, kVuClassFdiv, 7, 0, kReadFtFtf | kFieldFt},
  {Op::RSQRT, "RSQRT", E::Extended, 0x3A, kVuClassFdiv, 13, 0, kReadFsFsf | kReadFtFtf | kFieldFs | kFieldFt},
  {Op::WAITQ, "WAITQ", E::Extended, 0x3B, kVuClassFdiv, 0, 0, kWaitsQ},
  {Op::MTIR, "MTIR", E::Extended, 0x3C, kVuClassIalu, 1, 0, kReadFsFsf | kWriteIt | kFromAlu | kFieldFs},
  {Op::MFIR, "MFIR", E::Extended, 0x3D, kVuClassFmac, 4, 0, kReadIs | kWriteFtDest | kFieldDest | kFieldFt},
  {Op::ILWR, "ILWR", E::Extended, 0x3E, kVuClassLoadStore, 4, 0, kReadIs | kWriteIt | kFieldDest},
  {Op::ISWR, "ISWR", E::Extended, 0x3F, kVuClassLoadStore, 1, 0, kReadIs | kReadIt | kFieldDest},
  {Op::RNEXT, "RNEXT", E::Extended, 0x40, kVuClassFmac, 4, 0, kWriteFtDest | kFieldDest | kFieldFt},
  {Op::RGET, "RGET", E::Extended, 0x41, kVuClassFmac, 4, 0, kWriteFtDest | kFieldDest | kFieldFt},
  {Op::RINIT, "RINIT", E::Extended, 0x42, kVuClassIalu, 1, 0, kReadFsFsf | kFieldFs},
  {Op::RXOR, "RXOR", E::Extended, 0x43, kVuClassIalu, 1, 0, kReadFsFsf | kFieldFs},
  {Op::MFP, "MFP", E::Extended, 0x64, kVuClassFmac, 4, 0, kWriteFtDest | kVu1Only | kFieldDest | kFieldFt},
  {Op::XTOP, "XTOP", E::Extended, 0x68, kVuClassIalu, 1, 0, kWriteIt},
  {Op::XITOP, "XITOP", E::Extended, 0x69, kVuClassIalu, 1, 0, kWriteIt},
  {Op::XGKICK, "XGKICK", E::Extended, 0x6C, kVuClassXgkick, 2, 0, kReadIs | kVu1Only},
  {Op::ESADD, "ESADD", E::Extended, 0x70, kVuClassEfu, 11, 0, kReadFsXyz | kVu1Only | kFieldFs},
  {Op::ERSADD, "ERSADD", E::Extended, 0x71, kVuClassEfu, 18, 0, kReadFsXyz | kVu1Only | kFieldFs},
  {Op::ELENG, "ELENG", E::Extended, 0x72, kVuClassEfu, 18, 0, kReadFsXyz | kVu1Only | kFieldFs},
  {Op::ERLENG, "ERLENG", E::Extended, 0x73, kVuClassEfu, 24, 0, kReadFsXyz | kVu1Only | kFieldFs},
  {Op::EATANxy, "EATANxy", E::Extended, 0x74, kVuClassEfu, 54, 0, kReadFsXy | kVu1Only | kFieldFs},
  {Op::EATANxz, "EATANxz", E::Extended, 0x75, kVuClassEfu, 54, 0, kReadFsXz | kVu1Only | kFieldFs},
  {Op::ESUM, "ESUM", E::Extended, 0x76, kVuClassEfu, 12, 0, kReadFsXyzw | kVu1Only | kFieldFs},
  {Op::ESQRT, "ESQRT", E::Extended, 0x78, kVuClassEfu, 12, 0, kReadFsFsf | kVu1Only | kFieldFs},
  {Op::ERSQRT, "ERSQRT", E::Extended, 0x79, kVuClassEfu, 18, 0, kReadFsFsf | kVu1Only | kFieldFs},
  {Op::ERCPR, "ERCPR", E::Extended, 0x7A, kVuClassEfu, 12, 0, kReadFsFsf | kVu1Only | kFieldFs},
  {Op::WAITP, "WAITP", E::Extended, 0x7B, kVuClassEfu, 0, 0, kWaitsP | kVu1Only},
  {Op::ESIN, "ESIN", E::Extended, 0x7C, kVuClassEfu, 29, 0, kReadFsFsf | kVu1Only | kFieldFs},
  {Op::EATAN, "EATAN", E::Extended, 0x7D, kVuClassEfu, 54, 0, kReadFsFsf | kVu1Only | kFieldFs},
  {Op::EEXP, "EEXP", E::Extended, 0x7E, kVuClassEfu, 44, 0, kReadFsFsf | kVu1Only | kFieldFs},
};
// clang-format on
static_assert(std::size(kLowerTable) == static_cast<size_t>(VuLowerOp::Count));

// Lookup tables by opcode, function and extended index, built once from the table.
struct LowerLookup {
  // Each entry is a row number of kLowerTable. The array sizes match the width of the index: 7
  // bits of opcode, 6 of function, 7 of extended index. A row number has to fit in a byte.
  uint8_t byOpcode[128];
  uint8_t byFunction[64];
  uint8_t byExtended[128];
  LowerLookup() {
    // Zero is the row number of Reserved, so a code that no row claims decodes as reserved without
    // further checks.
    std::memset(byOpcode, 0, sizeof byOpcode);
    std::memset(byFunction, 0, sizeof byFunction);
    std::memset(byExtended, 0, sizeof byExtended);
    // Starts at 2 because the Reserved and NOP rows carry the placeholder code 0xFF, which would
    // write past the end of the 128-entry opcode table. vuLowerInfo hands out those two rows
    // itself.
    for (size_t n = 2; n < std::size(kLowerTable); ++n) {
      const VuLowerInfo& info = kLowerTable[n];
      uint8_t* table = info.encoding == E::Opcode ? byOpcode : info.encoding == E::Function ? byFunction : byExtended;
      // Two rows with the same encoding and code would overwrite each other silently, the later
      // one winning.
      table[info.code] = static_cast<uint8_t>(n);
    }
  }
};
// The function-local static is built on the first call, and C++ guarantees that concurrent first
// calls still construct it once.
const LowerLookup& lowerLookup() {
  static const LowerLookup lookup;
  return lookup;
}

// The lanes of fs that an instruction reads, in field order (x = 8). The first matching bit
// decides, so a row should carry no more than one of the kReadFs bits. With fsf = 2, laneOf gives
// 8 >> 2 = 2, the z lane.
uint8_t fieldLanesOf(uint32_t use, uint32_t word) {
  if (use & kReadFsDest) return static_cast<uint8_t>(vufield::dest(word));
  if (use & kReadFsXyzw) return 0xF;
  if (use & kReadFsXyz) return 0xE;
  if (use & kReadFsXy) return 0xC;
  if (use & kReadFsXz) return 0xA;
  if (use & kReadFsFsf) return vufield::laneOf(vufield::fsf(word));
  return 0;
}

// Adds a VF read and keeps one entry per register. RSQRT with fs = ft = VF5, fsf = 0 and ftf = 3
// first stores lanes 8, then merges in 1, leaving a single entry with lanes 9.
void addRead(VuOpAnalysis& a, uint8_t reg, uint8_t lanes) {
  // VF0 is a constant register, so reading it never depends on an earlier write; an empty lane
  // mask reads nothing.
  if (reg == 0 || lanes == 0) return;
  for (unsigned k = 0; k < a.readCount; ++k)
    if (a.reads[k].reg == reg) {
      a.reads[k].lanes |= lanes;
      return;
    }
  // An instruction names two VF sources at most, fs and ft, which is why two slots are enough.
  if (a.readCount < 2) a.reads[a.readCount++] = {reg, lanes};
}

// The upper table: per first-table function and per second-table index, the
// name stem, what kind of operation, the FMAC operation and its form.
struct UpperRow {
  // For accumulator forms this is the name without its A; upperName inserts it.
  const char* stem;
  VuUpperKind kind;
  // The two enums overlap in value: 6 is both kFmacOpmsub and kPlainMini. Check kind before
  // comparing this field.
  uint8_t operation;  // VuFmacOperation, or VuPlainClass for plain rows
  uint8_t form;
  bool bcSuffix;      // the name takes x/y/z/w from bc
};

// Indexed by code / 4 for the broadcast rows. The zeros at 4, 5 and 7 stand for codes 16-23 and
// 28-31, which upperRow handles elsewhere and never looks up here.
constexpr uint8_t kFmacByQuad[8] = {kFmacAdd, kFmacSub, kFmacMadd, kFmacMsub, 0, 0, kFmacMul, 0};
// Indexed by VuFmacOperation, so the order has to follow that enum.
const char* const kFmacStems[8] = {"", "ADD", "SUB", "MUL", "MADD", "MSUB", "OPMSUB", "OPMULA"};

// Row of a first-table function (0-59) or, with second = true, a second-table index.
UpperRow upperRow(uint32_t code, bool second) {
  const VuUpperKind fmac = VuUpperKind::Fmac;
  // The broadcast FMAC codes are the same in both tables, and their low two bits are bc. Code 26
  // gives 26 / 4 = 6, MUL, with bc = 2: MULz, or MULAz in the second table.
  if (code < 16 || (code >= 24 && code < 28)) {
    const uint8_t op = kFmacByQuad[code / 4];
    return {kFmacStems[op], fmac, op, kFormBroadcast, true};
  }
  // Codes 16-23 are where the tables differ completely: the first has MAX and MINI with a
  // broadcast lane, the second has the conversions, whose low two bits select the fixed-point
  // format instead of a lane.
  if (code < 24) {
    if (second) return {code < 20 ? "ITOF" : "FTOI", VuUpperKind::Plain, code < 20 ? kPlainItof : kPlainFtoi, 0, false};
    return {code < 20 ? "MAX" : "MINI", VuUpperKind::Plain, code < 20 ? kPlainMaxBc : kPlainMiniBc, 0, true};
  }
  // Rows that do not test second exist in both tables with the same operation. The second-table
  // version writes ACC, which describeVuFmacOp and analyseVuUpper derive from second, not from the
  // row.
  switch (code) {
    case 28: return {"MULq", fmac, kFmacMul, kFormQ, false};
    case 29: return second ? UpperRow{"ABS", VuUpperKind::Plain, kPlainAbs, 0, false}
                           : UpperRow{"MAXi", VuUpperKind::Plain, kPlainMaxI, 0, false};
    case 30: return {"MULi", fmac, kFmacMul, kFormI, false};
    case 31: return second ? UpperRow{"CLIP", VuUpperKind::Clip, 0, 0, false}
                           : UpperRow{"MINIi", VuUpperKind::Plain, kPlainMiniI, 0, false};
    case 32: return {"ADDq", fmac, kFmacAdd, kFormQ, false};
    case 33: return {"MADDq", fmac, kFmacMadd, kFormQ, false};
    case 34: return {"ADDi", fmac, kFmacAdd, kFormI, false};
    case 35: return {"MADDi", fmac, kFmacMadd, kFormI, false};
    case 36: return {"SUBq", fmac, kFmacSub, kFormQ, false};
    case 37: return {"MSUBq", fmac, kFmacMsub, kFormQ, false};
    case 38: return {"SUBi", fmac, kFmacSub, kFormI, false};
    case 39: return {"MSUBi", fmac, kFmacMsub, kFormI, false};
    case 40: return {"ADD", fmac, kFmacAdd, kFormVector, false};
    case 41: return {"MADD", fmac, kFmacMadd, kFormVector, false};
    case 42: return {"MUL", fmac, kFmacMul, kFormVector, false};
    case 43: return second ? UpperRow{"", VuUpperKind::Reserved, 0, 0, false}
                           : UpperRow{"MAX", VuUpperKind::Plain, kPlainMax, 0, false};
    case 44: return {"SUB", fmac, kFmacSub, kFormVector, false};
    case 45: return {"MSUB", fmac, kFmacMsub, kFormVector, false};
    case 46: return second ? UpperRow{"OPMULA", fmac, kFmacOpmula, kFormVector, false}
                           : UpperRow{"OPMSUB", fmac, kFmacOpmsub, kFormVector, false};
    case 47: return second ? UpperRow{"NOP", VuUpperKind::Nop, 0, 0, false}
                           : UpperRow{"MINI", VuUpperKind::Plain, kPlainMini, 0, false};
    case 48: return second ? UpperRow{"NOP", VuUpperKind::Nop, 0, 0, false} : UpperRow{"", VuUpperKind::Reserved, 0, 0, false};
    default: return {"", VuUpperKind::Reserved, 0, 0, false};
  }
}

// Splits an upper word into table and code, then fetches its row. Both outputs are set before the
// early return, so callers may use them for reserved words too.
UpperRow upperRowOf(uint32_t word, bool& second, uint32_t& code) {
  const uint32_t function = word & 0x3F;
  // Functions 60-63 escape to the second table. Their low two bits are the low bits of the index,
  // and bits 6-10, where the first table has fd, supply the rest.
  second = function >= 60;
  code = second ? vufield::extended(word) : function;
  if (!second && function >= 48) return {"", VuUpperKind::Reserved, 0, 0, false};
  return upperRow(code, second);
}

// Builds the full name from the stem. encodeVuUpper compares against this result, so a change of
// spelling here also changes which names the encoder accepts.
std::string upperName(const UpperRow& row, bool second, uint32_t code) {
  std::string name;
  name.reserve(16);
  const std::string_view stem = row.stem;
  // OPMULA is left out because its stem already ends in the accumulator A.
  if (row.kind == VuUpperKind::Fmac && second && row.operation != kFmacOpmula) {
    // The accumulator forms: ADDA, MULAq, MADDAx ...
    const size_t cut = std::min(stem.find_first_of("qi"), stem.size());
    // The A goes before a q or i suffix: MULq is cut at 3 and becomes MULAq. Without a suffix the
    // cut is the stem's size, so ADD becomes ADDA and the lane letter follows below: ADDAx.
    name.append(stem.substr(0, cut));
    name.push_back('A');
    name.append(stem.substr(cut));
  } else {
    name.append(stem);
  }
  if (row.kind == VuUpperKind::Plain && (row.operation == kPlainItof || row.operation == kPlainFtoi))
    name += std::to_string(std::array<int, 4>{0, 4, 12, 15}[code & 3]);
  // Comes last so that the lane letter follows the accumulator A.
  if (row.bcSuffix) name += "xyzw"[code & 3];
  return name;
}

}  // namespace

// Direct indexing requires kLowerTable to be in the order of VuLowerOp. The static_assert checks
// only the number of rows and would not notice two that are swapped.
const VuLowerInfo& vuLowerInfoOf(VuLowerOp op) { return kLowerTable[static_cast<size_t>(op)]; }

// Decodes a lower word into its table row. The reference points into a constant table and stays
// valid for the whole program.
const VuLowerInfo& vuLowerInfo(uint32_t word, uint8_t unit) {
  // These two must be caught first. By its opcode 0 would be an LQ to VF0, and 0x8000033C a MOVE
  // with extended index 0x30 and an empty dest; both would otherwise bring a unit class and a
  // latency of 4 into the analysis.
  if (word == 0 || word == 0x8000033Cu) return kLowerTable[1];
  // 0x82000000 is opcode 0x41, so this rejects the opcodes above 0x40 and leaves an index of at
  // most 0x40 for the lookup.
  if (word >= 0x82000000u) return kLowerTable[0];
  const LowerLookup& lookup = lowerLookup();
  const uint32_t opcode = word >> 25;
  uint8_t index;
  // Opcode 0x40 is the escape to the other two encodings: functions 60-63 lead to the extended
  // index, lower ones are looked up directly.
  if (opcode == 0x40) {
    const uint32_t function = word & 0x3F;
    index = function >= 60 ? lookup.byExtended[vufield::extended(word) & 0x7F] : lookup.byFunction[function];
  } else {
    index = lookup.byOpcode[opcode];
  }
  const VuLowerInfo& info = kLowerTable[index];
  // This is the only place where the unit matters for decoding, so names and analyses for VU0 see
  // the VU1 instructions as reserved without tests of their own.
  if ((info.use & kVu1Only) && unit != 1) return kLowerTable[0];
  return info;
}

VuUpperKind vuUpperKind(uint32_t word) {
  bool second;
  uint32_t code;
  return upperRowOf(word, second, code).kind;
}

VuFmacOp describeVuFmacOp(uint32_t word) {
  bool second;
  uint32_t code;
  const UpperRow row = upperRowOf(word, second, code);
  // An all-zero result has operation kFmacNone, which is how a caller can tell that the word was
  // no FMAC operation.
  if (row.kind != VuUpperKind::Fmac) return {};
  VuFmacOp op{};
  op.operation = row.operation;
  op.form = row.form;
  // Bits 0-1 are a lane selector only in the broadcast form; elsewhere they are part of the
  // function code.
  op.bc = row.form == kFormBroadcast ? static_cast<uint8_t>(vufield::bc(word)) : 0;
  // Every FMAC row reached through the second table targets ACC, OPMULA included.
  op.toAcc = second ? 1 : 0;
  op.fs = static_cast<uint8_t>(vufield::fs(word));
  op.ft = static_cast<uint8_t>(vufield::ft(word));
  // In the second table bits 6-10 belong to the index, so reading them as fd would name a register
  // the instruction does not write.
  op.fd = second ? 0 : static_cast<uint8_t>(vufield::fd(word));
  op.dest = static_cast<uint8_t>(vufield::dest(word));
  // The same mask in memory order: dest 0xC (x and y) becomes lanes 0x3. Keep the two apart, since
  // the analyses below use field order.
  op.lanes = kVuReverse4[op.dest];
  return op;
}

VuPlainOp classifyVuPlainOp(uint32_t word) {
  bool second;
  uint32_t code;
  const UpperRow row = upperRowOf(word, second, code);
  if (row.kind != VuUpperKind::Plain) return {};
  // The low code bits are the lane for MAX and MINI broadcasts and the format for conversions:
  // code 18 gives 2, the 12-bit fraction of ITOF12. Second-table operations write ft, the others
  // fd.
  return {row.operation, static_cast<uint8_t>(code & 3), static_cast<uint8_t>(vufield::fs(word)),
          static_cast<uint8_t>(vufield::ft(word)),
          static_cast<uint8_t>(second ? vufield::ft(word) : vufield::fd(word))};
}

// Turns the use bits of the table row into concrete registers and lanes of this word. NOP yields
// an all-zero result, and a reserved word sets nothing but the reserved flag.
VuOpAnalysis analyseVuLower(uint8_t unit, uint32_t word) {
  VuOpAnalysis a{};
  const VuLowerInfo& info = vuLowerInfo(word, unit);
  if (info.op == VuLowerOp::Nop) return a;
  if (info.op == VuLowerOp::Reserved) {
    a.reserved = 1;
    return a;
  }
  const uint32_t use = info.use;
  const uint8_t is = static_cast<uint8_t>(vufield::is(word)), it = static_cast<uint8_t>(vufield::it(word));
  const uint8_t id = static_cast<uint8_t>(vufield::id(word));
  // VI0 gets no bit, as it is constant zero and causes no dependency. The masks have one bit per
  // register, so VI3 is 8.
  auto viBit = [](uint8_t reg) { return static_cast<uint16_t>(reg ? 1u << reg : 0u); };
  if (use & kReadIs) a.viReads |= viBit(is);
  if (use & kReadIt) a.viReads |= viBit(it);
  if (use & kWriteIt) a.viWrites |= viBit(it);
  if (use & kWriteId) a.viWrites |= viBit(id);
  // LQI and LQD have is in both masks, since they use the address register and update it; SQI and
  // SQD do the same with it.
  if (use & kWriteIs) a.viWrites |= viBit(is);
  // The FCEQ, FCAND and FCOR results go to VI1 without a register field; 2 is the bit of VI1.
  if (use & kWriteVi1) a.viWrites |= 2;
  if (const uint8_t lanes = fieldLanesOf(use, word)) addRead(a, static_cast<uint8_t>(vufield::fs(word)), lanes);
  if (use & kReadFtFtf) addRead(a, static_cast<uint8_t>(vufield::ft(word)), vufield::laneOf(vufield::ftf(word)));
  // A write to VF0 or with an empty dest has no effect, so writeReg stays 0, which readers of the
  // analysis take as no write.
  if ((use & kWriteFtDest) && vufield::ft(word) != 0 && vufield::dest(word) != 0) {
    a.writeReg = static_cast<uint8_t>(vufield::ft(word));
    a.writeLanes = static_cast<uint8_t>(vufield::dest(word));
  }
  a.latency = info.latency;
  // Nonzero only for LQI and LQD, whose address update is ready after 1 cycle while the loaded VF
  // register takes 4.
  a.viLatency = info.viLatency;
  a.unitClass = info.unitClass;
  a.waitsQ = (use & kWaitsQ) ? 1 : 0;
  a.waitsP = (use & kWaitsP) ? 1 : 0;
  a.readsClip = (use & kReadsClip) ? 1 : 0;
  a.writesClip = (use & kWritesClip) ? 1 : 0;
  a.viFromAlu = (use & kFromAlu) ? 1 : 0;
  return a;
}

VuOpAnalysis analyseVuUpper(uint32_t word) {
  VuOpAnalysis a{};
  a.unitClass = kVuClassFmac;
  a.latency = 4;
  bool second;
  uint32_t code;
  const UpperRow row = upperRowOf(word, second, code);
  const uint8_t dest = static_cast<uint8_t>(vufield::dest(word));
  const uint8_t fs = static_cast<uint8_t>(vufield::fs(word)), ft = static_cast<uint8_t>(vufield::ft(word));
  const uint8_t fd = static_cast<uint8_t>(vufield::fd(word));
  switch (row.kind) {
    case VuUpperKind::Reserved: a.reserved = 1; return a;
    // A fresh result drops the FMAC class and latency set above, so a NOP occupies no unit.
    case VuUpperKind::Nop: return VuOpAnalysis{};
    case VuUpperKind::Clip:
      // CLIP compares x, y and z of fs with w of ft whatever the dest field holds, and writes the
      // clip flags but no register.
      addRead(a, fs, 0xE);
      addRead(a, ft, 0x1);
      a.writesClip = 1;
      return a;
    default: break;
  }
  if (row.kind == VuUpperKind::Plain && second) {  // ITOF, FTOI, ABS: fs to ft
    addRead(a, fs, dest);
    if (ft && dest) a.writeReg = ft, a.writeLanes = dest;
    return a;
  }
  if (dest) addRead(a, fs, dest);
  const bool broadcast = code < 28 && row.form == kFormBroadcast;
  // The plain broadcasts need their own test because their rows have form 0, which equals
  // kFormVector.
  if (broadcast || (row.kind == VuUpperKind::Plain && (row.operation == kPlainMaxBc || row.operation == kPlainMiniBc)))
    addRead(a, ft, vufield::laneOf(vufield::bc(word)));
  // Codes 40-47 are the three-register forms; the outer products take x, y and z of ft regardless
  // of dest. The test of kind is essential here: MINI has operation 6, the same number as
  // kFmacOpmsub, and would otherwise be given the wrong lanes.
  if (code >= 40 && code <= 47 && !(row.kind == VuUpperKind::Reserved))
    addRead(a, ft, (row.operation == kFmacOpmsub || row.operation == kFmacOpmula) && row.kind == VuUpperKind::Fmac
                       ? 0xE
                       : dest);
  if (row.kind == VuUpperKind::Fmac) {
    const uint8_t op = row.operation;
    // These three combine the product with the old accumulator, lane by lane, so the lanes read
    // from ACC are those of dest.
    if (op == kFmacMadd || op == kFmacMsub || op == kFmacOpmsub) a.accReads = dest;
    if (second) {
      a.accWrites = dest;
    } else if (fd && dest) {
      a.writeReg = fd, a.writeLanes = dest;
    }
  } else if (fd && dest) {
    a.writeReg = fd, a.writeLanes = dest;
  }
  return a;
}

// Stopping at the first match is enough, since addRead merges repeated reads of a register into
// one entry. Returns 0 if the register is not read; the lanes are in field order.
uint8_t vuReadLanes(const VuOpAnalysis& a, uint8_t reg) {
  for (unsigned k = 0; k < a.readCount; ++k)
    if (a.reads[k].reg == reg) return a.reads[k].lanes;
  return 0;
}

// Analyses both halves, then records where the lower one touches the register that the upper one
// writes.
VuPairAnalysis analyseVuPair(uint8_t unit, uint32_t lowerWord, uint32_t upperWord) {
  VuPairAnalysis p{};
  p.lowerWord = lowerWord;
  p.upperWord = upperWord;
  // The five control bits lie above the dest field, which ends at bit 24, so they do not disturb
  // the decoding of the upper operation.
  p.iBit = (upperWord >> 31) & 1;
  p.eBit = (upperWord >> 30) & 1;
  p.mBit = (upperWord >> 29) & 1;
  p.dBit = (upperWord >> 28) & 1;
  p.tBit = (upperWord >> 27) & 1;
  p.upper = analyseVuUpper(upperWord);
  p.upperKind = vuUpperKind(upperWord);
  if (!p.iBit) {
    p.lower = analyseVuLower(unit, lowerWord);
    p.lowerOp = vuLowerInfo(lowerWord, unit).op;
  } else {
    p.lowerOp = VuLowerOp::Nop;
  }
  // The comparison is by register, not by lane: an upper write to VF3.x and a lower read of VF3.w
  // still set upperRegUsedByLower. If both halves write the register, sameWriteReg is set as well.
  if (const uint8_t u = p.upper.writeReg) {
    const bool writes = p.lower.writeReg == u;
    if (writes || vuReadLanes(p.lower, u)) p.upperRegUsedByLower = u;
    if (writes) p.sameWriteReg = u;
  }
  return p;
}

// --- the test encoder and the names -------------------------------------------

bool encodeVuLower(std::string_view name, const VuOperandFields& f, uint32_t& word) {
  // Skips the Reserved and NOP rows, so the name NOP returns false here. On failure word is left
  // untouched.
  for (size_t n = 2; n < std::size(kLowerTable); ++n) {
    const VuLowerInfo& info = kLowerTable[n];
    if (name != info.name) continue;
    const uint32_t use = info.use;
    uint32_t w = 0;
    switch (info.encoding) {
      case E::Opcode: w = static_cast<uint32_t>(info.code) << 25; break;
      case E::Function: w = (0x40u << 25) | info.code; break;
      // The inverse of vufield::extended, with 0x3C forcing a function of 60-63. DIV, code 0x38,
      // has 14 in bits 6-10 and 0 in bits 0-1, which gives 0x800003BC before the operands.
      case E::Extended: w = (0x40u << 25) | ((info.code >> 2) << 6) | 0x3C | (info.code & 3); break;
    }
    // Register fields: fs/is share bits 11-15, ft/it bits 16-20.
    const uint32_t fsField = (use & (kFieldFs | kReadFsFsf | kReadFsXyz | kReadFsXy | kReadFsXz | kReadFsXyzw |
                                     kReadFsDest))
                                 ? f.fs
                                 : f.is;
    // The same bits name a VF or a VI register depending on the instruction: LQ takes f.ft here,
    // SQ takes its base register f.it.
    const uint32_t ftField = (use & (kFieldFt | kReadFtFtf)) ? f.ft : f.it;
    w |= (fsField & 0x1F) << 11;
    w |= (ftField & 0x1F) << 16;
    if (use & kWriteId) w |= (f.id & 0xF) << 6;
    if (use & kFieldDest) w |= (f.dest & 0xF) << 21;
    // fsf and ftf together cover the four bits of dest, so a row may not combine them with
    // kFieldDest.
    if (use & kReadFsFsf) w |= (f.fsf & 3u) << 21;
    if (use & kReadFtFtf) w |= (f.ftf & 3u) << 23;
    const uint32_t imm = static_cast<uint32_t>(f.imm);
    // Masking keeps the two's complement bits of a negative offset: -1 is stored as 0x7FF, and
    // vufield::imm11 extends the sign again.
    if (use & kFieldImm11) w |= imm & 0x7FF;
    if (use & kFieldImm5) w |= (imm & 0x1F) << 6;
    // The value is split around the register fields, its upper four bits going to bits 21-24.
    // 0x1234 has low part 0x234 and high part 2, giving 0x400234, from which vufield::imm15
    // restores 0x1234.
    if (use & kFieldImm15) w |= (imm & 0x7FF) | ((imm >> 11) & 0xF) << 21;
    // Bit 11 moves to bit 21: 0x800 is stored as 0x200000.
    if (use & kFieldImm12) w |= (imm & 0x7FF) | ((imm >> 11) & 1) << 21;
    // This immediate spans bits 0-23 and so covers the places of the register fields; an
    // instruction that takes it can have no fs or ft operand.
    if (use & kFieldImm24) w |= imm & 0xFFFFFF;
    word = w;
    return true;
  }
  return false;
}

bool encodeVuUpper(std::string_view name, const VuOperandFields& f, uint32_t& word) {
  // Tries each code of both tables and compares the generated name. The limits end at the last
  // defined code of each table, and the first match wins: NOP is found at second-table index 47,
  // giving 0x2FF with zero operands.
  for (int second = 0; second < 2; ++second)
    for (uint32_t code = 0; code < (second ? 49u : 48u); ++code) {
      const UpperRow row = upperRow(code, second != 0);
      if (row.kind == VuUpperKind::Reserved || upperName(row, second != 0, code) != name) continue;
      // There is no bc operand, because the lane letter in the name already selects the code. The
      // I, E, M, D and T bits stay clear for the caller to OR in.
      uint32_t w = (static_cast<uint32_t>(f.dest & 0xF) << 21) | ((f.ft & 0x1Fu) << 16) | ((f.fs & 0x1Fu) << 11);
      if (second)
        w |= ((code >> 2) << 6) | 0x3C | (code & 3);
      else
        w |= ((f.fd & 0x1Fu) << 6) | code;
      // Written only on a match, so an unknown name leaves the caller's word as it was.
      word = w;
      return true;
    }
  return false;
}

// An undefined word, or a VU1-only one with unit 0, gives "reserved", the name of the fallback
// row.
std::string vuLowerName(uint32_t word, uint8_t unit) { return vuLowerInfo(word, unit).name; }

std::string vuUpperName(uint32_t word) {
  bool second;
  uint32_t code;
  const UpperRow row = upperRowOf(word, second, code);
  // Reserved rows have an empty stem, so they need this explicit text to show up in a report.
  return row.kind == VuUpperKind::Reserved ? "reserved" : upperName(row, second, code);
}
