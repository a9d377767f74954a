// Level of detail and quality on synthetic guest memory: the car's scale as
// the game's model choice sees it and after, the circuit's fade factors, the
// quality copy, the detailed visibility window.
#include "game_fixture.h"
#include "../support/text_count.h"

#include <game/bit_reader.h>
#include <game/level_of_detail.h>

#include <velkRuntime/core/guest_branch.h>
#include <velkRuntime/core/neighbour_services.h>

#include <cmath>
#include <cstdlib>

namespace velk::game::testing {
namespace {

using namespace lod;

constexpr uint32_t kCar = 0x30'0000;
std::vector<float> g_scales;  // the car's scale as the game's function saw it
bool g_unwind = false;

// Stands in for the game's model choice and records the scale at the moment of the call, the only
// time the hook's change is visible. With g_unwind set it leaves by exception before setting pc,
// as a transfer out of the guest call would.
void gameModelChoice(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  g_scales.push_back(guestReadFloat(rdram, kCar + kDistanceScale));
  if (g_unwind) throw EeDispatcherTransfer{};
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

class LevelOfDetail : public GameTest {
 protected:
  // The order matters: the variables and switches are cleaned first, then the game functions go
  // into the table, and only then are the hooks installed, because a hook saves the entry it
  // replaces.
  void SetUp() override {
    GameTest::SetUp();
    for (const char* name : {"VEXRA_LOD_COCHES", "VEXRA_LOD_CIRCUITO", "VEXRA_LOD_DIAG"}) ::unsetenv(name);
    resetLevelOfDetail();
    lodSwitches() = LodSwitches{};
    g_scales.clear();
    g_unwind = false;
    runtime.replaceGuestFunction(kObjectLod, gameModelChoice);
    placeGameFunctions({kTrackFade, kFrameTick, kVisibilityOut, kVisibilityDetail});
    installObjectLodHook(&runtime);
    installTrackLodHook(&runtime);
    putFloat(kCar + kDistanceScale, 8.0f);
  }
  void TearDown() override {
    for (const char* name : {"VEXRA_LOD_COCHES", "VEXRA_LOD_CIRCUITO"}) ::unsetenv(name);
    abExperimentMode.store(0);
    lodSwitches() = LodSwitches{};
    GameTest::TearDown();
  }
  float scale() const { return guestReadFloat(rdram, kCar + kDistanceScale); }
};

// Detail 0 and 1 leave the scale alone, 2 takes a quarter and 3 makes it zero. The percentage acts
// through its square, because the scale belongs to squared distances: 50 percent gives 8 / 0.25 =
// 32, and detail 2 with 200 percent gives 8 * 0.25 / 4 = 0.5.
TEST_F(LevelOfDetail, TheCarDetailSetsTheScaleForTheCallOnly) {
  // detail, car factor percent, scale the game's function sees
  const struct {
    const char* detail;
    const char* carPercent;
    float seen;
  } cases[] = {{"1", nullptr, 8.0f}, {"0", nullptr, 8.0f}, {"2", nullptr, 2.0f},
               {"3", nullptr, 0.0f}, {"1", "50", 32.0f}, {"2", "200", 0.5f}};
  for (const auto& c : cases) {
    resetLevelOfDetail();
    ::setenv("VELK_DETALLE_COCHES", c.detail, 1);
    if (c.carPercent) ::setenv("VEXRA_LOD_COCHES", c.carPercent, 1);
    else ::unsetenv("VEXRA_LOD_COCHES");
    g_scales.clear();
    callGuest(kObjectLod, {kCar});
    ASSERT_EQ(g_scales.size(), 1u);
    EXPECT_FLOAT_EQ(g_scales[0], c.seen) << c.detail << " " << (c.carPercent ? c.carPercent : "-");
    // After the call the game's own value is back. Otherwise the factor would be applied again on
    // the next call and the scale would drift.
    EXPECT_FLOAT_EQ(scale(), 8.0f);
  }
}

// The restore must also happen when the model choice is left by an exception, or a scale of zero
// would stay in the car.
TEST_F(LevelOfDetail, TheGamesScaleIsBackAfterAnUnwindThroughTheModelChoice) {
  ::setenv("VELK_DETALLE_COCHES", "3", 1);
  g_unwind = true;
  EXPECT_THROW(callGuest(kObjectLod, {kCar}), EeDispatcherTransfer);
  EXPECT_EQ(g_scales, (std::vector<float>{0.0f}));
  EXPECT_FLOAT_EQ(scale(), 8.0f);
}

// The distance option stops at 2.0, but the switch multiplies afterwards and is not held by that
// limit: 150 and 200 percent give 1.5 * 2 = 3.
TEST_F(LevelOfDetail, TheCircuitFadesScaleByTheDistanceOptionAndTheSwitch) {
  const struct {
    const char* distance;
    const char* percent;
    float factor;
  } cases[] = {{nullptr, nullptr, 1.0f}, {"150", nullptr, 1.5f}, {"250", nullptr, 2.0f}, {"150", "200", 3.0f}};
  for (const auto& c : cases) {
    resetLevelOfDetail();
    if (c.distance) ::setenv("VELK_DISTANCIA_CIRCUITO", c.distance, 1);
    else ::unsetenv("VELK_DISTANCIA_CIRCUITO");
    if (c.percent) ::setenv("VEXRA_LOD_CIRCUITO", c.percent, 1);
    else ::unsetenv("VEXRA_LOD_CIRCUITO");
    // Both arguments are set again for each case, since the previous call left them scaled in the
    // registers.
    setFloatArgument(&ctx, 12, 1.0f);
    setFloatArgument(&ctx, 13, 30.0f);
    callGuest(kTrackFade, {0x31'0000, 0x31'1000, 0, 1});
    EXPECT_FLOAT_EQ(floatArgument(&ctx, 12), c.factor);
    EXPECT_FLOAT_EQ(floatArgument(&ctx, 13), 30.0f * c.factor);
  }
}

// The variable and the experiment mode change without a new install, so the hook has to look at
// both on the tick itself. Detail 0 or mode 180 leaves the second value at 0.5; mode 181 does not
// stop the copy.
TEST_F(LevelOfDetail, TheSecondQualityValueFollowsTheFirstOnlyWithDetailAndWithoutExperiment180) {
  ::testing::internal::CaptureStdout();
  installQualityHooks(&runtime);
  const std::string line = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(line, "[vexra] calidad v1 = v0: si (detalle_coches = 1, distancia_circuito = 100)\n");
  const struct {
    const char* detail;
    int32_t mode;
    float v1;
  } cases[] = {{"1", 0, 0.75f}, {"0", 0, 0.5f}, {"2", 180, 0.5f}, {"3", 181, 0.75f}};
  for (const auto& c : cases) {
    ::setenv("VELK_DETALLE_COCHES", c.detail, 1);
    abExperimentMode.store(c.mode);
    putFloat(kQualityV0, 0.75f);
    // Written afresh each round, because a copy in the previous round replaced it with 0.75.
    putFloat(kQualityV1, 0.5f);
    callGuest(kFrameTick, {});
    EXPECT_FLOAT_EQ(guestReadFloat(rdram, kQualityV1), c.v1) << c.detail << " " << c.mode;
  }
}

TEST_F(LevelOfDetail, TheGamesQualityKeepsItsValuesWithTheFixOff) {
  ::setenv("VEXRA_CALIDAD_V1", "juego", 1);
  // The set-up has already installed the two level-of-detail hooks. They are taken off the list so
  // that an empty list means the quality install added nothing.
  clearInstalledHooks();
  ::testing::internal::CaptureStdout();
  installQualityHooks(&runtime);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("no (VEXRA_CALIDAD_V1)"), std::string::npos);
  EXPECT_TRUE(installedHooks().empty());
  putFloat(kQualityV0, 0.75f);
  putFloat(kQualityV1, 0.5f);
  // Called directly, without the tick: the function itself obeys the switch and leaves the second
  // value alone.
  applyQualityV1(rdram);
  EXPECT_FLOAT_EQ(guestReadFloat(rdram, kQualityV1), 0.5f);
}

// The value 0 opens the window at once and does not turn it off. The variable is read at the
// install, so removing it afterwards changes nothing.
TEST_F(LevelOfDetail, TheDetailedVisibilityWindowPrintsSixTestsAndNoMore) {
  ::setenv("VEXRA_VISIBILIDAD_DETALLE", "0", 1);
  installVisibilityHooks(&runtime);
  ::unsetenv("VEXRA_VISIBILIDAD_DETALLE");
  putFloat(0x32'0000, 1.0f);
  // The centre arrives as a vector in the argument register itself and not through an address, so
  // its x is set in the register's first float.
  ctx.gpr[kRegA1].f32[0] = 2.5f;
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 8; ++i) {
    callGuest(kVisibilityDetail, {0x32'0000});
    callGuest(kVisibilityOut, {});
  }
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(test_support::occurrences(log, "[vexra:visdet] salida="), 6u) << log;
  EXPECT_EQ(test_support::occurrences(log, "[vexra:visdet] entrada m0=(1,0,0,0)"), 6u) << log;  // the seventh entry comes after the sixth result closed the window
  EXPECT_NE(log.find("centro=(2.5,"), std::string::npos);
}

TEST_F(LevelOfDetail, EveryFiftiethFrameTheBitReadersWorkIsPrintedOnceItRanAndZeroed) {
  ::setenv("VEXRA_CALIDAD_DIAG", "1", 1);
  installQualityHooks(&runtime);
  ::unsetenv("VEXRA_CALIDAD_DIAG");
  // Fifty ticks make up one reporting period, so each run of this helper ends with exactly one
  // report.
  const auto fiftyFrames = [&] {
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 50; ++i) callGuest(kFrameTick, {});
    return ::testing::internal::GetCapturedStdout();
  };
  // The fields are calls, bits, cycles and hand-overs, in the order in which the report prints
  // them.
  bitReaderStatistics() = BitReaderStatistics{120, 4096, 9000, 3};
  const std::string ran = fiftyFrames();
  EXPECT_NE(ran.find(" llamadas=120 bits=4096 ciclos=9000 relevos=3\n"), std::string::npos) << ran;
  EXPECT_LT(ran.find("[vexra:lector-bits] t="), ran.find("[vexra:calidad] t=")) << ran;
  EXPECT_EQ(bitReaderStatistics().calls, 0u);
  EXPECT_EQ(bitReaderStatistics().handOvers, 0u);
  // Calls counted as zero: no reader line, but whatever else was counted goes.
  bitReaderStatistics() = BitReaderStatistics{0, 64, 10, 1};
  const std::string idle = fiftyFrames();
  EXPECT_EQ(idle.find("[vexra:lector-bits]"), std::string::npos) << idle;
  EXPECT_NE(idle.find("[vexra:calidad] t="), std::string::npos) << idle;
  EXPECT_EQ(bitReaderStatistics().bits, 0u);
}

TEST(LevelOfDetailFormats, FourFloatsInParenthesesWithoutBlanks) {
  const float values[] = {1.5f, -2.0f, 0.0f, 1e-7f};
  // The numbers print in their shortest form, so -2.0 appears as -2 and a tiny value with an
  // exponent.
  EXPECT_EQ(formatVec4(values), "(1.5,-2,0,1e-07)");
  // The third argument is the squared factor: detail 2 reduces 8 to 2, and dividing by 0.25 brings
  // it back to 8.
  EXPECT_FLOAT_EQ(carLodScale(8.0f, 2, 0.25f), 8.0f);
}

}  // namespace
}  // namespace velk::game::testing
