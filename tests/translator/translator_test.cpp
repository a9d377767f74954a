// The translator itself: clear refusals of broken ELFs (hand-made and
// randomly damaged ones), deterministic output, and words that are no
// instruction.
#include "elf_image.h"
#include "output.h"
#include "program.h"
#include "translate_in_process.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace velk::translator;

namespace {

void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); }
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

// A minimal valid ELF: header, one PT_LOAD RWX at 0x100000 holding `code`.
std::vector<uint8_t> minimalElf(const std::vector<uint32_t>& code) {
  std::vector<uint8_t> f(0x100 + 4 * code.size(), 0);
  std::memcpy(&f[0], "\x7f" "ELF", 4);
  f[4] = 1;  // 32-bit
  f[5] = 1;  // little-endian
  f[6] = 1;
  put16(f, 16, 2);       // EXEC
  put16(f, 18, 8);       // MIPS
  put32(f, 24, 0x100000);  // entry
  put32(f, 28, 52);      // phoff
  put16(f, 42, 32);      // phentsize
  put16(f, 44, 1);       // phnum
  put32(f, 52, 1);                       // PT_LOAD
  put32(f, 56, 0x100);                   // offset
  put32(f, 60, 0x100000);                // vaddr
  put32(f, 68, 4 * static_cast<uint32_t>(code.size()));  // filesz
  put32(f, 72, 4 * static_cast<uint32_t>(code.size()));  // memsz
  put32(f, 76, 7);                       // RWX
  for (size_t i = 0; i < code.size(); ++i) put32(f, 0x100 + 4 * i, code[i]);
  return f;
}

const std::vector<uint32_t> kReturn5 = {0x24020005, 0x03E00008, 0x00000000};  // li v0,5; jr ra; nop

