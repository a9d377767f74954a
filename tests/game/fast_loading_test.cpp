// The intro cut and the fast-forward of loading waits, with the clock, the
// options, the sound's quiet count and the kernel's switch injected.
#include "guest_ram.h"
#include "../support/text_count.h"

#include <game/fast_loading.h>

namespace velk::game::testing {
namespace {

// Drives the loading and video hooks with a fake clock, options, sound count and kernel switch, so
// that no case waits in real time. The loading cases write the screen's state, call a hook and
// compare the recorded on and off switches with the printed lines. The video cases start a handle,
// move the clock and ask whether the video has finished. The hooks keep state between calls, so
// SetUp resets it along with the fakes.
constexpr uint32_t kScreen = 0x30'0000;

struct Fakes {
  // Static because the services are lambdas without captures, which can reach only data that
  // belongs to no object.
  static inline double now = 0;
  static inline bool fastLoading = true, skipIntro = true;
  static inline uint64_t silent = ~0ull;  // no sound yet
  // Every switch the hooks request, in order, so that a repeated request would show as an extra
  // element.
  static inline std::vector<bool> kernel;
  static inline uint64_t gameAnswer = 0;  // the game's "video finished"
};

class FastLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    Fakes::now = 100;
    Fakes::fastLoading = Fakes::skipIntro = true;
    Fakes::silent = ~0ull;
    Fakes::kernel.clear();
    Fakes::gameAnswer = 0;
    // Without this, a wait or a started video from an earlier case would still be known here.
    resetFastLoading();
    setLoadingServices({[] { return Fakes::now; }, [] { return Fakes::fastLoading; }, [] { return Fakes::skipIntro; },
                        [] { return Fakes::silent; }, [](bool on) { Fakes::kernel.push_back(on); },
                        [](PS2Runtime*, uint32_t address) { return address == 0x1000'0000 ? 0x1234u : 0x83u; }});
    for (GuestFunction* slot : {&g_slotLoadState, &g_slotLoadEnd, &g_slotRealClock, &g_slotIntroStart})
      *slot = recordingGameFunction;
    // Plays the game's own query: it answers in v0 and returns, so a case can tell the game's
    // answer from the hook's.
    g_slotIntroSkip = [](uint8_t*, R5900Context* c, PS2Runtime*) {
      c->gpr[kRegV0].u64[0] = Fakes::gameAnswer;
      c->pc = c->gpr[kRegRa].u32[0];
    };
  }
  // The services are shared by the whole process, so the fakes must not remain for other tests.
  void TearDown() override { setLoadingServices(defaultLoadingServices()); }

  // A loading step that leaves the screen in `state`.
  void loadingStep(uint32_t state) {
    // The state is stored before the call because the hook reads it from the screen object, and
    // the recording function in the slot does not set it.
    ram.put(kScreen + 0xA4, state);
    callHook(hookLoadState148ce0, ram.rdram, ctx, 0x14'8CE0, {kScreen});
  }
  uint64_t videoQuery(uint32_t handle) {
    callHook(hookIntroSkip, ram.rdram, ctx, 0x2E'AF18, {handle});
    return ctx.gpr[kRegV0].u64[0];
  }
  GuestRam ram;
  R5900Context ctx{};
};

TEST_F(FastLoading, StateThreeFastForwardsAndTheNextStateEndsIt) {
  CapturedOutput output;
  for (uint32_t state : {1u, 2u, 3u, 3u, 4u}) loadingStep(state);
  // States 1 and 2 request nothing, the first 3 switches on, the second 3 does not ask again, and
  // 4 switches off.
  EXPECT_EQ(Fakes::kernel, (std::vector<bool>{true, false}));
  EXPECT_EQ(output.text(),
            "[vexra:carga] t=100 avance rapido si (estado 3)\n[vexra:carga] t=100 avance rapido no (estado 4)\n");
}

TEST_F(FastLoading, TheGamesEndOfTheWaitHoldsItOffUntilTheNextWait) {
  CapturedOutput output;
  loadingStep(3);
  // The end of the wait is treated as state 5, as the log line shows. The screen still says 3
  // afterwards, so without the hold the next step would switch it on again.
  callHook(hookLoadEnd146d78, ram.rdram, ctx, 0x14'6D78, {kScreen});
  loadingStep(3);
  loadingStep(3);
  EXPECT_FALSE(loadingFastForward().active());
  loadingStep(1);  // the next loading wait
  loadingStep(3);
  EXPECT_EQ(Fakes::kernel, (std::vector<bool>{true, false, true}));
  EXPECT_NE(output.text().find("avance rapido no (estado 5)"), std::string::npos);
}

TEST_F(FastLoading, SoundTurnsItOffAndATenthOfASecondOfQuietBackOn) {
  CapturedOutput output;
  loadingStep(3);
  Fakes::silent = 10;  // the game plays a jingle
  loadingStep(3);
  Fakes::silent = 4799;
  loadingStep(3);
  // 4799 is still too short and 4800 is enough: at 48,000 samples a second that is 0.1 s.
  Fakes::silent = 4800;
  loadingStep(3);
  EXPECT_EQ(Fakes::kernel, (std::vector<bool>{true, false, true}));
  // Two steps ran while it was held off, but only the change itself is logged.
  EXPECT_EQ(test_support::occurrences(output.text(), "avance rapido no (estado 3)"), 1u);
}

TEST_F(FastLoading, WithoutTheOptionLoadingWaitsInRealTime) {
  Fakes::fastLoading = false;
  CapturedOutput output;
  for (uint32_t state : {1u, 2u, 3u, 3u}) loadingStep(state);
  EXPECT_TRUE(Fakes::kernel.empty());
  EXPECT_EQ(output.text(), "");
}

TEST_F(FastLoading, TheLoadingScreenFrameDrivesItToo) {
  ram.put(kScreen + 0xA4, 3);
  CapturedOutput output;
  // The calls are numbered 0 to 600, so that the last one falls on a multiple of 300.
  for (int i = 0; i < 601; ++i) callHook(hookRealClock, ram.rdram, ctx, 0x14'7080, {kScreen});
  ram.put(kScreen + 0xA4, 4);
  callHook(hookRealClock, ram.rdram, ctx, 0x14'7080, {kScreen});
  const std::string text = output.text();
  EXPECT_EQ(Fakes::kernel, (std::vector<bool>{true, false}));
  // Calls 0, 300 and 600 of an unchanged state, then the new state.
  EXPECT_EQ(test_support::occurrences(text, "[vexra] carga vuelta="), 4u) << text;
  EXPECT_NE(text.find("[vexra] carga vuelta=300 objeto=0x300000 estado=0x3 porcentaje=0 campos=0,0,0,0,0,0,0,0,0,3,0,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("T0_COUNT=0x1234 T0_MODE=0x83"), std::string::npos);
  // All 601 + 1 frames must still reach the game's own function.
  EXPECT_GE(g_recordedCalls.size(), 602u);
}

TEST_F(FastLoading, TheRealClockCountsFromTheFirstLineBesideTheGamesOwnTime) {
  constexpr uint32_t kTimerOverflows = 0x4A'4928;
  ram.put(kScreen + 0xA4, 2);
  ram.put(kTimerOverflows, 0);
  CapturedOutput output;
  auto frame = [&] { callHook(hookRealClock, ram.rdram, ctx, 0x14'7080, {kScreen}); };
  // Makes the start time differ from zero, so a clock that was not counted from the first line
  // would print 250 instead of 0.
  Fakes::now = 250;  // the program has run for a while before this wait
  frame();
  Fakes::now = 251.5;
  ram.put(kScreen + 0xA4, 3);
  ram.put(kTimerOverflows, 90);
  frame();  // a new state: a line at once
  // Calls 2 to 299 have an unchanged state and print nothing, which leaves the next line for call
  // 300.
  for (int i = 2; i < 300; ++i) frame();
  Fakes::now = 254;
  ram.put(kTimerOverflows, 450);  // fast-forwarded: the game is ahead
  frame();                        // call 300
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, "[vexra] reloj real="), 3u) << text;
  EXPECT_NE(text.find("[vexra] reloj real=0s desbordesT0=0 juego~0s T0_COUNT=0x1234 T0_MODE=0x83\n"),
            std::string::npos)
      << text;
  // Real time is 251.5 - 250 = 1.5 s. The game's time comes from the timer: one overflow is 65536
  // counts at 576 kHz, about 0.1138 s, so 90 make 10.24 s.
  EXPECT_NE(text.find("[vexra] reloj real=1.5s desbordesT0=90 juego~10.24s "), std::string::npos) << text;
  EXPECT_NE(text.find("[vexra] reloj real=4s desbordesT0=450 juego~51.2s "), std::string::npos) << text;
}

TEST_F(FastLoading, AVideoIsCutTwoSecondsAfterItStarted) {
  CapturedOutput output;
  callHook(hookIntroStart, ram.rdram, ctx, 0x2E'A2E0, {7});
  // 1.9 s after the start at 100, just under the limit. At 102.0 exactly two seconds have passed,
  // and that already counts.
  Fakes::now = 101.9;
  EXPECT_EQ(videoQuery(7), 0u);
  EXPECT_EQ(videoQuery(8), 0u);  // a video that never started here
  Fakes::now = 102.0;
  EXPECT_EQ(videoQuery(7), 1u);
  EXPECT_EQ(videoQuery(7), 1u);
  Fakes::gameAnswer = 5;
  // A nonzero answer from the game is passed on as it is and not replaced by 1.
  EXPECT_EQ(videoQuery(7), 5u);  // ended by itself: the game's answer
  Fakes::gameAnswer = 0;
  Fakes::skipIntro = false;
  // The option is looked at on each query, so even a video already cut gets the game's own answer
  // once it is off.
  EXPECT_EQ(videoQuery(7), 0u);
  Fakes::skipIntro = true;
  // Starting the handle again restarts its two seconds from 102 and allows one more log line. That
  // makes two lines in all, one per start, however often the video is queried.
  callHook(hookIntroStart, ram.rdram, ctx, 0x2E'A2E0, {7});  // started again
  Fakes::now = 104.5;
  EXPECT_EQ(videoQuery(7), 1u);
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, "video saltado"), 2u) << text;
  EXPECT_NE(text.find("[vexra:intro] t=102 video saltado a los 2 s (saltar_intro = 1)"), std::string::npos) << text;
}

TEST_F(FastLoading, WithoutTheOptionVideosPlayToTheirEndSilently) {
  Fakes::skipIntro = false;
  CapturedOutput output;
  callHook(hookIntroStart, ram.rdram, ctx, 0x2E'A2E0, {7});
  Fakes::now = 160;
  // A minute after the start the answer is still the game's own 0.
  EXPECT_EQ(videoQuery(7), 0u);
  EXPECT_EQ(output.text(), "");
}

}  // namespace
}  // namespace velk::game::testing
