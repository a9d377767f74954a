#include "objdump_listing.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace velk::translator::isa::test {

std::string normalise(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::vector<ListingLine> parseListing(const std::string& listing) {
  static const std::regex kLine(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(.*)$)");
  // objdump names a target "1000a0 <f+0x8>" when a symbol is near, "0x1000a0" otherwise.
  static const std::regex kSymbolTarget(R"(\b([0-9a-f]+) <[^>]*>)");
  std::vector<ListingLine> lines;
  std::istringstream in(listing);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, match, kLine)) continue;
    ListingLine entry;
    entry.address = static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16));
    entry.word = static_cast<uint32_t>(std::stoul(match[2].str(), nullptr, 16));
    entry.text = normalise(std::regex_replace(match[3].str(), kSymbolTarget, "0x$1"));
    lines.push_back(std::move(entry));
  }
  return lines;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

// objdump's ways of saying "no instruction": ".word 0x...", the raw
// coprocessor form "c2 0x...", "UNDEFINED".
bool objdumpUnknown(const std::string& text) {
  static const std::regex kUnknown(R"(^(\.word|UNDEFINED|c[0-3] 0x).*)");
  return std::regex_match(text, kUnknown);
}

// Mnemonics objdump decodes under -m mips:5900 (and the assembler partly
// accepts) that the R5900 does not implement: JALX (the EE has no MIPS16
// mode), COP0 control moves, and FPU formats and conversions of the generic
// MIPS III FPU: the EE's FPU is single precision only, has no L format, and
// its only float-to-word conversion is CVT.W.S (funct 0x24, which the
// toolchain calls trunc.w.s because it truncates); ROUND.W.S and FLOOR.W.S
// (funct 0x0C, 0x0F) are no EE instructions although gas accepts them.
bool notAnEeInstruction(const std::string& mnemonic) {
  static const std::regex kNotEe(
      R"(^(jalx|cfc0|ctc0|dmfc[0-3]|dmtc[0-3]|(round|trunc|ceil|floor)\.[wl]\.[sd]|cvt\.[sdlw]\.[sdlw]|[a-z.]+\.d|[a-z.]+\.l)$)");
  return std::regex_match(mnemonic, kNotEe);
}

std::string fpr(unsigned n) { return "$f" + std::to_string(n); }

}  // namespace

Verdict compare(const ListingLine& line, const Instruction& ours) {
  const std::string text = normalise(disassemble(ours));
  const bool unknown = objdumpUnknown(line.text);
  // SQRT.S: the EE takes its operand from ft (bits 16-20) and does not look at
  // fs; objdump (and gas) use the generic MIPS form with the operand in fs and
  // ft zero. We decode every SQRT.S word by the EE's rule and print fd,ft.
  if (ours.op == Op::SQRT_S) {
    const std::string expected = "sqrt.s " + fpr(ours.fd) + "," + fpr(ours.ft);
    if (text != expected) return Verdict::Disagree;
    if (unknown) return Verdict::EeOnlyField;
    if (line.text == expected) return Verdict::Agree;
    return line.text == "sqrt.s " + fpr(ours.fd) + "," + fpr(ours.fs) ? Verdict::EeOnlyField : Verdict::Disagree;
  }
  if (unknown) return ours.op == Op::Invalid ? Verdict::Agree : Verdict::Disagree;
  if (ours.op == Op::Invalid) {
    const std::string mnemonic = line.text.substr(0, line.text.find(' '));
    return notAnEeInstruction(mnemonic) ? Verdict::NotAnEeInstruction : Verdict::Disagree;
  }
  return text == line.text ? Verdict::Agree : Verdict::Disagree;
}

Tally compareListing(const std::vector<ListingLine>& lines) {
  Tally tally;
  for (const ListingLine& line : lines) {
    const Instruction in = decode(line.word, line.address);
    ++tally.compared;
    ++tally.opCounts[static_cast<unsigned>(in.op)];
    switch (compare(line, in)) {
      case Verdict::Agree:
        in.op == Op::Invalid ? ++tally.invalidBoth : ++tally.agreed;
        break;
      case Verdict::EeOnlyField:
        ++tally.eeOnlyField;
        break;
      case Verdict::NotAnEeInstruction:
        ++tally.notEe;
        break;
      case Verdict::Disagree:
        ++tally.disagreed;
        if (tally.failures.size() < 40) {
          char head[32];
          std::snprintf(head, sizeof head, "%08x %08x: ", line.address, line.word);
          tally.failures.push_back(head + line.text + "  |  ours: " + normalise(disassemble(in)));
        } else {
          tally.failures.back() = "... (more)";
        }
        break;
    }
  }
  return tally;
}

}  // namespace velk::translator::isa::test
