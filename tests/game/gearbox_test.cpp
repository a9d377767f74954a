// The gearbox diagnostics on synthetic guest memory: a car table with each
// car's gear word before its record and the player's physics record behind
// the table's holder, and the capture-request file in a temporary folder.
#include "guest_ram.h"
#include "../support/temp_folder.h"
#include "../support/text_count.h"

#include <game/car_table.h>
#include <game/gearbox.h>
#include <game/slot_call.h>
#include <present/present.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace velk::game::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTable = 0x50'0000, kHolder = 0x60'0000, kPhysics = 0x61'0000;

class Gearbox : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VEXRA_MARCHAS_CAPTURAS", "VELK_CAPTURA_PETICION"}) ::unsetenv(name);
    resetGearboxDiag();
    // The diagnostics are never given the table's address; the first step has to find it by what
    // these records hold. Each car gets its own x, so no two stand in the same place.
    for (uint32_t k = 0; k < car::kCount; ++k) {
      const uint32_t r = car::recordAddress(kTable, k);
      ram.putFloat(r + car::kX, 100.0f + static_cast<float>(k));
      ram.putFloat(r + car::kZ, 200.0f);
      ram.putFloat(r + car::kSecondX, 100.0f + static_cast<float>(k));
      ram.putFloat(r + car::kSecondZ, 201.0f);
      for (uint32_t w : {0x0Cu, 0x1Cu, 0x2Cu, 0x3Cu}) ram.putFloat(r + w, 1.0f);
      gear(k, 1);
    }
    ram.putFloat(car::recordAddress(kTable, car::kPlayer) + car::kVelocityZ, 20.0f);  // 44.7 mph
    // The player's physics record is reached in two hops, from the table to the holder and from
    // there to the record. Both pointers must be set for the inputs to be read.
    ram.put(kTable + gearbox::kPlayerHolder, kHolder);
    ram.put(kHolder + gearbox::kHolderPhysics, kPhysics);
  }
  void TearDown() override {
    for (const char* name : {"VEXRA_MARCHAS_CAPTURAS", "VELK_CAPTURA_PETICION"}) ::unsetenv(name);
    // The request path set by the screenshot test is held outside the fixture, so it is cleared
    // here for the tests that follow.
    setBootServices({});
  }
  // The gear word lies 0x98 bytes before the car's record, not in it.
  void gear(uint32_t k, int32_t value) { ram.put(car::recordAddress(kTable, k) - 0x98, static_cast<uint32_t>(value)); }
  // The time advances by 0.02 s before each step, so the first step runs at 10.02.
  void step() { gearStep(ram.rdram, now += 0.02, gearboxDiag()); }

  GuestRam ram;
  double now = 10;
};

TEST_F(Gearbox, FollowsEveryCarsGearAndLogsThePlayersChanges) {
  CapturedOutput output;
  step();  // finds the table
  EXPECT_EQ(gearboxDiag().table, kTable);
  // The gears seen here are the base for comparison. A change made before this step would be taken
  // as the starting gear and not counted.
  step();  // records the gears
  gear(3, 2);
  gear(car::kPlayer, 2);
  step();
  // Steps are numbered from 0, so the first change is at step 2 and these four make the next one
  // land on step 7, five steps later.
  for (int i = 0; i < 4; ++i) step();
  gear(car::kPlayer, 4);
  gear(5, 4);
  step();
  const std::string text = output.text();
  const GearboxDiag& diag = gearboxDiag();
  // Cars 3 and 5 and the player twice make four changes. Moving more than one gear is a jump: the
  // player's 2 to 4 and car 5's 1 to 4. All cars are counted, but only the player's two changes
  // get a line.
  EXPECT_EQ(diag.changes, 4u);
  EXPECT_EQ(diag.jumps, 2u);
  EXPECT_EQ(diag.playerJumps, 1u);
  EXPECT_NE(text.find("coches en 0x500000, marcha del jugador en 0x506718"), std::string::npos) << text;
  EXPECT_NE(text.find("paso 2 (n 0) marcha 1 -> 2 tras 2 pasos, 44.7388 mph"), std::string::npos) << text;
  EXPECT_NE(text.find("paso 7 (n 0) marcha 2 -> 4 SALTO tras 5 pasos"), std::string::npos) << text;
  EXPECT_EQ(test_support::occurrences(text, ") marcha "), 2u);
}

