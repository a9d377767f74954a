#pragma once
// The opponents' level. The game knows three levels (0, 1, 2); the PC option
// dificultad_ia (1..100) refines the game's level into a continuous one: the
// game sets up each opponent car and driver for its own level, the hooks
// check that the game wrote exactly what its level prescribes (so a game
// record we do not understand is never touched), then put values
// interpolated between the game's levels in their place. VEXRA_IA_MEDIR
// measures how far the opponents drive in the first minutes of a race.
//
// Contents (opponents.cpp): the level tables, interpolateLevelRow,
// aiLevelBlend over the race settings, isComputerDriver, the two level hooks,
// PaceMeasurement and measureAiPace.

#include "core/guest_types.h"

#include <array>
#include <cstdint>

class PS2Runtime;
struct R5900Context;

namespace velk::game {

namespace opponents {
inline constexpr uint32_t kRaceSettingsWord = 0x3F'E588;  // -> race settings; +0x11C the game's level
inline constexpr uint32_t kGameLevel = 0x11C;
inline constexpr uint32_t kCarOpponentWord = 0xD0;                                     // bit 0: an opponent car
inline constexpr uint32_t kPlayerRecordWord = 0x49'F1E8, kPlayerComputerBits = 0x590;  // bit 35: computer
inline constexpr uint32_t kDriverTableWord = 0x42'2E64, kDriverEntrySize = 476, kDriverEntryFlags = 0x64;
inline constexpr uint32_t kDriverIndex = 0x82;         // 16-bit signed
inline constexpr uint32_t kGameStateWord = 0x3F'E3EC;  // -> game state; +0x24, +0x568 pause words
}  // namespace opponents

// One tuned field: its offset in the record and its value for levels 0, 1, 2.
struct LevelRow {
  uint32_t offset;
  std::array<float, 3> values;
};
extern const std::array<LevelRow, 4> kCarLevelRows;     // the values the game writes
extern const std::array<LevelRow, 6> kDriverLevelRows;  // the increments the game adds
// The row at level h (clamped to 0..2), linear between the game's levels.
float interpolateLevelRow(const LevelRow& row, float h);

// dificultad_ia over the game's level L (the race settings' word): c / 50 when
// c belongs to L ((c + 25) / 50 = L), else L; -1 when the settings are not
// valid or L > 2. `level` gets L (or -1).
float aiLevelBlend(const uint8_t* rdram, int32_t& level);
bool isComputerDriver(const uint8_t* rdram, uint32_t driver);

// The game's set-up of an opponent car (a0 = car record) and of a driver's
// skills (a0 = driver skill record).
void hookOpponentCarLevel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookOpponentDriverLevel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotOpponentCarLevel, g_slotOpponentDriverLevel;
void resetOpponentLogs();  // tests: the log budgets again

// The distance each car drove since the start of a race, in reports every
// 1500 game steps (30 s at 50 steps a second) up to 9000.
struct PaceMeasurement {
  uint32_t table = 0;
  double lastSearch = -1e9;
  bool recorded = false, started = false;
  uint64_t totalSteps = 0, nextReport = 1500;
  std::array<float, 22> previousX{}, previousZ{};
  std::array<double, 22> odometer{};
};
// Called after the race update with its step count; `now` in seconds.
void measureAiPace(const uint8_t* rdram, uint32_t steps, double now, PaceMeasurement& pace);
void measureAiPace(const uint8_t* rdram, uint32_t steps);  // the run's measurement, the program clock

}  // namespace velk::game
