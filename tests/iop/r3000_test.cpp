// The R3000A interpreter against the cross assembler: every word the
// assembler produced for the snippets (r3000/snippets.S) disassembles as
// objdump prints it and decodes to the row of its mnemonic; each snippet runs
// from given registers and memory to the results the processor's rules give
// (ALU, products, delays, unaligned words, exceptions), once with the fast
// step and once with the reference step, which must agree after every
// instruction.
#include "iop/iop_bus.h"
#include "iop/r3000.h"
#include "iop/r3000_step.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace velk::iop;

constexpr uint32_t kTextBase = 0x1'0000;
constexpr uint32_t kData = 0x8000;

struct Snippets {
  std::vector<uint8_t> text;
  std::map<std::string, uint32_t> symbols;
  std::string disassembly;

  static const Snippets& get() {
    static const Snippets loaded = [] {
      Snippets s;
      std::ifstream bin(R3000_SNIPPETS_BIN, std::ios::binary);
      s.text.assign(std::istreambuf_iterator<char>(bin), {});
      std::ifstream sym(R3000_SNIPPETS_SYM);
      std::string line;
      while (std::getline(sym, line)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name) s.symbols[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
      }
      std::ifstream dis(R3000_SNIPPETS_DIS);
      s.disassembly.assign(std::istreambuf_iterator<char>(dis), {});
      return s;
    }();
    return loaded;
  }
  uint32_t at(const std::string& name) const {
    const auto found = symbols.find(name);
    return found == symbols.end() ? 0 : found->second;
  }
};

TEST(R3000, FixturesWereAssembled) {
  const Snippets& s = Snippets::get();
  ASSERT_GT(s.text.size(), 64u);
  EXPECT_EQ(s.at("alu_register"), kTextBase);
  EXPECT_NE(s.at("disassembly_forms_end"), 0u);
}

// objdump's lines "   10310:\t0300f809 \tjalr\tt8" give the word and its
// text; a symbolic target suffix " <name+0x4>" is dropped.
TEST(R3000, DisassemblyMatchesObjdumpForEveryAssembledWord) {
  const Snippets& s = Snippets::get();
  std::istringstream lines(s.disassembly);
  std::string line;
  unsigned compared = 0;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos || line.find_first_not_of(' ') >= colon) continue;
    const uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
    const std::string rest = line.substr(colon + 2);
    const uint32_t word = static_cast<uint32_t>(std::stoul(rest.substr(0, 8), nullptr, 16));
    std::string text = rest.substr(rest.find('\t') + 1);
    if (const size_t symbol = text.find(" <"); symbol != std::string::npos) text.erase(symbol);
    // objdump knows the generic coprocessor forms (c2 ...), which the IOP
    // does not have: those words are reserved instructions here.
    if (text.size() > 2 && text[0] == 'c' && text[1] >= '1' && text[1] <= '3' && text[2] == '\t') {
      EXPECT_EQ(r3000::decode(word), r3000::Op::Invalid) << text;
      continue;
    }
    EXPECT_EQ(r3000::disassemble(word, address), text) << std::hex << address << " " << word;
    const std::string mnemonic = text.substr(0, text.find('\t'));
    if (mnemonic != ".word") {
      EXPECT_EQ(r3000::decode(word), r3000::opFromMnemonic(mnemonic)) << text;
      EXPECT_TRUE(r3000::isCanonical(word)) << text;
    } else {
      EXPECT_EQ(r3000::decode(word), r3000::Op::Invalid) << std::hex << word;
    }
    ++compared;
  }
  EXPECT_GT(compared, 150u);
}

