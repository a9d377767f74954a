// sceGsSyncPath(0) reached by name from a translated kit program, while the
// guest's own VIF1 handler frees the path and changes what the scheduler
// runs: the answer reaches the caller's own registers whatever thread ran in
// between, also when the call is made one frame up, in the program's
// replacement of a syscall, and the wait ends after its second however often
// handlers ran, and not before it.
#include "translated_run.h"

#include "../support/command_runner.h"
#include "../support/temp_folder.h"
#include "core/registrar.h"
#include "kernel/ee_kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

#ifndef PATH_WAIT_STORM

constexpr int32_t kStaleV0 = 0xBAD;  // what v0 held when the program called
// The program's syscall replacement hands back its answer plus this.
constexpr int32_t kSyscallMark = 0x100;
constexpr uint32_t kRecordWords = 5;

struct CaseRow {
  uint32_t index;
  const char* what;
  int32_t answer;
  uint32_t handlerCalls;        // before the wait ended
  uint32_t workerRunsAtReturn;  // the woken thread ran before the caller went on
  uint32_t workerRunsInAll;     // once the caller let every other thread run
  bool viaSyscall = false;      // made in a SYSCALL's replacement, a frame above the thread's context

  // What the thread's own code gets back: the answer, or the SYSCALL's v0.
  int32_t returned() const { return answer + (viaSyscall ? kSyscallMark : 0); }
};

// Each case beside its control: the same handler without a thread switch
// before the caller goes on. A handler run on the caller's thread leaves its
// finished frame above the caller's while another thread runs; the answer
// belongs under it. Made in a syscall replacement, the call has a frame of
// its own above the thread's context: the answer belongs to that frame, and
// the SYSCALL's caller under it gets only what the replacement hands back.
constexpr CaseRow kRows[] = {
    {0, "the handler wakes a thread of higher priority", 0, 1, 1, 1},
    {1, "control: the woken thread has lower priority", 0, 1, 0, 1},
    {2, "the slice ends inside a long handler, a thread of the caller's priority ready", 0, 1, 1, 1},
    {3, "control: the ready thread one step lower", 0, 1, 0, 1},
    {4, "the handler lowers the caller below a ready thread", 0, 1, 1, 1},
    {5, "control: lowered, still above the ready thread", 0, 1, 0, 1},
    {6, "the woken thread suspends and resumes the caller", 0, 1, 1, 1},
    {7, "control: that thread has lower priority", 0, 1, 0, 1},
    {8, "two handler rounds, each waking a thread of higher priority", 0, 2, 2, 2},
    {9, "control: two rounds, the woken thread of lower priority", 0, 2, 0, 2},
    // The handler ran and the path stays busy: -1 once the second is up.
    {10, "a handler that never frees the path", -1, 1, 0, 0},
    {11, "in a syscall replacement: one handler round", 0, 1, 0, 1, true},
    {12, "in a syscall replacement: two handler rounds", 0, 2, 0, 2, true},
    {13, "in a syscall replacement: the handler wakes a thread of higher priority", 0, 1, 1, 1, true},
};
constexpr uint32_t kCases = sizeof kRows / sizeof kRows[0];