std::string refusal(const std::vector<uint8_t>& file) {
  try {
    ElfImage::parse(file, "test.elf");
  } catch (const TranslatorError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(Translator, RefusesBrokenElfsWithAMessage) {
  auto mutate = [](auto change) {
    std::vector<uint8_t> f = minimalElf(kReturn5);
    change(f);
    return f;
  };
  struct {
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {{}, "test.elf: not an ELF file (shorter than an ELF32 header)"},
      {mutate([](auto& f) { f[1] = 'X'; }), "test.elf: not an ELF file (bad magic)"},
      {mutate([](auto& f) { f[4] = 2; }), "test.elf: not a 32-bit ELF file"},
      {mutate([](auto& f) { f[5] = 2; }), "test.elf: not a little-endian ELF file"},
      {mutate([](auto& f) { put16(f, 18, 3); }), "test.elf: not a MIPS ELF file (machine 3)"},
      {mutate([](auto& f) { put16(f, 44, 0); }), "test.elf: no program headers"},
      {mutate([](auto& f) { put32(f, 52, 4); }), "test.elf: no loadable segment"},
      {mutate([](auto& f) { put32(f, 72, 4); }), "test.elf: segment 0 has more file bytes than memory bytes"},
      {mutate([](auto& f) { put32(f, 56, 0x10000); }), "test.elf: truncated file: needs bytes up to offset 0x1000c but has 0x10c"},
      {mutate([](auto& f) { put32(f, 24, 0x200000); }), "test.elf: entry point 0x200000 is not in the code"},
      {mutate([](auto& f) { put32(f, 76, 6); }), "test.elf: no executable code (no executable section or segment)"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.file), c.message);
  EXPECT_EQ(refusal(minimalElf(kReturn5)), "(accepted)");
}

// Damaged copies of a real kit ELF: a few bytes of its headers, program
// headers, section headers or symbol table changed at random (fixed seed).
// Each must either be refused with a TranslatorError or translate; neither
// parsing nor analysis nor output may crash, hang or throw anything else.
TEST(Translator, DamagedElfsAreRefusedOrTranslated) {
  std::vector<uint8_t> original;
  {
    std::ifstream in(KIT_ELF, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(original.size(), 0x1000u);
  uint32_t shoff = 0;
  std::memcpy(&shoff, &original[32], 4);
  ASSERT_LT(shoff, original.size());
  // Where the interesting bytes are: the ELF and program headers, and from the
  // section header table to the end (string and symbol tables lie around it).
  const size_t headEnd = 0x200;
  const size_t tailBegin = std::min<size_t>(shoff, original.size()) > 0x4000 ? shoff - 0x4000 : 0;
  std::mt19937 random(20261221);
  const test_support::TempFolder temporary("vexra-translator-damaged-");
  const std::filesystem::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  int refused = 0, translated = 0;
  for (int round = 0; round < 160; ++round) {
    std::vector<uint8_t> file = original;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      const bool head = random() % 2 == 0;
      const size_t at = head ? random() % headEnd : tailBegin + random() % (file.size() - tailBegin);
      switch (random() % 3) {
        case 0: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: file[at] = static_cast<uint8_t>(random()); break;
        default: file[at] = 0xFF; break;
      }
    }
    if (round % 16 == 15) file.resize(random() % file.size());  // also cut short
    SCOPED_TRACE("round " + std::to_string(round));
    try {
      const ElfImage elf = ElfImage::parse(file, "damaged.elf");
      const Program program(elf);
      OutputOptions options;
      options.directory = (dir / std::to_string(round)).string();
      options.units = 2;
      options.sourceName = "damaged.elf";
      writeTranslation(program, options);
      ++translated;
    } catch (const TranslatorError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("damaged.elf: ", 0), 0u) << e.what();
      ++refused;
    }
  }
  // Both outcomes occur: the damage reaches fields that matter and fields that do not.
  EXPECT_GT(refused, 0);
  EXPECT_GT(translated, 0);
}

TEST(Translator, AMissingFileIsRefused) {
  EXPECT_THROW(ElfImage::load("/nonexistent/program.elf"), TranslatorError);
}

std::map<std::string, std::string> translate(const ElfImage& elf, const std::filesystem::path& dir) {
  return translateToFiles(elf, dir, 3, "same.elf");
}

TEST(Translator, SameElfSameBytes) {
  const ElfImage elf = ElfImage::load(KIT_ELF);
  const test_support::TempFolder base("vexra-translator-test-");
  ASSERT_FALSE(base.path().empty());
  const auto first = translate(elf, base.path() / "a");
  const auto second = translate(elf, base.path() / "b");
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(first, second);
}

TEST(Translator, TableBoundsComeFromTheCode) {
  const ElfImage elf = ElfImage::parse(minimalElf(kReturn5), "small.elf");
  const Program program(elf);
  EXPECT_EQ(program.tableBase(), 0x100000u);
  EXPECT_EQ(program.tableEnd(), 0x10000Cu);
  ASSERT_EQ(program.functions().size(), 1u);
  EXPECT_TRUE(program.functions()[0].resumePoints.empty());
}

TEST(Translator, AWordThatIsNoInstructionBecomesAReservedInstructionException) {
  uint32_t invalid = 0;
  for (uint32_t opcode = 0; opcode < 64 && !invalid; ++opcode) {
    const uint32_t word = opcode << 26;
    if (velk::translator::isa::decode(word, 0x100004).op == velk::translator::isa::Op::Invalid) invalid = word;
  }
  ASSERT_NE(invalid, 0u) << "no reserved opcode found";
  const ElfImage elf = ElfImage::parse(minimalElf({0x24020005, invalid, 0x03E00008, 0}), "bad-word.elf");
  const Program program(elf);
  ASSERT_FALSE(program.warnings().empty());
  EXPECT_EQ(program.warnings()[0].address, 0x100004u);
  const test_support::TempFolder temporary("vexra-translator-bad-");
  const std::filesystem::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  OutputOptions options;
  options.directory = dir.string();
  options.units = 1;
  options.sourceName = "bad-word.elf";
  writeTranslation(program, options);
  std::ifstream in(dir / "guest_unit_000.cpp");
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("vx::raiseReservedInstruction(runtime, ctx);"), std::string::npos);
  EXPECT_NE(text.str().find("// 00100004: .word"), std::string::npos);
}

// A transfer in a delay slot runs, as the console runs it, whenever the outer
// transfer's target is known; only the pairs the translation cannot run are
// listed, at the word that is not executed: a transfer in the slot of a jump
// through a register, and a transfer that would be the delay slot of the
// slot's transfer (the outer target's first word).
TEST(Translator, TransfersInDelaySlotsThatAreNotExecutedAreListed) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    std::vector<uint32_t> warned;
  };
  const std::vector<Case> cases = {
      {"JR t0 with a BEQ in its slot",
       {0x01000008, 0x10000002, 0x03E00008, 0, 0x03E00008, 0},  // jr t0; b 0x100010; jr ra; nop; jr ra; nop
       {0x100004}},
      {"J with a BEQ in its slot",
       {0x08040004, 0x10000003, 0x03E00008, 0, 0x24020001, 0x03E00008, 0},  // j 0x100010; b 0x100014; ...
       {}},
      {"J with a BEQ in its slot, a BEQ at the J's target",
       {0x08040004, 0x10000003, 0x03E00008, 0, 0x1000FFFE, 0x03E00008, 0},  // ...; 0x100010: b 0x10000c
       {0x100010}},
  };
  for (const Case& c : cases) {
    const ElfImage elf = ElfImage::parse(minimalElf(c.code), "slots.elf");
    const Program program(elf);
    std::vector<uint32_t> warned;
    for (const TranslationWarning& w : program.warnings()) {
      EXPECT_EQ(w.text, "control transfer in a delay slot: not executed") << c.what;
      warned.push_back(w.address);
    }
    EXPECT_EQ(warned, c.warned) << c.what;
  }
}

}  // namespace
