// Disassembly text in the syntax of the cross toolchain's objdump
// (`objdump -d -m mips:5900`), so that the comment above each translated
// instruction reads like the toolchain's listing. The operand pattern comes
// from the table; the aliases objdump prefers (nop, move, li, b, beqz, ...) are
// chosen here.
#include "r5900_isa.h"

#include <cstdio>
#include <string>

namespace velk::translator::isa {
namespace {

constexpr const char* kGprNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra",
};

// COP0 register names as objdump prints them for the R5900; registers without
// a name print as "$n". 24 (debug) and 25 (performance counter) have their own
// mnemonics (mfbpc, mfps, ...) and appear here only for the forms that have none.
constexpr const char* kCop0Names[32] = {
    "c0_index",  "c0_random",  "c0_entrylo0", "c0_entrylo1", "c0_context", "c0_pagemask", "c0_wired",    "$7",
    "c0_badvaddr", "c0_count", "c0_entryhi",  "c0_compare",  "c0_sr",      "c0_cause",    "c0_epc",      "c0_prid",
    "c0_config", "$17",        "$18",         "$19",         "$20",        "$21",         "$22",         "c0_badpaddr",
    "$24",       "$25",        "$26",         "$27",         "c0_taglo",   "c0_taghi",    "c0_errorepc", "$31",
};

constexpr char kLane[4] = {'x', 'y', 'z', 'w'};

void appendHex(std::string& out, uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", value);
  out += buffer;
}

void appendDecimal(std::string& out, int32_t value) { out += std::to_string(value); }

void appendReg(std::string& out, const char* prefix, unsigned index) {
  out += prefix;
  out += std::to_string(index);
}

void appendDest(std::string& out, uint8_t dest) {
  for (unsigned lane = 0; lane < 4; ++lane) {
    if (dest & (8u >> lane)) out += kLane[lane];
  }
}

// Expands one {token}; returns false for an unknown token (a table error,
// caught by the tests).
bool expandToken(std::string& out, std::string_view token, const Instruction& in) {
  if (token == "rs") out += kGprNames[in.rs];
  else if (token == "rt") out += kGprNames[in.rt];
  else if (token == "rd") out += kGprNames[in.rd];
  else if (token == "rd,") {
    // jalr leaves out the default link register ra; the three-operand
    // multiplies leave out rd when it is zero (the two-operand form).
    const unsigned omitted = in.op == Op::JALR ? 31 : 0;
    if (in.rd != omitted) {
      out += kGprNames[in.rd];
      out += ',';
    }
  } else if (token == "sa" || token == "sahex") appendHex(out, in.sa);
  else if (token == "simm") appendDecimal(out, in.simm);
  else if (token == "uimm") appendHex(out, in.uimm);
  else if (token == "btarget" || token == "jtarget") appendHex(out, in.target);
  else if (token == "syscode") {
    if (in.code != 0) appendHex(out, in.code);
  } else if (token == "brkcode") {
    // Two fields: bits 16-25 and bits 6-15; the second is printed when nonzero.
    const uint32_t high = in.code >> 10, low = in.code & 0x3FF;
    if (low != 0) {
      appendHex(out, high);
      out += ',';
      appendHex(out, low);
    } else if (high != 0) {
      appendHex(out, high);
    }
  } else if (token == ",tcode") {
    if (in.code != 0) {
      out += ',';
      appendHex(out, in.code);
    }
  } else if (token == "cacheop") appendHex(out, in.rt);
  else if (token == "c0reg") out += kCop0Names[in.rd];
  else if (token == "perfreg") appendDecimal(out, (in.word >> 1) & 0x1F);
  else if (token == "fs") appendReg(out, "$f", in.fs);
  else if (token == "ft") appendReg(out, "$f", in.ft);
  else if (token == "fd") appendReg(out, "$f", in.fd);
  else if (token == "fcr") {
    if (in.rd == 0) out += "c1_fir";
    else if (in.rd == 31) out += "c1_fcsr";
    else appendReg(out, "$", in.rd);
  } else if (token == "vfs") appendReg(out, "$vf", in.rd);
  else if (token == "vft") appendReg(out, "$vf", in.rt);
  else if (token == "vfd") appendReg(out, "$vf", in.sa);
  else if (token == "vrd") appendReg(out, "$vf", in.rd);
  else if (token == "vis") appendReg(out, "$vi", in.is);
  else if (token == "vit") appendReg(out, "$vi", in.it);
  else if (token == "vid") appendReg(out, "$vi", in.id);
  else if (token == "vird") appendReg(out, "$vi", in.rd);
  else if (token == "dest") appendDest(out, in.dest);
  else if (token == "bc") out += kLane[in.bc];
  else if (token == "fsf") out += kLane[in.fsf];
  else if (token == "ftf") out += kLane[in.ftf];
  else if (token == "imm5") appendDecimal(out, in.vuImm5);
  else if (token == "imm15") appendHex(out, uint32_t{in.vuImm15} * 8);  // printed as the byte address
  else if (token == "i") {
    if (in.interlock) out += 'i';
  } else {
    return false;
  }
  return true;
}

void expand(std::string& out, std::string_view pattern, const Instruction& in) {
  while (!pattern.empty()) {
    const char c = pattern.front();
    if (c != '{') {
      out += c;
      pattern.remove_prefix(1);
      continue;
    }
    const size_t close = pattern.find('}');
    if (close == std::string_view::npos || !expandToken(out, pattern.substr(1, close - 1), in)) {
      out += "<bad pattern>";
      return;
    }
    pattern.remove_prefix(close + 1);
  }
}

// objdump's preferred aliases. Returns the text, or an empty string when the
// instruction prints under its own mnemonic.
std::string alias(const Instruction& in) {
  const auto rr = [](const char* mnemonic, const char* a, const char* b) {
    return std::string(mnemonic) + '\t' + a + ',' + b;
  };
  const auto target = [&in](std::string text) {
    appendHex(text, in.target);
    return text;
  };
  switch (in.op) {
    case Op::SLL:
      if (in.rd == 0 && in.rt == 0) {
        if (in.sa == 0) return "nop";
        if (in.sa == 1) return "ssnop";
        if (in.sa == 3) return "ehb";
      }
      return {};
    case Op::OR:
    case Op::ADDU:
    case Op::DADDU:
      if (in.rt == 0) return rr("move", kGprNames[in.rd], kGprNames[in.rs]);
      return {};
    case Op::SUBU:
    case Op::SUB:
    case Op::DSUBU:
    case Op::DSUB:
      if (in.rs == 0) {
        const char* name = in.op == Op::SUBU ? "negu" : in.op == Op::SUB ? "neg" : in.op == Op::DSUBU ? "dnegu" : "dneg";
        return rr(name, kGprNames[in.rd], kGprNames[in.rt]);
      }
      return {};
    case Op::ADDIU:
      if (in.rs == 0) return rr("li", kGprNames[in.rt], std::to_string(in.simm).c_str());
      return {};
    case Op::ORI:
      if (in.rs == 0) {
        std::string hex;
        appendHex(hex, in.uimm);
        return rr("li", kGprNames[in.rt], hex.c_str());
      }
      return {};
    case Op::BEQ:
      if (in.rs == 0 && in.rt == 0) return target("b\t");
      if (in.rt == 0) return target(std::string("beqz\t") + kGprNames[in.rs] + ',');
      return {};
    case Op::BNE:
      if (in.rt == 0) return target(std::string("bnez\t") + kGprNames[in.rs] + ',');
      return {};
    case Op::BEQL:
      if (in.rt == 0) return target(std::string("beqzl\t") + kGprNames[in.rs] + ',');
      return {};
    case Op::BNEL:
      if (in.rt == 0) return target(std::string("bnezl\t") + kGprNames[in.rs] + ',');
      return {};
    case Op::BGEZAL:
      if (in.rs == 0) return target("bal\t");
      return {};
    case Op::BGEZ:
      if (in.rs == 0) return target("b\t");
      return {};
    default:
      return {};
  }
}

}  // namespace

const char* gprName(unsigned index) { return kGprNames[index & 31]; }

std::string disassemble(const Instruction& in) {
  if (in.op == Op::Invalid) {
    std::string text = ".word\t";
    appendHex(text, in.word);
    return text;
  }
  if (std::string text = alias(in); !text.empty()) return text;

  const OpInfo& info = in.info();
  std::string text = info.mnemonic;
  std::string_view pattern = info.operands;
  if (!pattern.empty() && pattern.front() == '.') {
    // The mnemonic suffix: ".{dest} " (objdump keeps the dot for an empty mask:
    // "vadd.") or ".{i} " (no suffix for the .ni form).
    const size_t space = pattern.find(' ');
    const std::string_view suffixPattern = pattern.substr(1, space - 1);
    std::string suffix;
    expand(suffix, suffixPattern, in);
    if (!suffix.empty() || suffixPattern == "{dest}") {
      text += '.';
      text += suffix;
    }
    pattern.remove_prefix(space == std::string_view::npos ? pattern.size() : space + 1);
  }
  std::string operands;
  expand(operands, pattern, in);
  if (!operands.empty()) {
    text += '\t';
    text += operands;
  }
  return text;
}

}  // namespace velk::translator::isa
