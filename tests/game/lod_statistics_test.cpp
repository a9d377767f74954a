// The LOD selection statistics (VEXRA_LOD_DIAG) on synthetic guest memory: a
// scene with four pieces, their thresholds, models and a selection list.
#include "game_fixture.h"

#include <game/level_of_detail.h>

namespace velk::game::testing {
namespace {

using namespace lod;

// Builds by hand the guest structures the statistics walk: a scene, its pieces, a threshold row
// for each piece, a selection list and two models. The numbers are chosen so that hidden, forced
// and limited pieces each appear in the printed lines. An object call arms the report, and the
// next statistics call prints it once.
constexpr uint32_t kScene = 0x30'0000, kPieces = 0x30'1000, kTablePointer = 0x30'2000, kTable = 0x30'3000;
constexpr uint32_t kList = 0x31'0000, kModelA = 0x32'0000, kModelB = 0x32'1000, kCar = 0x33'0000;

class LodStatistics : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetLevelOfDetail();
    resetLodStatistics();
    lodSwitches() = LodSwitches{};
    // Must be set before the install below and after the switches are reset, since the diagnostics
    // are off by default.
    lodSwitches().diagnostics = true;
    placeGameFunctions({kObjectLod, kLodStats});
    ::testing::internal::CaptureStdout();
    installObjectLodHook(&runtime);
    ::testing::internal::GetCapturedStdout();
    putFloat(kScene + kZoom, 4.0f);
    putFloat(kScene + kDistanceScale, 0.5f);
    putWord(kScene + 0x2CC, kPieces);
    putWord(kPieces, 0x34'0000);
    // The pieces are given as a begin and an end address; 48 bytes a piece makes the count 4.
    putWord(kPieces + 4, 0x34'0000 + 4 * 48);
    putWord(kScene + 0x2D0, kTablePointer);
    putWord(kTablePointer, kTable);
    putWord(0x4A'40C8, kList);
    // Pieces 0-2 share thresholds (10, 20, 30, 40); piece 3 has (5, 15, -1, -1).
    const float rows[4][4] = {{10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}, {5, 15, -1, -1}};
    // word: low byte hidden when negative, second byte the level by distance; squared distance x zoom 4.
    const struct {
      // Entry 2 has the low byte 0xFF, which is -1 as a signed byte, so that piece counts as
      // hidden. Entry 1 has level 2 in the second byte.
      uint32_t word;
      float metres;
      uint32_t model;
    } entries[] = {{0x0100, 12, kModelA}, {0x0200, 25, kModelA}, {0x00FF, 3, kModelB}, {0x0000, 4, kModelB}};
    for (uint32_t i = 0; i < 4; ++i) {
      for (uint32_t k = 0; k < 4; ++k) putFloat(kTable + 32 * i + 4 * k, rows[i][k]);
      const uint32_t at = kList + 0x140 + 16 * i;
      putWord(at, entries[i].word);
      // The list holds squared distance times zoom: 12 m is stored as 144 * 4 = 576, and the
      // report divides by 4 and takes the root to print 12 again.
      putFloat(at + 4, entries[i].metres * entries[i].metres * 4.0f);
      putWord(at + 12, entries[i].model);
    }
    rdram[kModelA + 0x9C] = 1;
    putWord(kModelB + 0x84, 1);  // forced
    putWord(kModelA + 0x90, 0x35'0000);
    // Begin and end of the model's groups: 24 bytes at 12 bytes a group are two groups, printed as
    // 1-2 and 3-4.
    putWord(kModelA + 0x94, 0x35'0000 + 24);
    putWord(0x35'0000, 1), putWord(0x35'0004, 2), putWord(0x35'000C, 3), putWord(0x35'0010, 4);
  }
  void TearDown() override {
    lodSwitches() = LodSwitches{};
    GameTest::TearDown();
  }
};

TEST_F(LodStatistics, OneLookAtTheSelectionAfterAnObjectLine) {
  ::testing::internal::CaptureStdout();
  callGuest(kLodStats, {kScene});  // no object line yet: the game's function only
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::testing::internal::CaptureStdout();
  callGuest(kObjectLod, {kCar});
  callGuest(kLodStats, {kScene});
  callGuest(kLodStats, {kScene});  // once per object line
  const std::string log = ::testing::internal::GetCapturedStdout();
  // One statistics call before the object call, then the object call and two more: the game's
  // functions run in all four, whether or not anything is printed.
  EXPECT_EQ(g_gameCalls.size(), 4u);
  EXPECT_NE(log.find("[vexra:lod] modelo=0x320000 niveles=2 grupos=1-2,3-4 umbrales de la pieza=10,20,30,40\n"),
            std::string::npos)
      << log;
  // Pieces are grouped by equal thresholds. Piece 2 is hidden and missing from the level counts,
  // so two of three remain. Piece 1 is level 2 by distance, but its model has only two levels and
  // it counts as chosen 1, which puts both pieces there.
  EXPECT_NE(log.find("umbrales=10,20,30,40 piezas=3 modelos=2 ocultas=1 forzadas=0 elegido(-1..3)=0,0,2,0,0 por "
                     "distancia: 1=1(12-12m) 2=1(25-25m)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("umbrales=5,15,-1,-1 piezas=1 modelos=1 ocultas=0 forzadas=1 elegido(-1..3)=0,1,0,0,0 por "
                     "distancia: 0=1(4-4m)\n"),
            std::string::npos)
      << log;
  // The product is 4 * 0.5 = 2. Piece 3 has only two thresholds in use, the others being -1, and
  // so is not listed.
  EXPECT_NE(log.find("zoom*escala=2 piezas de 3-4 umbrales elegido/por distancia@m: 1/1@12 1/2@25\n"),
            std::string::npos)
      << log;
  // Piece 2 uses the same forced model but is hidden, so only piece 3 at 4 m is reported.
  EXPECT_NE(log.find("forzadas=1: 0x321000@4\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace velk::game::testing
