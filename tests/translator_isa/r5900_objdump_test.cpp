// The decoder and disassembler against the cross toolchain's objdump
// (`objdump -d -z -m mips:5900`): the assembler corpus of every instruction,
// a generated sample of words, and the .text of every guest kit program.
// Deliberate differences (the EE's SQRT.S operand, instructions objdump knows
// that the EE lacks) are classified in objdump_listing.cpp.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "objdump_listing.h"
#include "../support/command_runner.h"

namespace velk::translator::isa::test {
namespace {

// Runs three sources of objdump output through one path: parseListing turns the text into lines,
// compareListing decodes each word and sorts the outcome into a Tally, and report turns that Tally
// into the failure message and the printed summary. Two listings are read from files, while the
// third is made by running objdump on each program. Every test skips when no objdump is
// configured, and checks that lines were parsed before it trusts a count of zero disagreements.
std::string report(const Tally& tally) {
  std::ostringstream out;
  out << tally.compared << " words: " << tally.agreed << " agree, " << tally.invalidBoth << " undecodable for both, "
      << tally.eeOnlyField << " sqrt.s by the EE's field, " << tally.notEe << " not EE instructions, " << tally.disagreed
      << " disagree";
  for (const std::string& failure : tally.failures) out << "\n  " << failure;
  return out.str();
}

// An empty macro means that no objdump is configured.
bool haveObjdump() { return std::string(VEXRA_ISA_OBJDUMP).size() > 0; }

TEST(R5900Objdump, CorpusOfEveryInstructionAgrees) {
  if (!haveObjdump()) GTEST_SKIP() << "cross objdump not installed";
  const auto lines = parseListing(readFile(VEXRA_ISA_CORPUS_LISTING));
  // readFile gives an empty string for a file it cannot open. Without this check an empty listing
  // would pass, having nothing to disagree about.
  ASSERT_GT(lines.size(), 30'000u) << "corpus listing missing or truncated: " << VEXRA_ISA_CORPUS_LISTING;
  const Tally tally = compareListing(lines);
  RecordProperty("words", static_cast<int>(tally.compared));
  EXPECT_EQ(tally.disagreed, 0u) << report(tally);
  // Stricter than the generated sample, where words that only objdump decodes are counted but
  // allowed.
  EXPECT_EQ(tally.notEe, 0u) << report(tally);
  std::cout << "[ corpus ] " << report(tally) << "\n";
  // The corpus holds every instruction of the table at least once.
  for (unsigned op = 0; op < static_cast<unsigned>(Op::Invalid); ++op) {
    // Counts are indexed by operation and taken before the comparison, so a word that disagrees
    // still counts as present.
    EXPECT_GT(tally.opCounts[op], 0u) << opInfo(static_cast<Op>(op)).mnemonic << " missing from the corpus";
  }
}

TEST(R5900Objdump, GeneratedWordsAgree) {
  if (!haveObjdump()) GTEST_SKIP() << "cross objdump not installed";
  const auto lines = parseListing(readFile(VEXRA_ISA_FUZZ_LISTING));
  ASSERT_GT(lines.size(), 250'000u) << "word listing missing or truncated: " << VEXRA_ISA_FUZZ_LISTING;
  const Tally tally = compareListing(lines);
  EXPECT_EQ(tally.disagreed, 0u) << report(tally);
  std::cout << "[ words  ] " << report(tally) << "\n";
  for (unsigned op = 0; op < static_cast<unsigned>(Op::Invalid); ++op) {
    EXPECT_GT(tally.opCounts[op], 0u) << opInfo(static_cast<Op>(op)).mnemonic << " never generated";
  }
  // Guards the sample itself: without undecodable words, the rejecting side of decode would go
  // untested.
  EXPECT_GT(tally.invalidBoth, 10'000u) << "the sample should hold many undecodable words";
}

TEST(R5900Objdump, EveryKitProgramAgrees) {
  if (!haveObjdump()) GTEST_SKIP() << "cross objdump not installed";
  std::string elfs = VEXRA_ISA_KIT_ELFS;
  if (elfs.empty()) GTEST_SKIP() << "no guest kit programs are configured";
  std::istringstream list(elfs);
  std::string elf;
  size_t programs = 0;
  // The list is split at commas, so a path must not contain one; nor may it hold a single quote,
  // which would end the quoting in the command below.
  while (std::getline(list, elf, ',')) {
    SCOPED_TRACE(elf);
    // -z keeps runs of zero words, which objdump otherwise skips and which are nops here. Only
    // standard output is captured, so warnings do not mix with the listing.
    const std::string listing =
        test_support::runCommand(std::string(VEXRA_ISA_OBJDUMP) + " -d -z -m mips:5900 -j .text '" + elf + "'",
                                 test_support::CommandOutput::StandardOnly)
            .output;
    const auto lines = parseListing(listing);
    // ASSERT leaves the whole test, so the programs after this one are not checked.
    ASSERT_GT(lines.size(), 0u) << "objdump gave no .text for " << elf;
    const Tally tally = compareListing(lines);
    EXPECT_EQ(tally.disagreed, 0u) << report(tally);
    EXPECT_EQ(tally.notEe, 0u) << report(tally);
    std::cout << "[ kit    ] " << elf << ": " << report(tally) << "\n";
    ++programs;
  }
  EXPECT_GT(programs, 0u);
}

}  // namespace
}  // namespace velk::translator::isa::test
