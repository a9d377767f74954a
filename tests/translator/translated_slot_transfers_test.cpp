// Branches and jumps in the delay slots of branches and jumps whose target
// leaves the function (guest/slot_transfers.S): the outer target another
// function's first word (layout a), another function's middle (layout b) or
// this function's last word (layout c). The program runs in-process and as
// the vexra program made from it, with and without the kernel's yield
// stress, and every case must end as the console's rule gives:
//   - a taken outer transfer with a taken transfer in its slot runs the
//     slot's transfer, then the one instruction at the outer target (as the
//     slot transfer's delay slot), then goes on at the slot transfer's target
//     (a call when that one links: its return point is 12 bytes past the
//     outer transfer, and the link register says so);
//   - a slot branch not taken leaves control to go on at the outer target
//     (a likely one nullifies the target's first instruction: past it); an
//     outer call then calls the outer target, its link register holding the
//     address 8 bytes past it;
//   - an outer branch not taken runs the slot's transfer as an ordinary one,
//     with the word after it as its own delay slot;
//   - a taken BC1T in the slot takes over: it runs as an ordinary branch and
//     the outer transfer is forgotten.
// The marks each word adds are listed in the program's header.
#include "translated_run.h"

#include "elf_image.h"
#include "elf_symbols.h"
#include "program.h"

#include "../support/command_runner.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SlotCase {
  unsigned n;
  uint32_t t1, t2, t3;
  uint32_t link;  // 0: ra stays 0; else ra = outer_<n> + link
  const char* what;
};

// From the rule above, case by case (marks: t1 0x1 / 0x10 / 0x100 the outer
// target's first word in layout a / b / c, 0x1000 the word after the pair;
// t2 0x2 / 0x20 / 0x200 the word after the outer target; t3 the landing).
const std::vector<SlotCase> kCases = {
    // Layout a: the outer target is another function's first word.
    {1, 0x1, 0, 0x1, 0, "BEQ taken, B taken forward in the function"},
    {2, 0x1, 0, 0x8, 0, "J, J into another function's middle"},
    {3, 0x1, 0x2, 0x40, 0, "BEQ taken, BNEZ not taken: on at the outer target"},
    {4, 0, 0x2, 0x40, 0, "BEQ taken, BNEZL not taken: past the outer target's first word"},
    {5, 0x1, 0, 0x1, 8, "JAL, B taken: the JAL's link, no call"},
    {6, 0x1, 0, 0x420, 12, "JAL, JAL: the second call returns 12 bytes past the first"},
    {7, 0x1, 0, 0x2, 0, "BEQ taken, B backward in the function"},
    {8, 0x1, 0x2, 0x40, 8, "BAL, BNEZ not taken: the call to the outer target"},
    {9, 0x1000, 0, 0x10, 0, "BNEZ not taken: the B in its slot runs as an ordinary branch"},
    {25, 0, 0x2, 0x40, 8, "JAL, BNEZL not taken: the call to the word after the outer target"},
    // Layout b: the outer target lies in another function's middle.
    {10, 0x10, 0, 0x1, 0, "BEQ taken, B taken forward in the function"},
    {11, 0x10, 0, 0x10, 0, "J, J to another function's first word"},
    {12, 0, 0x20, 0x80, 0, "BEQL taken, BNEZL not taken: past the outer target's first word"},
    {13, 0x10, 0, 0x420, 12, "BEQ taken, JAL: the call returns 12 bytes past the branch"},
    {14, 0x10, 0, 0x10, 0, "BEQ taken, JR to another function"},
    {15, 0x1000, 0, 0x400, 0, "BNEZ not taken, BNEZ not taken: straight on"},
    // Layout c: the outer target is this function's last word.
    {16, 0x100, 0, 0x1, 0, "BEQ taken, B taken forward in the function"},
    {17, 0x100, 0, 0x8, 0, "J, J into another function's middle"},
    {18, 0x100, 0x200, 0x100, 0, "BEQ taken, BNEZ not taken: the last word, then the next function"},
    {19, 0, 0x200, 0x100, 0, "BEQ taken, BNEZL not taken: the next function's first word"},
    {20, 0x100, 0, 0x420, 12, "BEQ taken, JALR: the call returns 12 bytes past the branch"},
    {21, 0x100, 0, 0x2, 0, "J, B backward in the function"},
    // The outer target inside the function, before the pair.
    {22, 0, 0x4000, 0x200, 0, "BEQ back, BNEZL not taken: back to the word after the target"},
    // A BC1T in the slot, layout a.
    {23, 0x1000, 0, 0x1, 0, "BEQ taken, BC1T taken: it takes over"},
    {24, 0x1, 0x2, 0x40, 0, "BEQ taken, BC1T not taken: the outer branch goes on"},
};

