// The car table search, the opponents' level between the game's levels and
// the pace measurement, on synthetic guest memory laid out as the game's
// race settings, car records and driver records.
#include "guest_ram.h"
#include "../support/text_count.h"

#include <game/car_table.h>
#include <game/opponents.h>

#include <cmath>

namespace velk::game::testing {
namespace {

constexpr uint32_t kSettings = 0x30'0000, kCar = 0x31'0000, kDriver = 0x32'0000;
constexpr uint32_t kDriverTable = 0x33'0000, kPlayerRecord = 0x34'0000;

// A plausible car record at `record`: at (x, y, z), the second point beside it.
void placeCar(GuestRam& ram, uint32_t record, float x, float z, float y = 3.0f) {
  // The default offsets put the second point about 2.24 m away (2 in x, 1 in z), well inside the
  // 10 m limit, and the four w words must be exactly 1. Changing any one of these values is enough
  // to make the record fail.
  ram.putFloat(record + car::kX, x);
  ram.putFloat(record + car::kY, y);
  ram.putFloat(record + car::kZ, z);
  ram.putFloat(record + car::kSecondX, x + 2.0f);
  ram.putFloat(record + car::kSecondZ, z + 1.0f);
  for (uint32_t w : {0x0Cu, 0x1Cu, 0x2Cu, 0x3Cu}) ram.putFloat(record + w, 1.0f);
}
void placeTable(GuestRam& ram, uint32_t table) {
  // The cars stand 10 m apart in x, so their x values differ while all of them stay clear of the
  // origin and the outer limit.
  for (uint32_t k = 0; k < car::kCount; ++k)
    placeCar(ram, car::recordAddress(table, k), 100.0f + 10.0f * static_cast<float>(k), -300.0f);
}

TEST(CarTable, PlausibleRecordsAndTheirLimits) {
  GuestRam ram;
  // The defaults describe a record that holds, so a row names its w and result only when it is
  // meant to fail.
  struct Case {
    const char* what;
    float x, z, y, secondDistance;
    float w = 1.0f;
    bool plausible = true;
  };
  const float nan = std::nanf("");
  // The rows pin which side of each limit is inclusive: y = -500 still passes while y = 600 fails,
  // and a second point 5 m away passes while one 10 m away fails. The origin rule needs both
  // coordinates to be small: (19, -12) is refused, but z = -20 is enough to accept x = 5.
  const Case cases[] = {
      {"on the track", 100.0f, -300.0f, 3.0f, 5.0f},
      {"w not 1", 100.0f, -300.0f, 3.0f, 5.0f, 0.999f, false},
      {"near the origin", 19.0f, -12.0f, 3.0f, 5.0f, 1.0f, false},
      {"z at -20", 5.0f, -20.0f, 3.0f, 5.0f},
      {"x beyond 20000", 20001.0f, 0.0f, 3.0f, 5.0f, 1.0f, false},
      {"x not a number", nan, -300.0f, 3.0f, 5.0f, 1.0f, false},
      {"y at 600", 100.0f, -300.0f, 600.0f, 5.0f, 1.0f, false},
      {"y at -500", 100.0f, -300.0f, -500.0f, 5.0f},
      {"second point 10 away", 100.0f, -300.0f, 3.0f, 10.0f, 1.0f, false},
  };
  for (const Case& c : cases) {
    placeCar(ram, kCar, c.x, c.z, c.y);
    // Overrides the offset from placeCar so that the second point differs in z alone and its
    // distance is exactly the one in the row.
    ram.putFloat(kCar + car::kSecondX, c.x);
    ram.putFloat(kCar + car::kSecondZ, c.z + c.secondDistance);
    ram.putFloat(kCar + 0x2C, c.w);
    EXPECT_EQ(isPlausibleCarRecord(ram.rdram, kCar), c.plausible) << c.what;
  }
}

TEST(CarTable, FindsTheFirstPlaceWhereAll22RecordsHold) {
  GuestRam ram;
  // Zero is the answer for "no table", so callers can use the address itself as the test.
  EXPECT_EQ(findCarTable(ram.rdram), 0u);
  // A candidate earlier in RAM with one record off the ground is passed over.
  placeTable(ram, 0x40'0000);
  ram.putFloat(car::recordAddress(0x40'0000, 7) + car::kY, 600.0f);
  // The address is a multiple of 16 but not of 32, so a search with a coarser step would miss this
  // table.
  placeTable(ram, 0x1F0'0010);
  EXPECT_EQ(findCarTable(ram.rdram), 0x1F0'0010u);
  // With record 7 back within the limits both tables hold, and the lower address wins.
  ram.putFloat(car::recordAddress(0x40'0000, 7) + car::kY, 4.0f);
  EXPECT_EQ(findCarTable(ram.rdram), 0x40'0000u);
}

TEST(CarTable, ATableThatWouldEndAtTheTopOfGameRamIsNotTaken) {
  GuestRam ram;
  // A table whose last byte touches the end of the search range is refused; one that ends 16 bytes
  // earlier is the highest that can be found.
  placeTable(ram, car::kSearchEnd - car::kTableSize);
  EXPECT_EQ(findCarTable(ram.rdram), 0u);
  placeTable(ram, car::kSearchEnd - car::kTableSize - 16);
  EXPECT_EQ(findCarTable(ram.rdram), car::kSearchEnd - car::kTableSize - 16);
}

TEST(OpponentLevel, RowsInterpolateBetweenTheGamesLevels) {
  const LevelRow& row = kCarLevelRows[2];  // 0.84, 0.95, 0.98
  struct Case {
    float h, expected;
  };
  // At h = 0.5 the value lies halfway between the first two levels: 0.84 + 0.5 * 0.11 = 0.895. At
  // h = 1.2 it is a fifth of the way from the second to the third: 0.95 + 0.2 * 0.03 = 0.956.
  // Values of h outside 0 to 2 are held at the nearest end.
  const Case cases[] = {{-1.0f, 0.84f}, {0.0f, 0.84f}, {0.5f, 0.895f}, {1.2f, 0.956f}, {2.0f, 0.98f}, {3.0f, 0.98f}};
  for (const Case& c : cases) EXPECT_NEAR(interpolateLevelRow(row, c.h), c.expected, 1e-6) << c.h;
}

class OpponentHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VELK_DIFICULTAD_IA", "VEXRA_IA_MEDIR"}) ::unsetenv(name);
    setGameOptionsBridge(nullptr);
    resetOpponentLogs();
    g_recordedCalls.clear();
    ram.put(opponents::kRaceSettingsWord, kSettings);
    // The lambda captures nothing and finds the level through the guest's settings pointer, as a
    // game function would. It indexes the row with the level unchecked, so a test that calls a
    // hook must set a level from 0 to 2 first.
    g_slotOpponentCarLevel = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
      // The game's set-up for its own level.
      const uint32_t car = ctx->gpr[kRegA0].u32[0];
      const uint32_t level = guestRead32(rdram, guestRead32(rdram, opponents::kRaceSettingsWord) + 0x11C);
      for (const LevelRow& row : kCarLevelRows) guestWriteFloat(rdram, car + row.offset, row.values[level]);
      recordingGameFunction(rdram, ctx, nullptr);
    };
    g_slotOpponentDriverLevel = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
      const uint32_t driver = ctx->gpr[kRegA0].u32[0];
      const uint32_t level = guestRead32(rdram, guestRead32(rdram, opponents::kRaceSettingsWord) + 0x11C);
      // Unlike the car's set-up, this one adds to what is already in the record. A second call on
      // the same driver adds again, so the starting values have to be written anew between calls.
      for (const LevelRow& row : kDriverLevelRows)
        guestWriteFloat(rdram, driver + row.offset, guestReadFloat(rdram, driver + row.offset) + row.values[level]);
      recordingGameFunction(rdram, ctx, nullptr);
    };
    // A computer driver: its entry in the driver table lacks the player's bit.
    ram.put(opponents::kDriverTableWord, kDriverTable);
    // The halfword at 0x82 is the driver's index into the driver table, here entry 3.
    ram.put16(kDriver + 0x82, 3);
    for (uint32_t i = 0; i < 6; ++i) ram.putFloat(kDriver + 0x24 + 4 * i, 1.0f);
  }
  void TearDown() override { ::unsetenv("VELK_DIFICULTAD_IA"); }
  // A null difficulty leaves the variable as it is, so loops over several cases must unset it
  // themselves before calling this.
  void level(uint32_t gameLevel, const char* difficulty) {
    ram.put(kSettings + 0x11C, gameLevel);
    if (difficulty) ::setenv("VELK_DIFICULTAD_IA", difficulty, 1);
  }
  // Sets the word that marks the car as an opponent's. The case of the player's car needs that
  // word at 0 and therefore calls the hook directly.
  void carCall(uint32_t pc = 0x37'2E10) {
    ram.put(kCar + 0xD0, 1);
    callHook(hookOpponentCarLevel, ram.rdram, ctx, pc, {kCar});
  }
  GuestRam ram;
  R5900Context ctx{};
};

TEST_F(OpponentHooks, TheLevelFollowsTheOptionOnlyWithinTheGamesLevel) {
  struct Case {
    uint32_t gameLevel;
    const char* difficulty;
    float blend;
  };
  // The option counts in fiftieths: 60 gives 1.2 and 24 gives 0.48. It applies only near the
  // game's own level, so 25 no longer belongs to level 0 and 60 does not belong to level 2; the
  // blend then stays at the whole level. Level 3 does not exist and gives -1.
  const Case cases[] = {
      {1, "60", 1.2f},  {2, "60", 2.0f},    {0, "24", 0.48f}, {0, "25", 0.0f},
      {2, "100", 2.0f}, {1, nullptr, 1.0f}, {1, "0", 1.0f},   {3, "60", -1.0f},
  };
  for (const Case& c : cases) {
    ::unsetenv("VELK_DIFICULTAD_IA");
    level(c.gameLevel, c.difficulty);
    // 9 is neither a level nor the failure value, so the check on L proves that the call wrote it.
    int32_t L = 9;
    EXPECT_FLOAT_EQ(aiLevelBlend(ram.rdram, L), c.blend) << c.gameLevel << ' ' << (c.difficulty ? c.difficulty : "-");
    EXPECT_EQ(L, c.gameLevel <= 2 ? static_cast<int32_t>(c.gameLevel) : -1);
  }
  ram.put(opponents::kRaceSettingsWord, 0x30'0002);  // not a pointer the game would hold
  int32_t L = 9;
  EXPECT_FLOAT_EQ(aiLevelBlend(ram.rdram, L), -1.0f);
  EXPECT_EQ(L, -1);
}

TEST_F(OpponentHooks, AnOpponentCarGetsTheInterpolatedTuning) {
  level(1, "60");
  CapturedOutput output;
  carCall();
  const std::string text = output.text();
  EXPECT_FLOAT_EQ(ram.number(kCar + 0x208), 96.0f);
  EXPECT_FLOAT_EQ(ram.number(kCar + 0x20C), 10.0f);
  // Blend 1.2 on the row 0.84, 0.95, 0.98 gives 0.956, the same value as in the row test above.
  EXPECT_NEAR(ram.number(kCar + 0x21C), 0.956f, 1e-6);
  EXPECT_NEAR(ram.number(kCar + 0x220), 0.936f, 1e-6);
  EXPECT_NE(text.find("coche 0x310000 nivel 1 -> 1.2: 96 10 0.956 0.936"), std::string::npos) << text;
  // The game's set-up runs exactly once; the hook works on its result and does not replace it.
  EXPECT_EQ(g_recordedCalls.size(), 1u);
}

TEST_F(OpponentHooks, CarsLeftAloneWhereTheLevelOrTheRecordDoesNotFit) {
  struct Case {
    const char* what;
    uint32_t gameLevel;
    const char* difficulty;
    uint32_t pc;
    uint32_t opponentWord;
  };
  // Each row breaks one condition for the change: an option that does not fit the level, no option
  // at all, the opponent word at 0, or a pc four bytes past the function's entry.
  const Case cases[] = {
      {"level 2 with 60", 2, "60", 0x37'2E10, 1},
      {"no option", 1, nullptr, 0x37'2E10, 1},
      {"the player's car", 1, "60", 0x37'2E10, 0},
      {"entered at another pc", 1, "60", 0x37'2E14, 1},
  };
  for (const Case& c : cases) {
    ::unsetenv("VELK_DIFICULTAD_IA");
    level(c.gameLevel, c.difficulty);
    ram.put(kCar + 0xD0, c.opponentWord);
    callHook(hookOpponentCarLevel, ram.rdram, ctx, c.pc, {kCar});
    EXPECT_FLOAT_EQ(ram.number(kCar + 0x21C), kCarLevelRows[2].values[c.gameLevel]) << c.what;
  }
}

TEST_F(OpponentHooks, ACarRecordTheGameDidNotWriteAsExpectedIsWarnedAboutAndKept) {
  level(1, "60");
  g_slotOpponentCarLevel = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    for (const LevelRow& row : kCarLevelRows) guestWriteFloat(rdram, kCar + row.offset, row.values[1]);
    // One row differs from the level 1 table while the others match. The hook compares before it
    // writes, so this single mismatch keeps the whole record: 0x21C stays at 0.95 and does not
    // become 0.956.
    guestWriteFloat(rdram, kCar + 0x208, 90.0f);
    recordingGameFunction(rdram, ctx, nullptr);
  };
  CapturedOutput output;
  carCall();
  EXPECT_NE(output.text().find("[vexra:ia] AVISO: el coche 0x310000 + 0x208 = 90 (nivel 1); no se toca"),
            std::string::npos);
  EXPECT_FLOAT_EQ(ram.number(kCar + 0x208), 90.0f);
  EXPECT_FLOAT_EQ(ram.number(kCar + 0x21C), 0.95f);
}

TEST_F(OpponentHooks, AComputerDriverGetsTheInterpolatedIncrements) {
  level(0, "10");  // h = 0.2: increments 0.5 -> 0.48, 0.2 -> 0.2, 0.4 -> 0.37, ...
  CapturedOutput output;
  callHook(hookOpponentDriverLevel, ram.rdram, ctx, 0x18'23C0, {kDriver});
  const std::string text = output.text();
  // Each figure is the starting 1.0 plus the blended increment. For the third, level 0 adds 0.4
  // and level 1 adds 0.25, so 0.4 - 0.2 * 0.15 = 0.37 and the record ends at 1.37.
  const float expected[] = {1.48f, 1.2f, 1.37f, 1.28f, 1.15f, 1.15f};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_NEAR(ram.number(kDriver + 0x24 + 4 * i), expected[i], 1e-5) << i;
  EXPECT_NE(text.find("piloto 0x320000 nivel 0 -> 0.2: 1.48 1.2 1.37 1.28 1.15 1.15"), std::string::npos) << text;
}

TEST_F(OpponentHooks, ThePlayersDriverIsNeverChanged) {
  level(0, "10");
  // Bit 30 of the driver's entry (index 3) marks the player's driver.
  ram.put(kDriverTable + 3 * 476 + 0x64, 1u << 30);
  CapturedOutput quiet;
  callHook(hookOpponentDriverLevel, ram.rdram, ctx, 0x18'23C0, {kDriver});
  EXPECT_EQ(quiet.text(), "");  // only VEXRA_IA_MEDIR says so
  // 1.5 is the starting 1.0 plus the full level 0 increment of 0.5, which shows that the game's
  // own addition still took place.
  EXPECT_NEAR(ram.number(kDriver + 0x24), 1.5f, 1e-6);
  // The player record's bit 35 makes every driver a computer's (a demonstration race).
  ram.put(opponents::kPlayerRecordWord, kPlayerRecord);
  // Bit 35 of a 64-bit little-endian field is bit 3 of its upper word, hence the shift by 3 at
  // 0x594.
  ram.put(kPlayerRecord + 0x594, 1u << 3);
  for (uint32_t i = 0; i < 6; ++i) ram.putFloat(kDriver + 0x24 + 4 * i, 1.0f);
  CapturedOutput output;
  callHook(hookOpponentDriverLevel, ram.rdram, ctx, 0x18'23C0, {kDriver});
  EXPECT_NEAR(ram.number(kDriver + 0x24), 1.48f, 1e-6);
  EXPECT_EQ(test_support::occurrences(output.text(), "piloto 0x320000"), 1u);
}

TEST_F(OpponentHooks, ADriverWhoseIncrementsDifferIsWarnedAboutAndKept) {
  level(1, "60");
  g_slotOpponentDriverLevel = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // Only 0x2C changes, so the first increment at 0x24 is already wrong: it went from 1 to 1. The
    // warning names that first mismatch, and the 1.5 is kept.
    guestWriteFloat(rdram, kDriver + 0x2C, 1.5f);  // 0.5 added where the game's level 1 adds 0.25
    recordingGameFunction(rdram, ctx, nullptr);
  };
  CapturedOutput output;
  callHook(hookOpponentDriverLevel, ram.rdram, ctx, 0x18'23C0, {kDriver});
  const std::string text = output.text();
  EXPECT_NE(text.find("AVISO: el piloto 0x320000 + 0x24 paso de 1 a 1 (nivel 1); no se toca"), std::string::npos)
      << text;
  EXPECT_FLOAT_EQ(ram.number(kDriver + 0x2C), 1.5f);
}

TEST(PaceMeasurement, OdometersFromTheStartWithReportsEvery1500Steps) {
  GuestRam ram;
  constexpr uint32_t kGame = 0x30'0000, kStep = 0x30'1000, kTable = 0x50'0000;
  // The measurement reaches the race through a chain of pointers: the game state word, then the
  // word at 0x7C, then the value at 0x134. All three links must be in place before the first call.
  ram.put(opponents::kGameStateWord, kGame);
  ram.put(kGame + 0x7C, kStep);
  ram.put(kStep + 0x134, 0x19'5900);
  placeTable(ram, kTable);
  PaceMeasurement pace;
  CapturedOutput output;
  double now = 10.0;
  measureAiPace(ram.rdram, 0, now, pace);  // finds the table
  EXPECT_EQ(pace.table, kTable);
  measureAiPace(ram.rdram, 0, now += 0.02, pace);  // first sample
  // Car k drives k/10 m a step; the player 1 m; car 5 is once put back 500 m.
  for (int s = 0; s < 3002; ++s) {
    for (uint32_t k = 0; k < car::kCount; ++k) {
      const uint32_t record = car::recordAddress(kTable, k);
      // Cars 0 to 20 average 1 m a step, the same as the player. The report's mean of 1500 m over
      // 1500 steps comes from these speeds.
      const float step = k == car::kPlayer ? 1.0f : static_cast<float>(k) / 10.0f;
      float x = ram.number(record) + step;
      if (k == 5 && s == 100) x -= 500.0f;
      // Only x moves and the second point stays behind, so the records soon break the limit used
      // by the search. The reports rest on the table found by the first call.
      ram.putFloat(record, x);
    }
    // At 0.02 s a step, 1500 steps make the 30 s in the report. The loop runs two steps beyond
    // 3000, so the second report falls due even though the first moving sample only starts the
    // count.
    measureAiPace(ram.rdram, 1, now += 0.02, pace);
  }
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, "salida"), 1u);
  EXPECT_EQ(test_support::occurrences(text, " pasos): IA media "), 2u) << text;
  // The first moving sample starts the count; 1500 steps later car 20 drove 3000 m.
  EXPECT_NE(text.find("juego 30 s (1500 pasos): IA media 1500 m, primero 3000 m, ultimo 0 m, jugador 1500 m; cada "
                      "coche: 0 150 300"),
            std::string::npos)
      << text;
  // The tolerance is one step of car 5. Counting the jump back would add almost 500 m and fail
  // clearly.
  EXPECT_NEAR(pace.odometer[5], 0.5 * 3000, 0.5);  // the teleport does not count
}

}  // namespace
}  // namespace velk::game::testing
