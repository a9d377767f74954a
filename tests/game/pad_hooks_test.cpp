// The pad, rand, exit and per-frame hooks on synthetic guest memory: the
// call logs' limit, the scheduled presses in the pad report (their windows,
// a press without a button, offsets outside the report's 32 bytes), the
// host rand on the game's state word, and the per-frame options lines.

#include "game_fixture.h"

#include <game/pad_hooks.h>

#include <velkRuntime/core/host_state.h>
#include <velkRuntime/debug/diagnostics.h>
#include <velkRuntime/present/overlays.h>

namespace velk::game::testing {
namespace {

constexpr uint32_t kPadInit = 0x2E'8990, kPadRead = 0x2E'91E0, kRand = 0x2E'00B8, kFrameFunction = 0x14'AF40;
constexpr uint32_t kReport = 0x70'0000;

double g_now = 0;
// The diagnostics take a plain function as their clock, so the time it returns has to live in a
// global.
double injectedClock() { return g_now; }

// The default of -1 for the pressure and the axis is an offset outside the report, so a press that
// names only a byte and a bit writes neither.
velk::debug::ScheduledPress press(double start, double duration, int byte, int bit, int pressure = -1, int axis = -1,
                                  int value = 0) {
  velk::debug::ScheduledPress p;
  p.start = start;
  p.duration = duration;
  p.row = {"prueba", byte, bit, pressure, axis, value};
  return p;
}

class PadHooks : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetPadHooks();
    velk::debug::scriptedInput().presses.clear();
    velk::debug::scriptedInput().script.clear();
    placeGameFunctions({0x2E'8DE8, kPadRead, 0x2E'9258, 0x2E'9510, 0x2E'9648, 0x2E'93F0, 0x2E'9390, kPadInit, 0x2E'9A40,
                        kFrameFunction, kRand});
    ::testing::internal::CaptureStdout();
    installPadHooks(&runtime);
    installRandHook(&runtime);
    ::testing::internal::GetCapturedStdout();
    velk::debug::setDiagnosticClock(injectedClock);
  }
  void TearDown() override {
    // The injected clock is removed first, so nothing after this test keeps reading g_now.
    velk::debug::setDiagnosticClock(nullptr);
    // The game's read applies the presses, so the pad library's wrap must not.
    EXPECT_TRUE(velk::debug::scriptedInput().gameAppliesPresses);
    resetPadHooks();
    velk::debug::scriptedInput().presses.clear();
    resetGameLanguage();
    GameTest::TearDown();
  }
  // A port-0 read: the game left every button released (0xFF) and the
  // bytes after the report hold a guard.
  std::string read(double t) {
    g_now = t;
    // Starting from 0xFF on each read keeps a press from the previous read out of the result. The
    // 32 guard bytes reveal a write past the end of the report.
    std::memset(rdram + kReport, 0xFF, kPadReportBytes);
    std::memset(rdram + kReport + kPadReportBytes, 0x5A, 32);
    ::testing::internal::CaptureStdout();
    callGuest(kPadRead, {0, 0, kReport});
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(PadHooks, EachPadFunctionPrintsItsFirstTwelveCalls) {
  ::testing::internal::CaptureStdout();
  // The fifth argument is the return address, which the log prints as ra.
  for (int i = 0; i < 13; ++i) callGuest(kPadInit, {1, 2, 0xA, 0xB}, 0x10'4abc);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 12) << "the 13th is not printed";
  // Arguments, result and ra are printed in hexadecimal without a prefix; 6a3e is the 27198 that
  // the read log shows in decimal.
  EXPECT_EQ(log.substr(0, log.find('\n') + 1), "[vexra:pad] scePadInit(1,2,a,b) = 6a3e ra=104abc\n");
  // The limit of twelve applies to the log alone: the 13th call still reaches the game.
  EXPECT_EQ(g_gameCalls.size(), 13u);
}

TEST_F(PadHooks, APressIsAppliedInItsWindowAndOnceWhenItFellBetweenReads) {
  auto& presses = velk::debug::scriptedInput().presses;
  // Buttons are active low, so pressing bit 6 turns 0xFF into 0xBF. The window includes its start:
  // the read at 1.0 already sees the press, the one at 1.4 still does and the one at 1.9 does not.
  presses.push_back(press(1.0, 0.5, 3, 6, 14));  // cross for half a second
  // No read falls between 2.0 and 2.1. The press is therefore delivered at the next read, 2.5,
  // where clearing bit 3 gives 0xF7, and it is spent by 2.6.
  presses.push_back(press(2.0, 0.1, 2, 3));      // start, between the reads at 1.9 and 2.5
  read(0.5);
  EXPECT_EQ(rdram[kReport + 3], 0xFF) << "before its window";
  const std::string first = read(1.0);
  EXPECT_EQ(rdram[kReport + 3], 0xBF) << "bit 6 clear: pressed";
  EXPECT_EQ(rdram[kReport + 14], 0xFF) << "its pressure";
  EXPECT_NE(first.find("[vexra:pulsar] t=1 byte 3 bit 6 durante 0.5 s"), std::string::npos) << first;
  read(1.4);
  EXPECT_EQ(rdram[kReport + 3], 0xBF);
  read(1.9);
  EXPECT_EQ(rdram[kReport + 3], 0xFF) << "its window is over";
  read(2.5);
  EXPECT_EQ(rdram[kReport + 2], 0xF7) << "the short press is still seen once";
  read(2.6);
  EXPECT_EQ(rdram[kReport + 2], 0xFF) << "and only once";
}

TEST_F(PadHooks, APressWithoutAButtonOnlyWritesItsPressureAndValue) {
  // Bit 8 does not exist in a byte and stands for "no button", so byte 2 keeps all its bits while
  // byte 6 takes the value 0x40.
  velk::debug::scriptedInput().presses.push_back(press(0, 1, 2, 8, 10, 6, 0x40));
  read(0.5);
  EXPECT_EQ(rdram[kReport + 2], 0xFF);
  EXPECT_EQ(rdram[kReport + 10], 0xFF);
  EXPECT_EQ(rdram[kReport + 6], 0x40);
}

TEST_F(PadHooks, OffsetsOutsideTheReportWriteNothing) {
  auto& presses = velk::debug::scriptedInput().presses;
  // Offsets 40 and 33 would land in the guard bytes if they were not checked. The second press
  // does the same with negative offsets, which must not be turned into large unsigned ones.
  presses.push_back(press(0, 1, 40, 0, 33, 200, 1));
  presses.push_back(press(0, 1, -1, 0, -7, -2, 1));
  read(0.5);
  for (uint32_t i = 0; i < kPadReportBytes; ++i) EXPECT_EQ(rdram[kReport + i], 0xFF) << "report byte " << i;
  for (uint32_t i = kPadReportBytes; i < 64; ++i) EXPECT_EQ(rdram[kReport + i], 0x5A) << "guard byte " << i;
}

TEST_F(PadHooks, TheReadLogCountsPortZeroAndOneApart) {
  std::string log;
  // The log prints one read in a thousand, starting with the first, so 1001 reads are the fewest
  // that give two lines.
  for (int i = 0; i < 1001; ++i) log += read(0.1);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "the 1st and the 1001st read";
  EXPECT_NE(log.find("[vexra:pad] scePadRead puerto=0 lectura=1001 t=0.1 v0=27198 modo=0xff botones=0xffff"),
            std::string::npos)
      << log;
}

TEST_F(PadHooks, RandRunsTheGamesSequenceOnTheGamesStateWord) {
  // The state is reached through a pointer, and the seed lies 88 bytes into the object it points
  // to.
  putWord(kRandStatePointer, 0x50'0000);
  putWord(0x50'0000 + 88, 0);
  // The mark in the upper half of v0 shows that the hook writes only the lower 64 bits of the
  // 128-bit register.
  ctx.gpr[kRegV0].u64[1] = 0x99;
  callGuest(kRand, {});
  // From seed 0 the step is 0 * 1103515245 + 12345. The product wraps at 32 bits and the result
  // keeps its low 31 bits.
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 12345u);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0x99u);
  EXPECT_EQ(word(0x50'0000 + 88), 12345u);
  callGuest(kRand, {});
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], (12345u * 1103515245u + 12345u) & 0x7FFF'FFFFu);
  EXPECT_TRUE(g_gameCalls.empty());
  // A null state pointer leaves no seed to work on, so the call is handed to the game's function.
  putWord(kRandStatePointer, 0);
  callGuest(kRand, {});
  EXPECT_EQ(g_gameCalls.size(), 1u) << "no state yet: the game's own rand";
}

TEST_F(PadHooks, TheRuntimesRandStaysWhenTheSwitchAsks) {
  // The fixture has already installed its hooks, so the table is emptied first; otherwise the last
  // check could not tell whether this call added one.
  clearTable();
  ::setenv("VEXRA_AZAR_ANFITRION", "1", 1);
  ::testing::internal::CaptureStdout();
  installRandHook(&runtime);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[vexra:azar] rand() de la biblioteca del runtime\n");
  EXPECT_TRUE(installedHooks().empty());
}

TEST_F(PadHooks, TheFrameFunctionReportsTheOptionsAndTheFrameRate) {
  putWord(kGameOptionsPointer, 0x50'0000);
  putWord(0x50'0000 + 44, 1);
  putWord(0x50'0000 + 116, 4);
  ::testing::internal::CaptureStdout();
  // 51 calls 20 ms apart run from t = 10 to t = 11. The rate at n = 50 is 50 frames over one
  // second, while n = 0 has no earlier frame to measure from and prints 0.
  for (int n = 0; n <= 50; ++n) {
    g_now = 10 + n * 0.02;
    callGuest(kFrameFunction, {});
  }
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[vexra] opcion panoramica = 1 t=10\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[vexra:idioma] idioma del juego = 4 (espanol) t=10\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[vexra:fotograma] n=0 t=10 fps=0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[vexra:fotograma] n=50 t=11 fps=50\n"), std::string::npos) << log;
  // The four lines are the widescreen option, the language, and the frame reports at 0 and 50.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << "the options lines only when they change";
  EXPECT_EQ(gameWidescreen(), 1);
  EXPECT_EQ(g_gameCalls.size(), 51u);
}

}  // namespace
}  // namespace velk::game::testing
