// The operation table as data: OpInfo rows expanded from r5900_ops.def.
#include "r5900_isa.h"

#include <algorithm>
#include <array>
#include <string>

namespace velk::translator::isa {
namespace {

using namespace opflag;

// Rows are looked up by the numeric value of Op, so their order has to match the enumerators.
constexpr OpInfo kTable[] = {
#define VEXRA_R5900_OP(name, mnemonic, match, mask, encoding, operands, flags, bytes) \
  {mnemonic, match, mask, Encoding::encoding, operands, flags, bytes},
#include "r5900_ops.def"
#undef VEXRA_R5900_OP
    {"invalid", 0, 0, Encoding::None, "", kCanThrow, 0},
};

// Catches a missing or extra row, but not two rows in swapped order.
static_assert(std::size(kTable) == kOpCount, "one OpInfo per Op");

}  // namespace

const OpInfo& opInfo(Op op) {
  const auto index = static_cast<unsigned>(op);
  // A value past the table falls back to the Op::Invalid row, so the index stays in bounds.
  return kTable[index < kOpCount ? index : static_cast<unsigned>(Op::Invalid)];
}

Op opFromMnemonic(std::string_view mnemonic) {
  // Exact, case-sensitive match; the first row wins if a mnemonic repeats.
  for (unsigned i = 0; i < static_cast<unsigned>(Op::Invalid); ++i) {
    if (mnemonic == kTable[i].mnemonic) return static_cast<Op>(i);
  }
  return Op::Invalid;
}

}  // namespace velk::translator::isa
