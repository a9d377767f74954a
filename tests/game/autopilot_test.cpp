// The autopilot on synthetic guest memory: a car table whose guide car drives
// a straight line, the driven car beside it, and the pad report the game is
// about to use.
#include "guest_ram.h"
#include "../support/text_count.h"

#include <game/autopilot.h>
#include <game/car_table.h>

#include <cmath>

namespace velk::game::testing {
namespace {

// Runs the autopilot step by step over a car table built in guest RAM and checks the pad report
// that it rewrites. Each step gets the RAM, the report's address, the time and whether a race has
// been reported. It finds the car table by itself, records the guide car's path as a trail and
// steers the driven car along it. The steps share the autopilot's table, trail and timers, so
// their order and times matter. The last test covers a separate racing line log.
constexpr uint32_t kTable = 0x50'0000, kPad = 0x60'0000;
constexpr uint32_t kGuide = 20, kDriven = 21;

struct World {
  GuestRam ram;
  World() {
    // Every car starts at rest, 10 m from its neighbours, so a test only has to move the guide and
    // the driven car.
    for (uint32_t k = 0; k < car::kCount; ++k) place(k, 1000.0f + 10.0f * static_cast<float>(k), 1000.0f, 0, 0);
    face(kDriven, 0.0f, 1.0f);
    neutralPad();
  }
  // Fills in the position, a second position 1 m further along z, and the velocity. The four words
  // set to 1 are the last components of four-float rows. The autopilot is never told kTable, so it
  // has only such contents to find the table by.
  void place(uint32_t k, float x, float z, float vx, float vz) {
    const uint32_t r = car::recordAddress(kTable, k);
    ram.putFloat(r + car::kX, x);
    ram.putFloat(r + car::kY, 2.0f);
    ram.putFloat(r + car::kZ, z);
    ram.putFloat(r + car::kSecondX, x);
    ram.putFloat(r + car::kSecondZ, z + 1.0f);
    for (uint32_t w : {0x0Cu, 0x1Cu, 0x2Cu, 0x3Cu}) ram.putFloat(r + w, 1.0f);
    ram.putFloat(r + car::kVelocityX, vx);
    ram.putFloat(r + car::kVelocityZ, vz);
  }
  void face(uint32_t k, float fx, float fz) {
    const uint32_t r = car::recordAddress(kTable, k);
    // The facing direction lies before the address that recordAddress gives, hence the negative
    // offsets.
    ram.putFloat(r - 0xD0, fx);
    ram.putFloat(r - 0xC8, fz);
  }
  // The buttons are active low, so 0xFF means none pressed, and 0x80 centres the stick. A driven
  // step writes into this report, so it has to be reset before each step whose output is checked.
  void neutralPad() {
    for (uint32_t i = 0; i < 32; ++i) ram.putByte(kPad + i, 0);
    ram.putByte(kPad + pad::kButtons, 0xFF);
    ram.putByte(kPad + pad::kLeftStickX, 0x80);
  }
  uint8_t padByte(uint32_t offset) const { return ram.rdram[kPad + offset]; }
};

AutopilotSettings on() {
  AutopilotSettings settings;
  settings.on = true;
  return settings;
}

// The guide drives along x = 100 from z = 100 to z = 200 at 30 m/s, one
// point every 2.5 m; the driven car waits at (102, 110) facing +z.
double driveTheGuide(World& world, Autopilot& autopilot, float drivenSpeed, double now = 0) {
  world.place(kDriven, 102.0f, 110.0f, 0.0f, drivenSpeed);
  // Also comes before the guide moves, so the whole drive is recorded. The loop then adds 41
  // points, from z = 100 to z = 200.
  autopilot.step(world.ram.rdram, kPad, now, true);  // finds the table
  for (int i = 0; i <= 40; ++i) {
    world.place(kGuide, 100.0f, 100.0f + 2.5f * static_cast<float>(i), 0.0f, 30.0f);
    world.neutralPad();
    autopilot.step(world.ram.rdram, kPad, now += 0.02, true);
  }
  // The time of the last step, from which callers continue so that the clock never runs backwards.
  return now;
}

TEST(Autopilot, ThePadIsLeftAloneUntilTheRaceIsReported) {
  World world;
  Autopilot autopilot(on());
  CapturedOutput quiet;
  for (int i = 0; i < 5; ++i) {
    world.place(kGuide, 100.0f, 100.0f + 3.0f * static_cast<float>(i), 0.0f, 30.0f);
    EXPECT_FALSE(autopilot.step(world.ram.rdram, kPad, 0.02 * i, false).driven);
  }
  // Without a reported race the table is not even looked for, so the moving guide leaves no trail.
  EXPECT_EQ(autopilot.carTable(), 0u);
  EXPECT_TRUE(autopilot.trail().points.empty());
  // The pad-read hook's own call: no scripted input loaded, so no race reported.
  autopilotStep(world.ram.rdram, kPad, 1.0);
  EXPECT_EQ(world.padByte(pad::kButtons), 0xFF);
  EXPECT_EQ(world.padByte(pad::kLeftStickX), 0x80);
  // The settings are off by default, and a reported race does not change that.
  Autopilot off{AutopilotSettings{}};
  EXPECT_FALSE(off.step(world.ram.rdram, kPad, 0, true).driven);
}

TEST(Autopilot, TheTrailTakesAPointOnlyTwoMetresOnFromTheLast) {
  World world;
  Autopilot autopilot(on());
  CapturedOutput quiet;
  autopilot.step(world.ram.rdram, kPad, 0, true);
  ASSERT_EQ(autopilot.carTable(), kTable);
  // 101.5 and 101.9 are less than 2 m from 100 and are skipped. 102.0 is exactly 2 m on and is
  // taken. 103.0 is then only 1 m from the last point taken, and 104.0 is 2 m from it.
  const float zs[] = {100.0f, 101.5f, 101.9f, 102.0f, 103.0f, 104.0f};
  for (float z : zs) {
    world.place(kGuide, 100.0f, z, 0.0f, 30.0f);
    autopilot.step(world.ram.rdram, kPad, 0.1, true);
  }
  ASSERT_EQ(autopilot.trail().points.size(), 3u);
  EXPECT_FLOAT_EQ(autopilot.trail().points[1].z, 102.0f);
  EXPECT_FLOAT_EQ(autopilot.trail().points[2].z, 104.0f);
  EXPECT_FLOAT_EQ(autopilot.trail().points[2].speed, 30.0f);
}

TEST(Autopilot, SteersTowardsAPointAheadAndAcceleratesBelowTheGuidesPace) {
  World world;
  Autopilot autopilot(on());
  CapturedOutput output;
  driveTheGuide(world, autopilot, 10.0f);
  // Nearest point z = 110; 16 m of look-ahead at 10 m/s end 7 points on, at
  // (100, 127.5): 2 m to the side over 17.5 m ahead.
  const float angle = std::atan2(2.0f, 17.5f);
  world.neutralPad();
  const AutopilotOutput out = autopilot.step(world.ram.rdram, kPad, 5.0, true);
  ASSERT_TRUE(out.driven);
  EXPECT_NEAR(out.angle, angle, 1e-5);
  EXPECT_NEAR(out.targetSpeed, 30.0f * 0.92f, 1e-4);
  EXPECT_TRUE(out.accelerate);
  EXPECT_FALSE(out.brake);
  EXPECT_EQ(world.padByte(pad::kButtons), 0xFF & ~pad::kCross);
  EXPECT_EQ(world.padByte(pad::kCrossPressure), 255);
  EXPECT_EQ(world.padByte(pad::kSquarePressure), 0);
  // The angle is about 0.114 rad, so the stick gets -2.5 * 0.114 * 127.5 + 127.5, about 91: left
  // of the centre, towards the guide's line.
  EXPECT_EQ(world.padByte(pad::kLeftStickX), std::lround(-2.5f * angle * 127.5f + 127.5f));
  // More than forty steps were made, so the log must not print a line for each.
  EXPECT_LE(test_support::occurrences(output.text(), "[vexra:piloto]"), 8u);
}

TEST(Autopilot, BrakesHarderTheFasterItIsAboveTheTarget) {
  struct Case {
    float speed;
    bool brake;
    uint8_t pressure;
  };
  // The target is 27.6; braking starts 3 above it, at 64 plus 24 per m/s.
  const Case cases[] = {{30.0f, false, 0}, {31.6f, true, 160}, {40.0f, true, 255}};
  // At 30.0 the car is 2.4 above the target and coasts, with neither pedal. At 31.6 it is 4 above:
  // 64 + 24 * 4 = 160. At 40.0 it is 12.4 above, which would give 361 and is held at 255.
  for (const Case& c : cases) {
    World world;
    Autopilot autopilot(on());
    CapturedOutput quiet;
    driveTheGuide(world, autopilot, c.speed);
    world.neutralPad();
    const AutopilotOutput out = autopilot.step(world.ram.rdram, kPad, 5.0, true);
    EXPECT_EQ(out.brake, c.brake) << c.speed;
    EXPECT_FALSE(out.accelerate) << c.speed;
    EXPECT_EQ(world.padByte(pad::kSquarePressure), c.pressure) << c.speed;
    EXPECT_EQ((world.padByte(pad::kButtons) & pad::kSquare) == 0, c.brake) << c.speed;
  }
}

TEST(Autopilot, AStuckCarBacksOutForTwoAndAHalfSecondsThenDrivesAgain) {
  World world;
  Autopilot autopilot(on());
  CapturedOutput output;
  // The car moves at 5 m/s during the drive, so the time standing still only starts counting with
  // the steps below.
  const double last = driveTheGuide(world, autopilot, 5.0f);
  world.place(kDriven, 102.0f, 110.0f, 0.0f, 0.0f);  // stuck from here on
  auto stepAt = [&](double now) {
    world.neutralPad();
    return autopilot.step(world.ram.rdram, kPad, now, true);
  };
  const double start = last + 0.1;
  // The first step at rest starts the count. 2.9 s later it is still below the 3 s limit, and 3.1
  // s later it is past it.
  EXPECT_FALSE(stepAt(start).reverse);
  EXPECT_FALSE(stepAt(start + 2.9).reverse);
  const AutopilotOutput backing = stepAt(start + 3.1);
  ASSERT_TRUE(backing.reverse);
  EXPECT_EQ(world.padByte(pad::kButtons), 0xFF & ~pad::kSquare);
  EXPECT_EQ(world.padByte(pad::kSquarePressure), 255);
  EXPECT_EQ(world.padByte(pad::kLeftStickX), std::lround(-backing.steering * 127.5f + 127.5f))
      << "the steering is inverted";
  // The 2.5 s run from the step that began backing out: 2.4 s in it still reverses, and at 2.6 s
  // it drives forward again.
  EXPECT_TRUE(stepAt(start + 3.1 + 2.4).reverse);
  const AutopilotOutput again = stepAt(start + 3.1 + 2.6);
  EXPECT_FALSE(again.reverse);
  EXPECT_TRUE(again.accelerate);
  EXPECT_EQ(world.padByte(pad::kButtons), 0xFF & ~pad::kCross);
  EXPECT_EQ(test_support::occurrences(output.text(), "marcha atras"), 1u);
}

TEST(Autopilot, DistancesAndTheLowestTargetSpeed) {
  EXPECT_FLOAT_EQ(lookAheadDistance(0), 12.0f);
  EXPECT_FLOAT_EQ(brakingDistance(0), 20.0f);
  EXPECT_FLOAT_EQ(lookAheadDistance(100), 45.0f);
  EXPECT_FLOAT_EQ(brakingDistance(100), 300.0f);
  // A guide that crawled at 5 m/s still gives a target of 8.
  World world;
  Autopilot autopilot(on());
  CapturedOutput quiet;
  autopilot.step(world.ram.rdram, kPad, 0, true);
  for (int i = 0; i <= 10; ++i) {
    world.place(kGuide, 100.0f, 100.0f + 2.5f * static_cast<float>(i), 0.0f, 5.0f);
    autopilot.step(world.ram.rdram, kPad, 0.02 * (i + 1), true);
  }
  world.place(kDriven, 100.0f, 100.0f, 0.0f, 1.0f);
  // 5 * 0.92 would be 4.6, so the lower limit of 8 applies.
  EXPECT_FLOAT_EQ(autopilot.step(world.ram.rdram, kPad, 1.0, true).targetSpeed, 8.0f);
}

TEST(Autopilot, NearestTrailPointWrapsOnlyOnAClosedTrail) {
  Trail trail;
  // Point i lies at x = 10 * i, which makes the nearest index easy to tell from the position asked
  // for.
  for (int i = 0; i < 10; ++i) trail.points.push_back({static_cast<float>(i) * 10.0f, 0.0f, 1.0f});
  // From point 8, 3 back and 4 ahead: an open trail stops at its end.
  EXPECT_EQ(nearestTrailPoint(trail, 8, 3, 4, 0.0f, 0.0f).index, 5u);
  trail.closed = true;
  // The window from 8 covers 5 to 12. On the closed trail 10 to 12 become 0 to 2, and point 0 lies
  // exactly at the origin.
  EXPECT_EQ(nearestTrailPoint(trail, 8, 3, 4, 0.0f, 0.0f).index, 0u);
  // Wraps the other way: 3 back from point 1 reaches 8 and 9, and point 9 is at x = 90.
  EXPECT_EQ(nearestTrailPoint(trail, 1, 3, 2, 90.0f, 0.0f).index, 9u);
  const NearestPoint none = nearestTrailPoint(Trail{}, 4, 3, 4, 0.0f, 0.0f);
  // An empty trail gives back the starting index with a huge distance, so callers must look at the
  // distance before using the index.
  EXPECT_EQ(none.index, 4u);
  EXPECT_FLOAT_EQ(none.distance, 1e30f);
}

TEST(RacingLineDiagnostic, LogsTheFirstTwelveCallsThenEvery2000thAndCallsTheGame) {
  GuestRam ram;
  constexpr uint32_t kLine = 0x30'0000, kPlayer = 0x31'0000, kSettings = 0x32'0000;
  ram.put(kLine + 0x20, 0xAB);
  ram.put(kPlayer + 0x14, 2);
  ram.put(kPlayer + 0x48, 0x77);
  // The hook reads the settings' address from this global. The aids are then a 16-bit value at
  // 0x7C in blocks of 120 bytes, one per player number: 0x7C + 2 * 120 = 0x16C for player 2.
  ram.put(0x3F'E588, kSettings);
  ram.put16(kSettings + 0x7C + 2 * 120, 0x1F);  // the player's aids
  g_recordedCalls.clear();
  g_slotRacingLineDiag = recordingGameFunction;
  resetRacingLineDiag();
  R5900Context ctx{};
  CapturedOutput output;
  // 4001 calls are needed for number 4000 to happen, since the count starts at 0.
  for (int i = 0; i < 4001; ++i) callHook(hookRacingLineDiag, ram.rdram, ctx, 0x30'4DB8, {kLine, kPlayer});
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, "[vexra:trazada]"), 14u);  // 0..11, 2000, 4000
  EXPECT_NE(text.find("n=2000 obj=0x300000 jugador=2 obj+20=ab +48=77 ayudas=0x1f\n"), std::string::npos) << text;
  EXPECT_EQ(g_recordedCalls.size(), 4001u);
}

}  // namespace
}  // namespace velk::game::testing
