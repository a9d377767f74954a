// The VIF1, timer and frame hooks on synthetic guest memory: what they print
// and for how long, the trace records, the timeout dump, the frame tick's
// write-watch publication, and the A/B experiment's modes period after
// period on an injected clock.

#include "game_fixture.h"

#include <game/vif1_hooks.h>

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/debug/diagnostics.h>
#include <velkRuntime/vu/vu.h>

#include <regex>

namespace velk::game::testing {
namespace {

constexpr uint32_t kLaunch = 0x2D'55E8, kTimeout = 0x2D'56D0, kFrameTick = 0x14'3BF8, kWaitCounter = 0x2D'5538;

double g_now = 0;
double injectedClock() { return g_now; }

class Vif1Hooks : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetVif1Hooks();
    resetAbAndStatistics();
    ::setenv("VEXRA_NUCLEOS", "0", 1);  // the test thread keeps its cores
    placeGameFunctions({kLaunch, 0x2C'B0B8, 0x2D'52F8, kTimeout, 0x2C'AFD0, 0x10'B198, 0x10'B1B8, 0x25'F478, 0x25'F300,
                        kFrameTick, kWaitCounter});
    installVif1Hooks(&runtime);
    installTimerHooks(&runtime);
    installFrameTickHook(&runtime);
    installWaitCallCounter(&runtime);
    g_now = 1;
    velk::debug::setDiagnosticClock(injectedClock);
  }
  void TearDown() override {
    velk::debug::setDiagnosticClock(nullptr);
    resetAbAndStatistics();
    for (const char* name : {"VEXRA_NUCLEOS", "VEXRA_AB", "VEXRA_AB_MODO", "VEXRA_AB_DESDE", "VEXRA_AB_FIJO"})
      ::unsetenv(name);
    GameTest::TearDown();
  }
  // The mode printed in each period's line, as the launches see it.
  std::vector<int> modesOverPeriods(int periods, double period) {
    std::vector<int> modes;
    const std::regex line(R"(\[vexra:vif1fps\] t=\S+ paquetes/s=\S+ modo=(-?\d+) nucleosE=\d+% cpuEE=)");
    for (int p = 1; p <= periods; ++p) {
      g_now = 1 + p * period;
      ::testing::internal::CaptureStdout();
      callGuest(kLaunch, {0, 0});
      const std::string out = ::testing::internal::GetCapturedStdout();
      std::smatch m;
      if (std::regex_search(out, m, line)) modes.push_back(std::stoi(m[1].str()));
      modes.push_back(abExperimentMode.load());
    }
    return modes;
  }
  std::string launch(uint32_t tag) {
    ::testing::internal::CaptureStdout();
    callGuest(kLaunch, {0x70'0000, tag});
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(Vif1Hooks, TheTwentyFirstLaunchPrintsNothingButIsTracedAndCounted) {
  putWord(kVif1Counter, static_cast<uint32_t>(-3));
  for (uint32_t i = 0; i < 20; ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "[vexra] lanzar DMA VIF1 tag=0x%x contador=-3\n", 0x100 + i);
    EXPECT_EQ(launch(0x100 + i), expected);
  }
  EXPECT_EQ(launch(0xBEEF), "");
  EXPECT_EQ(g_gameCalls.size(), 21u) << "the game's launch every time";
  const std::vector<velk::debug::Vif1TraceRecord> traces = velk::debug::copyVif1Traces();
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces.back().kind, 'L');
  EXPECT_EQ(traces.back().values[0], 0x70'0000u);
  EXPECT_EQ(traces.back().values[1], 0xBEEFu);
  EXPECT_EQ(traces.back().values[2], static_cast<uint32_t>(-3));
}

TEST_F(Vif1Hooks, TheTimeoutDumpsThreeTimesWithEveryTraceRecordFromTheFirst) {
  // Fill the ring past its size, then three records of our own at its end.
  for (uint32_t i = 0; i < 200; ++i) velk::debug::pushVif1Trace('v', {i, 0, 0, 0, 0, 0, 0});
  callGuest(0x10'B198, {0x11});
  callGuest(0x10'B1B8, {0x22}, 0x10'5000);
  putWord(kVif1Counter, 0x2A);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  callGuest(kTimeout, {}, 0x10'6000);
  ::testing::internal::GetCapturedStdout();
  const std::string dump = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(dump.find("[vexra:vif1] PLAZO AGOTADO t=1 ra=0x106000 contador=0x2a [404F68]=0 [404F6C]=0 [404FF4]=0 "
                      "[405000]=0\n[vexra:vif1]   VIF1 STAT="),
            std::string::npos)
      << dump;
  const std::regex record(R"(\[vexra:vif1\]   t=\S+ \w( [0-9a-f]+){7}\n)");
  EXPECT_EQ(std::distance(std::sregex_iterator(dump.begin(), dump.end(), record), std::sregex_iterator()), 128)
      << "the last 128 records";
  EXPECT_NE(dump.find(" E 11 104000 0 0 0 0 0\n"), std::string::npos) << dump;
  EXPECT_LT(dump.find(" E 11 104000"), dump.find(" D 22 105000 0 0 0 0 0\n")) << "oldest first";
  for (int i = 0; i < 3; ++i) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    callGuest(kTimeout, {});
    ::testing::internal::GetCapturedStdout();
    const std::string later = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(later.find("PLAZO AGOTADO") != std::string::npos, i < 2) << "call " << i + 2;
  }
  EXPECT_EQ(std::count(g_gameCalls.begin(), g_gameCalls.end(), kTimeout), 4);
}

TEST_F(Vif1Hooks, TheTimerStartIsPrintedAroundTheGamesCall) {
  ::testing::internal::CaptureStdout();
  callGuest(0x25'F478, {3, 0x1F});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[vexra] iniciar reloj a0=3 a1=0x1f\n[vexra] reloj iniciado v0=0x6a3e\n");
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 6; ++i) callGuest(0x25'F300, {9});
  const std::string irqs = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(irqs.begin(), irqs.end(), '\n'), 5) << "the first five";
}

TEST_F(Vif1Hooks, TheFrameTickCountsAndPublishesNothingWithoutAWriteWatch) {
  velk::debug::watchState().ramBase.store(nullptr);
  velk::debug::watchState().runtime.store(nullptr);
  for (int i = 0; i < 3; ++i) callGuest(kFrameTick, {});
  callGuest(kWaitCounter, {});
  EXPECT_EQ(frameTickRecord().frames.load(), 3u);
  EXPECT_EQ(frameTickRecord().waitCalls.load(), 1u);
  EXPECT_EQ(velk::debug::watchState().ramBase.load(), nullptr);
  EXPECT_EQ(g_gameCalls.size(), 4u);
}

TEST_F(Vif1Hooks, TheExperimentAlternatesTheListedModesWithTheOrdinaryPath) {
  ::setenv("VEXRA_AB", "5", 1);
  ::setenv("VEXRA_AB_MODO", "75,76", 1);
  g_now = 1;
  launch(0);  // the first launch reads the switches
  // Each report prints the mode of the period that ends, then switches.
  EXPECT_EQ(modesOverPeriods(5, 5), (std::vector<int>{0, 75, 75, 0, 0, 76, 76, 0, 0, 75}));
}

TEST_F(Vif1Hooks, NoModeIsEnteredBeforeTheStartTime) {
  ::setenv("VEXRA_AB", "5", 1);
  ::setenv("VEXRA_AB_MODO", "3,,4", 1);
  ::setenv("VEXRA_AB_DESDE", "18", 1);
  ::setenv("VEXRA_AB_FIJO", "9", 1);
  g_now = 1;
  launch(0);
  EXPECT_EQ(abExperimentMode.load(), 9) << "the fixed starting mode";
  // Reports at 6, 11, 16 (before 18): back to 0 and kept there; at 21: mode 3.
  EXPECT_EQ(modesOverPeriods(5, 5), (std::vector<int>{9, 0, 0, 0, 0, 0, 0, 3, 3, 0}));
}

TEST_F(Vif1Hooks, WithoutTheExperimentTheLineComesEveryTenSecondsAndTheModeStays) {
  g_now = 1;
  launch(0);
  g_now = 9.5;
  EXPECT_EQ(launch(0).find("vif1fps"), std::string::npos);
  g_now = 10;
  const std::string line = launch(0);
  EXPECT_NE(line.find("[vexra:vif1fps] t=10 paquetes/s=0.3 nucleosE="), std::string::npos) << line;
  EXPECT_EQ(line.find("modo="), std::string::npos);
  EXPECT_NE(line.find(" mciclosFot="), std::string::npos);
  EXPECT_EQ(abExperimentMode.load(), 0);
}

// The VU1 fields over the period are the VU1 totals' growth, and cambios/s
// counts the guest's writes to DISPFB1 and DISPFB2 that move the shown frame
// buffer (its base, the low 9 bits), not the other writes to them.
TEST_F(Vif1Hooks, TheVu1FieldsAndTheDisplayBufferChangesAreThePeriodsGrowth) {
  g_now = 1;
  launch(0);  // the baseline
  vu1RunNanoseconds.fetch_add(900'000'000);
  vu1InstructionPairs.fetch_add(3'000'000);
  vu1GsWaitNanoseconds.fetch_add(450'000'000);
  const uint32_t kDispfb1 = 0x1200'0070, kDispfb2 = 0x1200'0090;
  runtime.memory.write64(kDispfb1, 0x140);        // base 0x140: a change
  runtime.memory.write64(kDispfb1, 0x140);        // the same base again
  runtime.memory.write64(kDispfb1, 0x140 | 0x400);  // the width, not the base
  runtime.memory.write64(kDispfb2, 0x0A0);        // a change
  runtime.memory.write32(kDispfb1, 0x0);          // a change back
  g_now = 10;  // the first period runs from 0: dt = 10 s
  const std::string line = launch(0);
  // vu1 = 0.9e9 ns * 1e-7 / 10; nsPar = 0.9e9 / 3e6; esperaVu1 = 0.45e9 * 1e-7 / 10; cambios/s = 3 / 10.
  EXPECT_NE(line.find(" vu1=9.0% nsPar=300.0 "), std::string::npos) << line;
  EXPECT_NE(line.find(" esperaVu1=4.5% cambios/s=0.3 "), std::string::npos) << line;
  // The next period starts from the new baseline: nothing grew.
  g_now = 20;
  const std::string next = launch(0);
  EXPECT_NE(next.find(" vu1=0.0% nsPar=0.0 "), std::string::npos) << next;
  EXPECT_NE(next.find(" esperaVu1=0.0% cambios/s=0.0 "), std::string::npos) << next;
}

}  // namespace
}  // namespace velk::game::testing
