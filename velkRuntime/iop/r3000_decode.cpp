// The R3000A table's rows, the canonical-form check and the disassembler.
#include "r3000.h"

#include "core/hex_text.h"

#include <cstdio>

namespace velk::iop::r3000 {
namespace {

using namespace opflag;

// Keeps the instruction rows in the order of Op, because both expand r3000_ops.def, so the enum
// value is the index; the last row stands for Invalid. A word passes through decode to its row,
// isCanonical compares the two, and disassemble expands the row's operand pattern token by token
// through operand.
constexpr OpInfo kOps[] = {
#define VELK_R3000_OP(name, mnemonic, match, mask, canonical, operands, flags, bytes) \
  {mnemonic, match, mask, canonical, operands, (flags), bytes},
#include "r3000_ops.def"
#undef VELK_R3000_OP
    {"", 0, 0, 0, "", 0, 0},  // Invalid
};
// kOpCount includes Invalid, so the extra last row is counted too.
static_assert(sizeof kOps / sizeof kOps[0] == kOpCount);

constexpr const char* kGprNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                       "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                       "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

// COP0 names as objdump gives them for the R3000; the others print as $n.
const char* cop0Name(unsigned index) {
  switch (index) {
    case 0: return "c0_index";
    case 1: return "c0_random";
    case 2: return "c0_entrylo";
    case 4: return "c0_context";
    case 8: return "c0_badvaddr";
    case 10: return "c0_entryhi";
    case 12: return "c0_sr";
    case 13: return "c0_cause";
    case 14: return "c0_epc";
    case 15: return "c0_prid";
    default: return nullptr;
  }
}

// One operand token of the row's pattern.
std::string operand(std::string_view token, uint32_t word, uint32_t address) {
  if (token == "rs") return kGprNames[fieldRs(word)];
  if (token == "rt") return kGprNames[fieldRt(word)];
  if (token == "rd") return kGprNames[fieldRd(word)];
  if (token == "sa") return "0x" + hexText(fieldShamt(word));
  if (token == "simm") return std::to_string(static_cast<int32_t>(signedImmediate(word)));
  if (token == "uimm") return "0x" + hexText(word & 0xFFFF);
  // Relative to the delay slot: at 0x1000, immediate 0xFFFF is -1 word, so 0x1004 - 4 gives
  // 0x1000.
  if (token == "btarget") return hexText(address + 4 + (signedImmediate(word) << 2));
  // The word holds 26 bits of word index; the top four address bits come from the delay slot.
  if (token == "jtarget") return hexText(((address + 4) & 0xF000'0000u) | ((word & 0x03FF'FFFFu) << 2));
  // The token brings its own comma because it vanishes for ra, the default link register.
  if (token == "jalrd") return fieldRd(word) == 31 ? "" : std::string(kGprNames[fieldRd(word)]) + ",";
  if (token == "c0reg") {
    const char* name = cop0Name(fieldRd(word));
    return name ? name : "$" + std::to_string(fieldRd(word));
  }
  if (token == "syscode") {
    const uint32_t code = (word >> 6) & 0xF'FFFF;
    return code ? "0x" + hexText(code) : "";
  }
  if (token == "brkcode") {
    const uint32_t first = (word >> 16) & 0x3FF, second = (word >> 6) & 0x3FF;
    // A nonzero second half forces the first to print even when it is 0, so that the halves keep
    // their places.
    if (second) return "0x" + hexText(first) + ",0x" + hexText(second);
    return first ? "0x" + hexText(first) : "";
  }
  return "?";
}

}  // namespace

// Count and values beyond it get the Invalid row, so the reference is valid for every argument.
const OpInfo& opInfo(Op op) { return kOps[static_cast<unsigned>(op) < kOpCount ? static_cast<unsigned>(op) : static_cast<unsigned>(Op::Invalid)]; }

// Linear and case-sensitive; the first matching row wins.
Op opFromMnemonic(std::string_view mnemonic) {
  for (unsigned i = 0; i < static_cast<unsigned>(Op::Invalid); ++i)
    if (mnemonic == kOps[i].mnemonic) return static_cast<Op>(i);
  return Op::Invalid;
}

bool isCanonical(uint32_t word) {
  const Op op = decode(word);
  if (op == Op::Invalid) return false;
  const OpInfo& info = opInfo(op);
  // decode looks only at the selecting fields, so a word with stray bits in ignored fields still
  // gets a row and is rejected here.
  return (word & info.canonicalMask) == info.match;
}

const char* gprName(unsigned index) { return kGprNames[index & 31]; }

std::string disassemble(uint32_t word, uint32_t address) {
  if (!isCanonical(word)) return ".word\t0x" + hexText(word);
  const OpInfo& info = opInfo(decode(word));
  std::string out = info.mnemonic;
  std::string operands;
  // Text outside braces is copied as it stands; text inside them is a token.
  for (const char* p = info.operands; *p;) {
    if (*p != '{') {
      operands.push_back(*p++);
      continue;
    }
    const char* end = p + 1;
    while (*end && *end != '}') ++end;
    operands += operand(std::string_view(p + 1, static_cast<size_t>(end - p - 1)), word, address);
    // An unclosed brace takes the rest of the pattern, and p then stays on the terminator.
    p = *end ? end + 1 : end;
  }
  // Tokens can all expand to nothing, and then no tab trails the mnemonic.
  if (!operands.empty()) out += "\t" + operands;
  return out;
}

}  // namespace velk::iop::r3000
