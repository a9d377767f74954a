// How soon translated code takes an interrupt, the bound the translator's
// README states: with the default batch of 1,024 cycles an ask charges at
// most 1,055 cycles (the batch and less than one back-edge), so a timer
// compare is taken at most that long after it is reached; a jammed loop
// nest's group asks at its end, at most 1,023 + 8 x 64 x 32 cycles after the
// ask before. The program reads T0_COUNT first thing in its handler (the
// timer counts one tick per two EE cycles). The host clock stands still and
// fast-forward is on, so no real-time catch-up moves the guest clock whatever
// the host's load.
#include "translated_run.h"

#include "core/guest_branch.h"
#include "kernel/ee_kernel.h"
#include "translate_in_process.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

constexpr uint32_t kAskBound = kDefaultGuestCheckpointBatch + 31;
constexpr uint32_t kJammedBound = kDefaultGuestCheckpointBatch - 1 + 8 * 64 * 32;
// The ticks are counted from the cycles the asks charge: a compare crossed
// inside a charge shows at most that charge later, rounded to a whole tick.
constexpr uint32_t kTickSlack = 1;

struct BoundCase {
  const char* what;
  uint32_t bound;  // EE cycles
};
const BoundCase kCases[] = {
    {"armed at 600 cycles, polled", kAskBound},    {"armed at 2000 cycles, polled", kAskBound},
    {"armed at 6000 cycles, polled", kAskBound},   {"armed at 40000 cycles, polled", kAskBound},
    {"armed at 130000 cycles, polled", kAskBound}, {"during a loop that calls", kAskBound},
    {"during a stepped loop", kAskBound},          {"during a jammed loop nest", kJammedBound},
};

TEST(TranslatedInterruptBound, TimerCompareIsTakenWithinTheBound) {
  eeSetHostClock([] { return int64_t{5'000'000'000}; });
  eeSetFastForward(true);
  TranslatedRunOptions options;
  options.checkpointBatch = kDefaultGuestCheckpointBatch;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  eeSetFastForward(false);
  eeSetHostClock(nullptr);
  ASSERT_TRUE(run.exited) << run.error;
  EXPECT_EQ(run.exitCode, 7);
  const std::vector<uint32_t> out = run.words(kResultBlock, 3 * std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const uint32_t calls = out[3 * i], compare = out[3 * i + 1], count = out[3 * i + 2];
    EXPECT_EQ(calls, 1u) << kCases[i].what;
    EXPECT_GE(count, compare) << kCases[i].what << ": taken before the compare";
    EXPECT_LE(2 * (count - compare), kCases[i].bound + 2 * kTickSlack) << kCases[i].what;
  }
}

// The nest of the last case is one the translation runs eight columns at a
// time: the jammed form is there to be bounded.
TEST(TranslatedInterruptBound, TheNestIsJammed) {
  const velk::translator::ElfImage elf = velk::translator::ElfImage::load(TRANSLATED_ELF);
  const test_support::TempFolder temporary("vexra-bound-");
  const std::filesystem::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  const auto files = translateToFiles(elf, dir, 1, "interrupt_bound.elf");
  bool jammed = false;
  for (const auto& [name, text] : files) jammed = jammed || std::regex_search(text, std::regex("goto J_[0-9a-f]+;"));
  EXPECT_TRUE(jammed);
}

}  // namespace