class TranslatedPathWait : public testing::Test {
 protected:
  static void SetUpTestSuite() { run = std::make_unique<TranslatedRun>(runTranslatedElf(TRANSLATED_ELF)); }
  static void TearDownTestSuite() {
    unbindReplacedGuestFunctions();
    run.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(run);
    ASSERT_EQ(run->exitCode, 7) << run->error;
    ASSERT_EQ(run->word(kResultBlock + 4 * kRecordWords * kCases), 0x600D'F00Du) << "every case ran";
  }

  static std::unique_ptr<TranslatedRun> run;
};

std::unique_ptr<TranslatedRun> TranslatedPathWait::run;

TEST_F(TranslatedPathWait, TheAnswerReachesTheCallerWhateverRanMeanwhile) {
  for (const CaseRow& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::vector<uint32_t> got = run->words(kResultBlock + 4 * kRecordWords * row.index, kRecordWords);
    const int32_t answer = static_cast<int32_t>(got[0]);
    EXPECT_EQ(answer, row.answer) << (answer == kStaleV0 ? "the caller kept the v0 it held before the call" : "");
    EXPECT_EQ(got[1], row.handlerCalls) << "handler calls before the wait ended";
    EXPECT_EQ(got[2], row.workerRunsAtReturn) << "worker runs before the caller went on";
    EXPECT_EQ(got[3], row.workerRunsInAll) << "worker runs in the end";
    const int32_t returned = static_cast<int32_t>(got[4]);
    EXPECT_EQ(returned, row.returned()) << (row.viaSyscall && returned == row.answer
                                                ? "the answer went to the thread's own context, under the replacement"
                                                : "what the thread's own code got back");
  }
}

#if defined(PATH_WAIT_PROGRAM)
// The vexra program made from the kit ELF, started as a user starts it (the
// program and the ELF in the user's folder, a window under an X display):
// each case prints its record.
TEST(TranslatedPathWaitProgram, TheAnswersAreTheSameInTheProgram) {
  const test_support::TempFolder folder("vexra-path-wait-");
  ASSERT_FALSE(folder.path().empty());
  const std::filesystem::path& dir = folder.path();
  std::filesystem::copy_file(PATH_WAIT_PROGRAM, dir / "vexra_path_wait");
  std::filesystem::copy_file(TRANSLATED_ELF, dir / "path_wait.elf");
  // timeout(1) bounds a run that would never end (exit status 124).
  const test_support::CommandResult result = test_support::runCommand(
      "cd '" + dir.string() + "' && env -u VELK_ISO HOME='" + dir.string() + "' XDG_DATA_HOME='" +
      (dir / "data").string() + "' VELK_TARJETAS='" + (dir / "tarjetas").string() +
      "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_LOG=0 timeout 120 " VEXRA_WITH_DISPLAY
      " ./vexra_path_wait path_wait.elf");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  bool all = true;
  for (const CaseRow& row : kRows) {
    char line[160];
    std::snprintf(line, sizeof line, "caso %u: respuesta=%d manejador=%u antes=%u total=%u vuelta=%d\n", row.index,
                  row.answer, row.handlerCalls, row.workerRunsAtReturn, row.workerRunsInAll, row.returned());
    const bool found = result.output.find(line) != std::string::npos;
    EXPECT_TRUE(found) << row.what << ": no line " << line;
    all = all && found;
  }
  EXPECT_TRUE(all) << result.output;
}
#endif

#else

// When the caller's answer came, on the host's steady clock, as the kernel's
// snapshot observer sees it: it runs on the game thread after every state
// the kernel publishes (a syscall that changes a thread, each handler round
// the wait hands to the scheduler, and regularly as the scheduler enters
// frames), so it may read the live kernel. The caller's v0 holds the stale value from
// the wrapper's first instruction until the answer: the last state seen
// with neither that value nor -1 in it is from before the call, and the
// first one seen with -1 from after the answer. Their distance can only be
// longer than the wait's own, so it bounds the wait from below whatever the
// host's load: a wait that answered early shows as a distance under the
// second; one that answered in time never does.
struct CallerWatch {
  using Clock = std::chrono::steady_clock;
  bool beforeSeen = false, answerSeen = false;
  Clock::time_point lastBefore, answer;
};
CallerWatch watch;

void watchCaller(PS2Runtime& runtime) {
  EeThread* caller = eeFindThread(*runtime.kernel(), 1);
  if (!caller || watch.answerSeen) return;
  const int64_t v0 = caller->context.gpr[kRegV0].s64[0];
  if (v0 == -1) {
    watch.answerSeen = true;
    watch.answer = CallerWatch::Clock::now();
  } else if (v0 != 0xBAD) {
    watch.beforeSeen = true;
    watch.lastBefore = CallerWatch::Clock::now();
  }
}

// The storm program: every poll finds a new stall and the handler waiting for
// it. The wait ends with -1 after its second all the same, and no earlier;
// the handler goes on taking every interrupt it raises and the caller never
// runs again, so the answer is read from the caller's saved registers once
// the run is stopped.
TEST(TranslatedPathWaitStorm, APathThatStallsOnEveryPollStillEndsWithinTheBound) {
  TranslatedRunOptions options;
  options.maxSeconds = 5.0;
  options.snapshotObserver = watchCaller;
  watch = CallerWatch{};
  TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  unbindReplacedGuestFunctions();
  EXPECT_FALSE(run.exited) << "the handler keeps the program from going on";
  EeThread* caller = eeFindThread(*run.runtime->kernel(), 1);
  ASSERT_NE(caller, nullptr);
  const int64_t v0 = caller->context.gpr[kRegV0].s64[0];
  EXPECT_EQ(v0, -1) << (v0 == 0xBAD ? "the wait was still polling when the run was stopped" : "");
  EXPECT_GT(run.word(kResultBlock), 1u) << "the handler ran on every round";
  ASSERT_TRUE(watch.beforeSeen) << "the caller seen before the call";
  ASSERT_TRUE(watch.answerSeen) << "the caller seen holding the answer";
  const std::chrono::duration<double> waited = watch.answer - watch.lastBefore;
  EXPECT_GE(waited.count(), 1.0) << "the -1 came before the wait's second was up";
}

#endif

}  // namespace