uint32_t expectedRa(const std::map<std::string, ElfSymbol>& symbols, const SlotCase& c) {
  if (c.link == 0) return 0;
  const auto found = symbols.find("outer_" + std::to_string(c.n));
  return found == symbols.end() ? 0xFFFF'FFFFu : found->second.address + c.link;
}

uint32_t recordWord(const TranslatedRun& run, unsigned n, unsigned word) {
  return run.word(kResultBlock + 32 * n + 8 * word);
}

TEST(TranslatedSlotTransfers, TheTranslationExecutesEveryTransferInASlot) {
  const auto elf = velk::translator::ElfImage::load(TRANSLATED_ELF);
  const velk::translator::Program program(elf);
  for (const velk::translator::TranslationWarning& w : program.warnings())
    ADD_FAILURE() << std::hex << "0x" << w.address << ": " << w.text;
}

TEST(TranslatedSlotTransfers, InProcessWithAndWithoutYields) {
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  ASSERT_FALSE(symbols.empty());
  uint64_t unstressedDispatches = 0;
  for (uint64_t yieldEvery : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}}) {
    SCOPED_TRACE("yield every " + std::to_string(yieldEvery));
    TranslatedRunOptions options;
    options.yieldEvery = yieldEvery;
    const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
    ASSERT_TRUE(run.exited) << run.error;
    EXPECT_EQ(run.exitCode, static_cast<int32_t>(kCases.size()));
    // Under the stress every call of main's yields: the scheduler enters
    // each case by itself and main again at the call's return point.
    if (yieldEvery == 0) {
      unstressedDispatches = run.dispatches;
    } else if (yieldEvery == 1) {
      EXPECT_GE(run.dispatches, unstressedDispatches + 2 * kCases.size());
    }
    for (const SlotCase& c : kCases) {
      SCOPED_TRACE("case " + std::to_string(c.n) + ": " + c.what);
      EXPECT_EQ(recordWord(run, c.n, 0), c.t1) << "t1";
      EXPECT_EQ(recordWord(run, c.n, 1), c.t2) << "t2";
      EXPECT_EQ(recordWord(run, c.n, 2), c.t3) << "t3";
      EXPECT_EQ(recordWord(run, c.n, 3), expectedRa(symbols, c)) << "ra";
    }
  }
}

#if defined(SLOT_TRANSFERS_PROGRAM)
// The vexra program made from the kit ELF, started as a user starts it: the
// program and the ELF in the user's folder (where the program keeps its
// settings), a window under an X display; the kernel's yield stress off, at
// every checkpoint and at every third. Each case prints its record.
TEST(TranslatedSlotTransfers, AsTheProgramWithAndWithoutYields) {
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  ASSERT_FALSE(symbols.empty());
  const test_support::TempFolder folder("vexra-slot-transfers-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  fs::copy_file(SLOT_TRANSFERS_PROGRAM, dir / "vexra_slots");
  fs::copy_file(TRANSLATED_ELF, dir / "slot_transfers.elf");
  for (const char* yieldEvery : {"", "1", "3"}) {
    SCOPED_TRACE(std::string("VELK_EE_CEDER_CADA=") + yieldEvery);
    const std::string stress = *yieldEvery ? std::string(" VELK_EE_CEDER_CADA=") + yieldEvery : "";
    // timeout(1) bounds a run that would never end (exit status 124).
    const test_support::CommandResult run = test_support::runCommand(
        "cd '" + dir.string() + "' && env -u VELK_ISO -u VELK_EE_CEDER_CADA HOME='" + dir.string() +
        "' XDG_DATA_HOME='" + (dir / "data").string() + "' VELK_TARJETAS='" + (dir / "tarjetas").string() +
        "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_LOG=0" + stress + " timeout 120 " +
        VEXRA_WITH_DISPLAY " ./vexra_slots slot_transfers.elf");
    const std::string& output = run.output;
    ASSERT_EQ(run.exitCode, 0) << output;
    bool all = true;
    for (const SlotCase& c : kCases) {
      char line[128];
      std::snprintf(line, sizeof line, "caso %u: t1=%x t2=%x t3=%x ra=%x\n", c.n, c.t1, c.t2, c.t3,
                    expectedRa(symbols, c));
      const bool found = output.find(line) != std::string::npos;
      EXPECT_TRUE(found) << "case " << c.n << ": " << c.what << ": no line " << line;
      all = all && found;
    }
    EXPECT_TRUE(all) << output;
  }
}
#endif

}  // namespace