TEST_F(Gearbox, ThePlayersInputsAreLoggedWhenTheyChange) {
  CapturedOutput output;
  step();
  step();
  step();
  // Both fields change between two steps, so they share one line. The other of the two lines
  // expected below is for the first state seen, and the last step, with nothing new, adds none.
  ram.put(kPhysics + gearbox::kInputs, 0x11);
  ram.putByte(kPhysics + gearbox::kGearByte, 3);
  step();
  step();
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, " cambio: entradas "), 2u) << text;
  EXPECT_NE(text.find("paso 3 cambio: entradas 0x11 pendientes 0 fase 0 10c8 0x0 modo 0 marcha 3 rpm 0 embrague 0"),
            std::string::npos)
      << text;
}

TEST_F(Gearbox, AScreenshotIsRequestedTwentyStepsAfterAChangeOnlyWhenTheLastOneWasServed) {
  const test_support::TempFolder temporary("vexra-gearbox-");
  const fs::path folder = temporary.path();
  ASSERT_FALSE(folder.empty());
  const fs::path request = folder / "peticion";
  ::setenv("VEXRA_MARCHAS_CAPTURAS", "marchas", 1);
  // The request file as start-up hands it to the presentation: the
  // environment's VELK_CAPTURA_PETICION is read before main, not here.
  BootServices services;
  services.captureRequestPath = request.string();
  setBootServices(std::move(services));
  CapturedOutput output;
  step();
  step();
  gear(car::kPlayer, 2);
  for (int i = 0; i < 25; ++i) step();  // the change at step 2, the request at step 22
  ASSERT_TRUE(fs::exists(request));
  std::ifstream in(request);
  std::string name;
  std::getline(in, name);
  EXPECT_EQ(name, "marchas-paso22-marcha2.png");
  // The file still lies there, which means that the earlier request was not served. The new change
  // must not overwrite it, so the count stays at 1.
  gear(car::kPlayer, 3);
  for (int i = 0; i < 25; ++i) step();  // the earlier request is still there
  EXPECT_EQ(gearboxDiag().shotRequests, 1u);
  // Removing the file plays the part of the presentation taking the request, after which a new one
  // may be written.
  fs::remove(request);
  // The path is free now, so only the gear itself can hold the request back. The return to gear 1
  // then makes the second one.
  gear(car::kPlayer, 8);  // no gear of a screenshot
  for (int i = 0; i < 25; ++i) step();
  gear(car::kPlayer, 1);
  for (int i = 0; i < 25; ++i) step();
  EXPECT_EQ(gearboxDiag().shotRequests, 2u);
  EXPECT_EQ(test_support::occurrences(output.text(), "captura con la marcha"), 2u);
}

TEST_F(Gearbox, ThresholdLinesStopAt400AndAreOnlyForTheirOwnEntry) {
  // Both hooks pass their calls on through these slots. No installer runs in this test, so they
  // are filled by hand.
  g_slotGearboxThresholds = g_slotGearboxRepair = recordingGameFunction;
  R5900Context ctx{};
  ram.putFloat(kPhysics + gearbox::kGearboxThreshold, 0.5f);
  CapturedOutput output;
  callHook(hookGearboxThresholds, ram.rdram, ctx, 0x18'4E04, {kPhysics, 3});  // another entry
  for (int i = 0; i < 250; ++i) callHook(hookGearboxThresholds, ram.rdram, ctx, 0x18'4E00, {kPhysics, 3});
  for (int i = 0; i < 250; ++i) callHook(hookGearboxRepair, ram.rdram, ctx, 0x18'5010, {kPhysics, 3});
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, "[vexra:umbrales]"), 400u);
  EXPECT_NE(text.find("umbrales fisica 0x610000 ra 0x104000 bits 0x3 f12 0 f13 0 -> umbral caja 0.5 motor 0"),
            std::string::npos);
  // The two hooks share the limit: 250 threshold lines leave room for 150 repair lines, and the
  // last 100 calls print nothing. A line for the call at the other entry would have left only 149.
  EXPECT_EQ(test_support::occurrences(text, " reparar fisica "), 150u);
}

}  // namespace
}  // namespace velk::game::testing
