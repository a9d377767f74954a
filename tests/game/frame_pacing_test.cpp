// Frame pacing on synthetic guest memory: the elastic vblank wait against
// the game's vblank counter, driven by hand (the "real" wait lets one vblank
// pass), the 60 Hz steering of the video mode and timing tables, which hooks
// the switches install, and the rate window on an injected clock.

#include "game_fixture.h"

#include <game/frame_pacing.h>

#include <velkRuntime/debug/diagnostics.h>
#include <velkRuntime/kernel/ee_kernel.h>

namespace velk::game::testing {
namespace {

constexpr uint32_t kWait = 0x10'78A0, kCaller = 0x10'4000;

// The guest wait is a plain function pointer and cannot capture the fixture, so it reaches the RAM
// and reports its calls through these globals. SetUp renews both for each test.
uint8_t* g_ram = nullptr;
uint32_t g_waits = 0;
// The game's vblank wait: returns once the next vblank came.
void gameVblankWait(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ++g_waits;
  // The counter must move here as it does in a real wait: the next step then starts with one more
  // vblank on it, which the hook may not take for a vblank missed by the frame.
  guestWrite32(g_ram, kGameVblankCounter, guestRead32(g_ram, kGameVblankCounter) + 1);
  // A guest function returns by setting pc to ra. Without this the check that control is back at
  // the caller would fail after a real wait.
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

double g_now = 0;
double injectedClock() { return g_now; }

class FramePacing : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetFramePacing();
    g_ram = rdram;
    g_waits = 0;
  }
  void TearDown() override {
    // The clock and the video timing outlive the fixture, so both are put back here. With true the
    // vblank period is 20000 microseconds, the state the 60 Hz test also returns to halfway.
    velk::debug::setDiagnosticClock(nullptr);
    eeSetVideoTiming(true);
    GameTest::TearDown();
  }
  std::string install(void (*installer)(PS2Runtime*)) {
    ::testing::internal::CaptureStdout();
    installer(&runtime);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(FramePacing, AFrameThatMissedItsVblankGoesOnAndAnEarlyOneWaits) {
  // The stub has to be in the table before the installer runs, because the hook goes in front of
  // the function it finds there. The switch is unset in this test, which counts as on.
  runtime.replaceGuestFunction(kWait, gameVblankWait);
  EXPECT_EQ(install(installElasticVblankHook), "[vexra] VBLANK elastico: si\n");
  struct Step {
    uint32_t vblanksDuringFrame;  // the frame's own work spanned these
    uint32_t a0, frameWord, pc;
    bool waits;
    const char* what;
  };
  // The rows run in order on one counter and depend on each other. Row two waits, which raises the
  // counter by one; row three adds nothing of its own and must still wait. A hook that compared
  // with the counter from before the wait would skip it.
  const Step steps[] = {
      {5, 7, 7, kWait, false, "vblanks passed since the last wait: no wait"},
      {0, 7, 7, kWait, true, "none passed: the real wait"},
      {0, 8, 8, kWait, true, "the wait's own vblank is no reason to skip the next"},
      {1, 9, 9, kWait, false, "the frame spanned a vblank"},
      {2, 0, 0, kWait, true, "a0 = 0 always waits"},
      {2, 9, 10, kWait, true, "a0 not the game's frame word"},
      {2, 10, 10, kWait + 12, true, "a resumed entry"},
  };
  for (const Step& step : steps) {
    putWord(kGameVblankCounter, word(kGameVblankCounter) + step.vblanksDuringFrame);
    putWord(kGameFrameWord, step.frameWord);
    // A marker in the upper 64 bits of v0. When the wait is skipped the hook gives the answer
    // itself, a0 in the lower half, and may not touch the rest of the register.
    ctx.gpr[kRegV0].u64[1] = 0xAB;
    const uint32_t waitsBefore = g_waits;
    ctx.gpr[kRegA0].u64[0] = step.a0;
    ctx.gpr[kRegRa].u64[0] = kCaller;
    ctx.pc = step.pc;
    // The call goes through the table, so it meets the installed hook and not the stub directly.
    // The last row enters with pc 12 bytes past the start, which is how the hook can tell a
    // resumed call from a fresh one.
    runtime.lookupGuestFunction(kWait)(rdram, &ctx, &runtime);
    EXPECT_EQ(g_waits - waitsBefore, step.waits ? 1u : 0u) << step.what;
    EXPECT_EQ(ctx.pc, kCaller) << step.what;
    if (!step.waits) {
      EXPECT_EQ(ctx.gpr[kRegV0].u64[0], step.a0) << step.what;
      EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0xABu) << "the upper half stays";
    }
  }
}

TEST_F(FramePacing, TheElasticSwitchInstallsOrNot) {
  struct Case {
    const char* value;
    const char* line;
  };
  // A value has to be above zero to switch the hook on: "-1" counts as off just like "0", and "3"
  // as on.
  for (const Case c : {Case{"0", "no"}, Case{"-1", "no"}, Case{"3", "si"}}) {
    // Without an empty table the count of hooks below would include those of the case before.
    clearTable();
    ::setenv("VEXRA_VBLANK_ELASTICO", c.value, 1);
    EXPECT_EQ(install(installElasticVblankHook), std::string("[vexra] VBLANK elastico: ") + c.line + "\n");
    EXPECT_EQ(installedHooks().size(), std::string(c.line) == "si" ? 1u : 0u) << c.value;
  }
}

TEST_F(FramePacing, SixtyFramesSteersTheGamesModeTwoToThree) {
  placeGameFunctions({0x25'5DB8, 0x1E'87B8});
  ::setenv("VEXRA_FOTOGRAMAS", "60", 1);
  EXPECT_EQ(install(installFramePacingHooks), "[vexra:ritmo] fotogramas por segundo: 60\n");
  ASSERT_EQ(installedHooks().size(), 2u);

  ::testing::internal::CaptureStdout();
  ctx.gpr[kRegA0].u64[1] = 0x77;
  // The hook changes a0 from 2 to 3 before the game's function runs. The stub leaves a0 alone, so
  // the register still shows afterwards what the game received.
  callGuest(0x25'5DB8, {2});
  const std::string modeLine = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(argument(&ctx, 0), 3u) << "the game set up its 60 Hz mode";
  EXPECT_EQ(ctx.gpr[kRegA0].u64[1], 0x77u);
  EXPECT_NE(modeLine.find("modo 2 -> 3"), std::string::npos) << modeLine;
  EXPECT_EQ(eeVBlankPeriodUs(), 16667u);
  // The steps are compared as bit patterns, so a rounding difference of one bit fails. The frame
  // step and the nominal step are two different values; the nominal one is the 0.0166667 printed
  // further down.
  EXPECT_EQ(word(kFrameStep), 0x3C87'FCB9u);
  EXPECT_EQ(word(kNominalFrameStep), 0x3C88'8889u);
  EXPECT_EQ(guestReadFloat(rdram, kFramesPerSecond), 60.0f);
  EXPECT_EQ(guestReadFloat(rdram, kNominalFramesPerSecond), 60.0f);

  // Back to the 20000 microsecond period and a zero step, so that a mode 1 call that steered
  // anything would leave a visible trace.
  eeSetVideoTiming(true);
  putWord(kFrameStep, 0);
  ::testing::internal::CaptureStdout();
  callGuest(0x25'5DB8, {1});
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("modo 1 -> 1"), std::string::npos);
  EXPECT_EQ(eeVBlankPeriodUs(), 20000u) << "another mode changes nothing";
  EXPECT_EQ(word(kFrameStep), 0u);

  ::testing::internal::CaptureStdout();
  callGuest(0x1E'87B8, {2});
  const std::string tables = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(argument(&ctx, 0), 3u);
  // The step reads 0 because it was cleared above and the tables hook only reports it. The nominal
  // values and the rate are still those written by the first mode call.
  EXPECT_NE(tables.find("tablas del modo 3: paso 0 s (nominal 0.0166667), 60 fotogramas/s (nominal 60)"),
            std::string::npos)
      << tables;
}

TEST_F(FramePacing, FiftyFramesWithoutDiagnosticsInstallsNothing) {
  for (const char* value : {"50", static_cast<const char*>(nullptr)}) {
    // A null pointer stands for the unset variable, since setenv needs a string. The cast gives
    // both list entries one type, without which the loop's list could not be deduced.
    value ? ::setenv("VEXRA_FOTOGRAMAS", value, 1) : ::unsetenv("VEXRA_FOTOGRAMAS");
    EXPECT_EQ(install(installFramePacingHooks), "");
    EXPECT_TRUE(installedHooks().empty());
  }
}

TEST_F(FramePacing, TheRateWindowCountsPicturesAndGameVblanksPerTenSeconds) {
  velk::debug::setDiagnosticClock(injectedClock);
  // No installer runs here, so the slot through which the hook reaches the game's function is
  // filled by hand. The 120 recorded calls show that each picture is passed on.
  g_slotFrameRateStats = gameFunction;
  g_now = 100;
  putWord(kGameVblankCounter, 1000);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 120; ++i) {
    // 0.125 is exact in binary, so picture 80 falls on t=110 precisely and closes the window. The
    // last picture comes at 114.875, too early for a second rate line.
    g_now = 100 + i * 0.125;  // 8 pictures a second
    putWord(kGameVblankCounter, 1000 + 2 * i);
    hookFrameRateStats(rdram, &ctx, &runtime);
  }
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_gameCalls.size(), 120u);
  EXPECT_NE(log.find("[vexra:ritmo] t=100 primera imagen ipf\n"), std::string::npos) << log;
  // The window closes at the first picture 10 s on: 81 pictures, 160 vblanks.
  EXPECT_NE(log.find("[vexra:ritmo] t=110 imagenes ipf/s=8.1 vblanksJuego/s=16\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("primera", log.find("primera") + 1), std::string::npos) << "one first picture";
}

}  // namespace
}  // namespace velk::game::testing
