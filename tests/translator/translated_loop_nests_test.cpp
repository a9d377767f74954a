// Loop nests run eight outer iterations at a time, and nests of the same
// shape whose runs must stay in the ordinary form (inner loops of different
// lengths, stores into what later iterations load, inner loops too long,
// outer loops too short, KSEG0 pointers). The oracle is the same C compiled
// for the host; the runs with batched checkpoints are the ones in which the
// grouped form can run at all.
#include "translated_run.h"

#include "core/guest_branch.h"
#include "core/translated_support.h"
#include "kernel/ee_kernel.h"
#include "translate_in_process.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

extern "C" void kernel_loop_nests(uint32_t* out);

namespace {

constexpr size_t kResults = 10;

std::vector<uint32_t> nativeResults() {
  std::vector<uint32_t> out(kResults, 0);
  kernel_loop_nests(out.data());
  return out;
}

TEST(TranslatedLoopNests, MatchesNativeOracleWithBatchedCheckpoints) {
  TranslatedRunOptions options;
  options.checkpointBatch = kDefaultGuestCheckpointBatch;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.words(kResultBlock, kResults), nativeResults());
}

// Every checkpoint asks the kernel: no credit, so every nest runs in the
// ordinary form; the same results and the same guest cycles as the grouped
// runs (a group charges what its back-edges would).
// The guest cycles of a run: those the kernel heard of and those still in
// the checkpoint credit when the guest exited.
uint64_t cyclesSpent(const TranslatedRun& run) {
  return run.cycles + static_cast<uint64_t>(guestCheckpointBatch - guestCheckpointCredit);
}

// Both runs on a host clock that stands still, with fast-forward on: a
// real-time catch-up that moved the guest clock in one run and not in the
// other (a loaded host) would otherwise make the cycle counts differ.
TEST(TranslatedLoopNests, OrdinaryFormGivesTheSameResultsAndCycles) {
  eeSetHostClock([] { return int64_t{5'000'000'000}; });
  eeSetFastForward(true);
  const TranslatedRun ordinary = runTranslatedElf(TRANSLATED_ELF);
  const uint64_t ordinaryCycles = cyclesSpent(ordinary);
  TranslatedRunOptions options;
  options.checkpointBatch = kDefaultGuestCheckpointBatch;
  const TranslatedRun grouped = runTranslatedElf(TRANSLATED_ELF, options);
  eeSetFastForward(false);
  eeSetHostClock(nullptr);
  EXPECT_EQ(ordinary.exitCode, 7);
  EXPECT_EQ(ordinary.words(kResultBlock, kResults), nativeResults());
  EXPECT_EQ(cyclesSpent(grouped), ordinaryCycles);
}

// Every second ask yields: groups end at a yield and the loop resumes at its
// head in the ordinary form.
TEST(TranslatedLoopNests, SameResultsWhenTheKernelYieldsOften) {
  TranslatedRunOptions options;
  options.checkpointBatch = kDefaultGuestCheckpointBatch;
  options.yieldEvery = 2;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.words(kResultBlock, kResults), nativeResults());
  EXPECT_GT(run.dispatches, 20u);
}

// The entry tests of a group, case by case.
TEST(TranslatedLoopNests, GroupTests) {
  namespace vx = velk::translated;
  struct Trips {
    int64_t first;
    uint64_t limit;
    int64_t step, trips;
    bool same;
  };
  const Trips trips[] = {
      {0x1000, 0x10C0, 4, 49, true},                        // the distance of 48 steps
      {0x1004, 0x10C0, 4, 49, false},                       // one step shorter
      {0x1000, 0x10C0, 4, 48, false},
      {0x7FFF'FFF0, 0xFFFF'FFFF'8000'0010ull, 4, 9, false},  // a limit past the 32-bit sign change
      {0x8000'0000, 0x8000'0010, 4, 5, false},              // not sign-extended
      {0x40, 0x0, -4, 17, true},                            // counting down
  };
  for (const Trips& t : trips)
    EXPECT_EQ(vx::sameTrips(t.first, t.limit, t.step, t.trips), t.same) << t.first << " " << t.trips;
  int64_t low = INT64_MAX, high = INT64_MIN;
  vx::widenSpan(low, high, 0x100, 192, 47, 0, 4);  // a column: 0x100 .. 0x100 + 47 * 192 + 4
  EXPECT_EQ(low, 0x100);
  EXPECT_EQ(high, 0x100 + 47 * 192 + 4);
  vx::widenSpan(low, high, 0x80, -4, 2, 8, 4);     // downward, below the column
  EXPECT_EQ(low, 0x80);
  EXPECT_TRUE(vx::spansApart(0x100, 0x200, 0x200, 0x300));  // touching: no common byte
  EXPECT_FALSE(vx::spansApart(0x100, 0x201, 0x200, 0x300));
  EXPECT_FALSE(vx::spansApart(0x200, 0x300, 0x100, 0x201));
  EXPECT_TRUE(vx::spansApart(0x300, 0x400, 0x100, 0x200));
}

// The nests above but one are the grouped shape: the translation holds the
// grouped form for them (so the runs test its entry tests, not only the
// ordinary code).
TEST(TranslatedLoopNests, TheNestsAreTranslatedInTheGroupedForm) {
  const test_support::TempFolder temporary("vexra-loop-nests-");
  const std::filesystem::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  const std::string code = translateToFiles(velk::translator::ElfImage::load(TRANSLATED_ELF), dir, 1,
                                            "loop_nests.elf")["guest_unit_000.cpp"];
  auto grouped = [&](const std::string& name) {
    size_t at = 0;
    while ((at = code.find("// Guest function ", at)) != std::string::npos) {
      const size_t end = code.find('\n', at);
      const std::string header = code.substr(at, end - at);
      const size_t next = code.find("// Guest function ", end);
      // GCC may have specialised the function (a ".constprop.0" suffix).
      const size_t named = header.rfind(" " + name);
      const size_t after = named + name.size() + 1;
      if (named != std::string::npos && (after == header.size() || header[after] == '.'))
        return code.substr(end, next - end).find("Jammed loop nest") != std::string::npos;
      at = end;
    }
    ADD_FAILURE() << name << " not found";
    return false;
  };
  for (const char* name : {"multiply", "columnSums", "runningSums", "weightedSums"})
    EXPECT_TRUE(grouped(name)) << name;
  // Its inner loop's limit moves with the outer index, its start does not:
  // the lanes' loops could never run alike.
  EXPECT_FALSE(grouped("growingSums"));
}

}  // namespace
