// Decoding: field extraction and the table lookup.
//
// The table rows are bucketed once by primary opcode (bits 26-31); within a
// bucket the rows are tried in table order, so a refining row (mfbpc, sync.p)
// listed before its general row (mfc0, sync) wins.
#include "r5900_isa.h"

#include <array>
#include <vector>

namespace velk::translator::isa {
namespace {

struct Buckets {
  std::array<std::vector<uint16_t>, 64> rows;  // Op indices per primary opcode

  Buckets() {
    for (unsigned i = 0; i < static_cast<unsigned>(Op::Invalid); ++i) {
      const OpInfo& info = opInfo(static_cast<Op>(i));
      // Every row fixes the primary opcode (its mask covers bits 26-31).
      rows[info.match >> 26].push_back(static_cast<uint16_t>(i));
    }
  }
};

const Buckets& buckets() {
  static const Buckets kBuckets;
  return kBuckets;
}

// Constraints a match/mask pair cannot express.
bool fieldsAllowed(Op op, uint32_t word) {
  switch (op) {
    case Op::VILWR:
    case Op::VISWR: {
      // One 16-bit integer moves to or from one lane: the mask names exactly one.
      const uint32_t dest = (word >> 21) & 0xF;
      return dest == 8 || dest == 4 || dest == 2 || dest == 1;
    }
    default:
      return true;
  }
}

Op lookup(uint32_t word) {
  for (uint16_t index : buckets().rows[word >> 26]) {
    const OpInfo& info = opInfo(static_cast<Op>(index));
    if ((word & info.mask) == info.match) {
      const Op op = static_cast<Op>(index);
      return fieldsAllowed(op, word) ? op : Op::Invalid;
    }
  }
  return Op::Invalid;
}

constexpr uint8_t field5(uint32_t word, unsigned shift) { return static_cast<uint8_t>((word >> shift) & 0x1F); }

}  // namespace

Instruction decode(uint32_t word, uint32_t address) {
  Instruction in;
  in.word = word;
  in.address = address;
  in.rs = field5(word, 21);
  in.rt = field5(word, 16);
  in.rd = field5(word, 11);
  in.sa = field5(word, 6);
  in.fs = in.rd;
  in.ft = in.rt;
  in.fd = in.sa;
  in.dest = static_cast<uint8_t>((word >> 21) & 0xF);
  in.bc = static_cast<uint8_t>(word & 3);
  in.fsf = static_cast<uint8_t>((word >> 21) & 3);
  in.ftf = static_cast<uint8_t>((word >> 23) & 3);
  in.is = in.rd;
  in.it = in.rt;
  in.id = in.sa;
  in.interlock = (word & 1) != 0;
  in.vuImm5 = static_cast<int8_t>(static_cast<int8_t>(in.sa << 3) >> 3);
  in.vuImm15 = static_cast<uint16_t>((word >> 6) & 0x7FFF);
  in.simm = static_cast<int16_t>(word & 0xFFFF);
  in.uimm = word & 0xFFFF;
  in.op = lookup(word);

  const OpInfo& info = opInfo(in.op);
  switch (in.op) {
    case Op::SYSCALL:
    case Op::BREAK:
      in.code = (word >> 6) & 0xFFFFF;
      break;
    case Op::TGE: case Op::TGEU: case Op::TLT: case Op::TLTU: case Op::TEQ: case Op::TNE:
      in.code = (word >> 6) & 0x3FF;
      break;
    default:
      break;
  }
  if (info.has(opflag::kBranch)) {
    in.target = address + 4 + (static_cast<uint32_t>(in.simm) << 2);
  } else if (info.has(opflag::kJump) && !info.has(opflag::kIndirect)) {
    in.target = ((address + 4) & 0xF000'0000u) | ((word & 0x03FF'FFFFu) << 2);
  }
  return in;
}

uint8_t linkRegister(const Instruction& i) {
  if (!i.info().has(opflag::kLink)) return 0;
  return i.op == Op::JALR ? i.rd : 31;
}

bool isUnconditionalTransfer(const Instruction& i) {
  switch (i.op) {
    case Op::J:
    case Op::JR:
    case Op::ERET:
      return true;
    case Op::BEQ:
    case Op::BEQL:
      return i.rs == i.rt;
    case Op::BGEZ:
    case Op::BGEZL:
    case Op::BLEZ:
    case Op::BLEZL:
      return i.rs == 0;
    default:
      return false;
  }
}

}  // namespace velk::translator::isa