TEST(R3000, EveryRowMatchesItsOwnWordAndIgnoredFieldsStillDecode) {
  for (unsigned i = 0; i < static_cast<unsigned>(r3000::Op::Invalid); ++i) {
    const auto op = static_cast<r3000::Op>(i);
    const r3000::OpInfo& info = r3000::opInfo(op);
    EXPECT_EQ(r3000::decode(info.match), op) << info.mnemonic;
    // A word with every field the CPU ignores set runs as the same row, but
    // it is not the assembler's form (when the row has such fields).
    const uint32_t loose = info.match | (~info.mask & ~0u);
    EXPECT_EQ(r3000::decode(loose), op) << info.mnemonic;
    if (info.canonicalMask != info.mask) {
      EXPECT_FALSE(r3000::isCanonical(loose)) << info.mnemonic;
    }
  }
  for (uint32_t word : {0x4800'0000u, 0x4C00'0000u, 0x4400'0000u, 0xC800'0000u, 0xE800'0000u, 0x0000'0001u,
                        0x0000'0005u, 0x0000'003Fu, 0x4200'0011u, 0x4040'0000u, 0x5C00'0000u})
    EXPECT_EQ(r3000::decode(word), r3000::Op::Invalid) << std::hex << word;
}

// --- Running snippets ---------------------------------------------------------------

struct Machine {
  IopBus bus;
  IopCpuContext context;
  IopFastMemory fast{};
  Machine() {
    const Snippets& s = Snippets::get();
    bus.copyIn(kTextBase, s.text.data(), s.text.size());
    fast = {bus.ram(), bus.writtenMap(), &bus};
  }
};

struct Start {
  std::vector<std::pair<unsigned, uint32_t>> registers;
  std::vector<std::pair<uint32_t, uint32_t>> words;  // address, value
};

struct Outcome {
  IopCpuContext context;
  std::vector<uint8_t> data;  // the 64 bytes at kData
  unsigned steps = 0;
};

bool sameContext(const IopCpuContext& a, const IopCpuContext& b) {
  return a.gpr == b.gpr && a.hi == b.hi && a.lo == b.lo && a.pc == b.pc && a.cop0 == b.cop0 &&
         a.loadDelayPending == b.loadDelayPending && (!a.loadDelayPending || (a.loadDelayRegister == b.loadDelayRegister &&
                                                                              a.loadDelayValue == b.loadDelayValue)) &&
         a.branchDelayPending == b.branchDelayPending && a.exceptionRaised == b.exceptionRaised;
}

// Runs the snippet on two machines, fast and reference step in lockstep,
// until the end label or an exception; every step must leave both the same.
Outcome run(const std::string& name, const Start& start) {
  const Snippets& s = Snippets::get();
  const uint32_t begin = s.at(name), end = s.at(name + "_end");
  EXPECT_NE(begin, 0u) << name;
  Machine fast, reference;
  for (Machine* m : {&fast, &reference}) {
    for (auto [address, value] : start.words) m->bus.write32(address, value);
    for (auto [index, value] : start.registers) m->context.gpr[index] = value;
    m->context.pc = begin;
  }
  Outcome out;
  while (out.steps < 200) {
    const uint32_t pc = fast.context.pc;
    if ((pc == end && !fast.context.branchDelayPending) || fast.context.exceptionRaised) break;
    const uint32_t word = fast.bus.read32(pc);
    interpretStepOutOfLine(fast.context, word, fast.fast);
    slowStep(reference.bus, reference.context);
    ++out.steps;
    EXPECT_TRUE(sameContext(fast.context, reference.context)) << name << " after the word at 0x" << std::hex << pc;
    EXPECT_EQ(std::memcmp(fast.bus.ram() + kData, reference.bus.ram() + kData, 64), 0) << name;
  }
  out.context = fast.context;
  out.data.assign(fast.bus.ram() + kData, fast.bus.ram() + kData + 64);
  return out;
}

enum Reg : unsigned {
  zero = 0, at = 1, v0 = 2, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1, t2, t3, t4, t5, t6, t7,
  s0 = 16, s1 = 17, t8 = 24, t9 = 25, ra = 31
};

struct Case {
  const char* snippet;
  Start start;
  std::vector<std::pair<unsigned, uint32_t>> expected;
};

TEST(R3000, InstructionTable) {
  const uint32_t lo0 = 0x4433'2211, lo1 = 0x8877'6655;  // bytes 11 22 33 44 55 66 77 88 at kData
  const std::vector<Case> cases = {
      {"alu_register", {{{a0, 0x8000'0001}, {a1, 3}}, {}},
       {{t0, 0x8000'0004}, {t1, 0x7FFF'FFFE}, {t2, 1}, {t3, 0x8000'0003}, {t4, 0x8000'0002}, {t5, 0x7FFF'FFFC},
        {t6, 1}, {t7, 0}, {s0, 6}, {s1, 3}}},
      {"alu_shift", {{{a0, 0x8000'0010}, {a1, 36}}, {}},
       {{t0, 0x100}, {t1, 0x0800'0001}, {t2, 0xF800'0001}, {t3, 0x100}, {t4, 0x0800'0001}, {t5, 0xF800'0001},
        {zero, 0}}},
      {"alu_immediate", {{{a0, 0x1234}}, {}},
       {{t0, 0x1233}, {t1, 0}, {t2, 1}, {t3, 0x1234}, {t4, 0x9234}, {t5, 0xEDCB}, {t6, 0x8001'0000}, {t7, 0}}},
      {"mul_div", {{{a0, 0xFFFF'FFF9}, {a1, 2}}, {}},
       {{t0, 0xFFFF'FFF2}, {t1, 0xFFFF'FFFF}, {t2, 0xFFFF'FFF2}, {t3, 1}, {t4, 0xFFFF'FFFD}, {t5, 0xFFFF'FFFF},
        {t6, 0x7FFF'FFFC}, {t7, 1}}},
      // Division by zero and the one signed overflow leave the values the
      // divider produces: quotient all ones (1 for a negative dividend),
      // remainder the dividend; 0x8000'0000 / -1 = 0x8000'0000 remainder 0.
      {"div_by_zero", {{{a0, 5}, {a1, 0xFFFF'FFFB}, {a2, 0x8000'0000}, {a3, 0xFFFF'FFFF}}, {}},
       {{t0, 0xFFFF'FFFF}, {t1, 5}, {t2, 1}, {t3, 0xFFFF'FFFB}, {t4, 0xFFFF'FFFF}, {t5, 5}, {t6, 0x8000'0000},
        {t7, 0}}},
      {"hi_lo_moves", {{{a0, 0x1111}, {a1, 0x2222}}, {}}, {{t0, 0x1111}, {t1, 0x2222}}},
      // The instruction after a load still sees the old value.
      {"load_delay", {{{a0, kData}, {t0, 0x11}}, {{kData, 0x55}}}, {{t0, 0x55}, {t1, 0x11}, {t2, 0x55}}},
      // An instruction that writes the load's register in the delay keeps
      // its own value.
      {"load_delay_overwritten", {{{a0, kData}, {t0, 0x11}}, {{kData, 0x55}}}, {{t0, 7}, {t1, 7}}},
      {"load_widths", {{{a0, kData}}, {{kData, 0x8081'7F01}}},
       {{t0, 0xFFFF'FF80}, {t1, 0x80}, {t2, 0xFFFF'8081}, {t3, 0x8081}, {t4, 0x8081'7F01}}},
      {"store_widths", {{{a0, kData}, {a1, 0xA1B2'C3D4}}, {}}, {{t0, 0xC3D4'D400}, {t1, 0xA1B2'C3D4}}},
      // LWL/LWR pairs make the unaligned word; the second reads the first's
      // value still in flight.
      {"lwl_lwr_pairs", {{{a0, kData}}, {{kData, lo0}, {kData + 4, lo1}}},
       {{t0, 0x4433'2211}, {t1, 0x5544'3322}, {t2, 0x6655'4433}, {t3, 0x7766'5544}}},
      {"lwl_lwr_alone",
       {{{a0, kData}, {t0, 0xAABB'CCDD}, {t1, 0xAABB'CCDD}, {t2, 0xAABB'CCDD}, {t3, 0xAABB'CCDD},
         {t4, 0xAABB'CCDD}, {t5, 0xAABB'CCDD}, {t6, 0xAABB'CCDD}, {t7, 0xAABB'CCDD}},
        {{kData, lo0}}},
       {{t0, 0x11BB'CCDD}, {t1, 0x2211'CCDD}, {t2, 0x3322'11DD}, {t3, 0x4433'2211}, {t4, 0x4433'2211},
        {t5, 0xAA44'3322}, {t6, 0xAABB'4433}, {t7, 0xAABB'CC44}}},
      {"swl_swr",
       {{{a0, kData}, {a1, 0x1122'3344}},
        {{kData, 0xEEEE'EEEE}, {kData + 4, 0xEEEE'EEEE}, {kData + 8, 0xEEEE'EEEE}, {kData + 12, 0xEEEE'EEEE},
         {kData + 16, 0xEEEE'EEEE}}},
       {{t0, 0x2233'44EE}, {t1, 0xEEEE'EE11}, {t2, 0x1122'3344}, {t3, 0x3344'1122}, {t4, 0xEEEE'EEEE}}},
      {"branch_taken", {{{a0, 1}, {a1, 0}}, {}}, {{t0, 1}, {t1, 3}, {t2, 4}, {t3, 5}, {t4, 8}, {t5, 9}}},
      {"jump_register_delay", {{}, {}}, {{t0, 1}, {t1, 3}}},
      {"zero_register", {{{a0, kData}}, {{kData, 0x55}}}, {{t0, 0}, {t1, 0}, {zero, 0}}},
      // RFE pops the interrupt-enable/mode stack: 0b111100 -> 0b111111.
      {"cop0_moves", {{{a0, 0x3C}}, {}}, {{t0, 0x3C}, {t2, 0x3C}, {t3, 0x3F}}},
  };
  for (const Case& c : cases) {
    const Outcome out = run(c.snippet, c.start);
    EXPECT_FALSE(out.context.exceptionRaised) << c.snippet;
    for (auto [index, value] : c.expected)
      EXPECT_EQ(out.context.gpr[index], value) << c.snippet << " " << r3000::gprName(index);
  }
}

TEST(R3000, LinksAreTheAddressAfterTheDelaySlot) {
  const Snippets& s = Snippets::get();
  const uint32_t base = s.at("links");
  const Outcome out = run("links", {{{a0, 0}}, {}});
  EXPECT_EQ(out.context.gpr[t0], base + 8) << "bltzal not taken still links";
  EXPECT_EQ(out.context.gpr[t1], 0u) << "bgezal taken skips the instruction after its slot";
  EXPECT_EQ(out.context.gpr[t2], base + 12 + 8);
  EXPECT_EQ(out.context.gpr[t3], base + 28 + 8);
  EXPECT_EQ(out.context.gpr[t4], base + 48 + 8) << "jalr writes the return address into its rd";
}

struct ExceptionCase {
  const char* snippet;
  Start start;
  IopException code;
  uint32_t epcOffset;  // from the snippet's start
  bool inDelaySlot;
  std::optional<uint32_t> badAddress;
  std::optional<uint32_t> t0After;  // the faulting instruction's register is left alone
};

TEST(R3000, ExceptionTable) {
  const std::vector<ExceptionCase> cases = {
      {"overflow_add", {{{a0, 0x7FFF'FFFF}, {a1, 1}, {t0, 0x99}}, {}}, IopException::Overflow, 0, false, {}, 0x99},
      {"overflow_in_delay_slot", {{{a0, 0x7FFF'FFFF}, {t0, 0x99}}, {}}, IopException::Overflow, 0, true, {}, 0x99},
      {"misaligned_load", {{{a0, kData}, {t0, 0x99}}, {}}, IopException::AddressLoad, 0, false, kData + 2, 0x99},
      {"misaligned_half_store", {{{a0, kData}, {a1, 0x1234}}, {}}, IopException::AddressStore, 0, false, kData + 1, {}},
      {"syscall_trap", {{}, {}}, IopException::Syscall, 0, false, {}, {}},
      {"break_trap", {{}, {}}, IopException::Breakpoint, 0, false, {}, {}},
      {"reserved_instruction", {{}, {}}, IopException::ReservedInstruction, 0, false, {}, {}},
  };
  for (const ExceptionCase& c : cases) {
    const Outcome out = run(c.snippet, c.start);
    const IopCpuContext& k = out.context;
    ASSERT_TRUE(k.exceptionRaised) << c.snippet;
    EXPECT_EQ(k.pc, kExceptionVector) << c.snippet;
    EXPECT_EQ((k.cop0[kCop0Cause] >> 2) & 31, static_cast<uint32_t>(c.code)) << c.snippet;
    EXPECT_EQ(k.cop0[kCop0Epc], Snippets::get().at(c.snippet) + c.epcOffset) << c.snippet;
    EXPECT_EQ((k.cop0[kCop0Cause] & kCauseBranchDelay) != 0, c.inDelaySlot) << c.snippet;
    if (c.badAddress) {
      EXPECT_EQ(k.cop0[kCop0BadVAddr], *c.badAddress) << c.snippet;
    }
    if (c.t0After) {
      EXPECT_EQ(k.gpr[t0], *c.t0After) << c.snippet << ": the faulting instruction writes nothing";
    }
  }
}

TEST(R3000, ExceptionDropsTheLoadInFlightAndPushesTheModeStack) {
  // lw t0 goes in flight; the next instruction overflows: the load never
  // lands, and SR's current interrupt-enable pair moves up.
  Machine m;
  m.bus.write32(kData, 0x55);
  m.context.gpr[a0] = kData;
  m.context.gpr[a1] = 0x4000'0000;
  m.context.gpr[t0] = 0x11;
  m.context.cop0[kCop0Status] = 0x1;
  m.context.pc = Snippets::get().at("load_cancelled_by_exception");
  slowStep(m.bus, m.context);
  slowStep(m.bus, m.context);
  ASSERT_TRUE(m.context.exceptionRaised);
  EXPECT_EQ(m.context.gpr[t0], 0x11u);
  EXPECT_FALSE(m.context.loadDelayPending);
  EXPECT_EQ(m.context.cop0[kCop0Status] & 0x3F, 0x4u);
  m.context.cop0[kCop0Status] |= kStatusBev;
  m.context.pc = Snippets::get().at("syscall_trap");
  m.context.exceptionRaised = false;
  slowStep(m.bus, m.context);
  EXPECT_EQ(m.context.pc, kBootExceptionVector) << "with BEV set the vector is the boot ROM's";
}

}  // namespace
