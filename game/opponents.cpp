// The opponents' level between the game's levels, and the pace measurement.
// See opponents.h.
#include "game/opponents.h"

#include "game/car_table.h"
#include "game/game_layer.h"

#include "core/r5900_context.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace velk::game {

using namespace opponents;

// hookOpponentCarLevel compares these with the record exactly, so they must be the very floats the
// game writes. A changed literal makes the hook warn and leave every car of that level alone.
const std::array<LevelRow, 4> kCarLevelRows = {{
    {0x208, {86.0f, 96.0f, 96.0f}},
    {0x20C, {7.0f, 10.0f, 10.0f}},
    {0x21C, {0.84f, 0.95f, 0.98f}},
    {0x220, {0.80f, 0.92f, 1.0f}},
}};
// These are amounts added to what the record already holds, so the driver hook needs the values
// from before the game's call. At level 2 the game adds nothing.
const std::array<LevelRow, 6> kDriverLevelRows = {{
    {0x24, {0.5f, 0.4f, 0.0f}},
    {0x28, {0.2f, 0.2f, 0.0f}},
    {0x2C, {0.4f, 0.25f, 0.0f}},
    {0x30, {0.3f, 0.2f, 0.0f}},
    {0x34, {0.15f, 0.15f, 0.0f}},
    {0x38, {0.15f, 0.15f, 0.0f}},
}};

// The functions the two hooks replaced; each hook calls its own to let the game do its set-up
// first.
GuestFunction g_slotOpponentCarLevel = nullptr, g_slotOpponentDriverLevel = nullptr;

namespace {

// Guest addresses compared with ctx->pc, so that a hook adjusts a record only when its function is
// entered at the start.
constexpr uint32_t kCarHook = 0x37'2E10, kDriverHook = 0x18'23C0;
// Limits the log lines of each kind, cars and drivers apart; it does not limit the adjustments.
constexpr uint32_t kLogBudget = 24;
constexpr uint32_t kGearStepFunction = 0x19'5900;  // the race step the game state's step object runs

// Game thread only.
struct OpponentLogs {
  uint32_t carLines = 0, driverLines = 0;
} g_logs;

bool measuring() {
  // The variable is read once, at the first call; later changes have no effect.
  static const bool on = std::getenv("VEXRA_IA_MEDIR") != nullptr;
  return on;
}

float distanceXZ(float ax, float az, float bx, float bz) { return std::hypot(ax - bx, az - bz); }

}  // namespace

void resetOpponentLogs() { g_logs = {}; }

// For {0.5, 0.4, 0.0} at h = 0.5, i is 0 and t is 0.5, which gives 0.45. At h = 2, i is 2 and t is
// 0, so the early return keeps values[3] from being read.
float interpolateLevelRow(const LevelRow& row, float h) {
  const float m = std::clamp(h, 0.0f, 2.0f);
  const int i = std::min(static_cast<int>(std::floor(m)), 2);
  const float t = m - static_cast<float>(i);
  if (t <= 0) return row.values[i];
  return row.values[i] + (row.values[i + 1] - row.values[i]) * t;
}

float aiLevelBlend(const uint8_t* rdram, int32_t& level) {
  // Set first, so that each early return leaves the caller with level -1 beside the result -1.
  level = -1;
  const uint32_t settings = guestRead32(rdram, kRaceSettingsWord);
  if (!isValidGuestPointer(settings)) return -1;
  const uint32_t L = guestRead32(rdram, settings + kGameLevel);
  // The comparison is unsigned, so a word that would be negative is rejected too. Callers index
  // the level rows with L once the blend is not negative.
  if (L > 2) return -1;
  level = static_cast<int32_t>(L);
  return aiLevelBlend(readAiDifficulty(), level);
}

bool isComputerDriver(const uint8_t* rdram, uint32_t driver) {
  const uint32_t player = guestRead32(rdram, kPlayerRecordWord);
  if (isValidGuestPointer(player)) {
    // Two little-endian words joined into 64 bits; bit 35 is therefore bit 3 of the second word.
    const uint64_t bits = guestRead32(rdram, player + kPlayerComputerBits) |
                          static_cast<uint64_t>(guestRead32(rdram, player + kPlayerComputerBits + 4)) << 32;
    if (bits >> 35 & 1) return true;
  }
  // Without the driver table the driver cannot be told from the player's:
  // taken as the player's, so that nothing is changed.
  const uint32_t table = guestRead32(rdram, kDriverTableWord);
  if (!isValidGuestPointer(table)) return false;
  // The index is put together from two bytes and is signed. Index 3 leads to the entry 1428 bytes
  // into the table.
  const auto index = static_cast<int16_t>(guestRead8(rdram, driver + kDriverIndex) |
                                          guestRead8(rdram, driver + kDriverIndex + 1) << 8);
  const uint32_t entry = table + static_cast<uint32_t>(index * static_cast<int32_t>(kDriverEntrySize));
  // Bit 30 set marks the player's entry; clear means the computer drives.
  return (guestRead32(rdram, entry + kDriverEntryFlags) >> 30 & 1) == 0;
}

void hookOpponentCarLevel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The pc and the car's address are taken before the game's function runs, since it may change
  // the context's registers.
  const bool own = ctx->pc == kCarHook;
  const uint32_t car = argument(ctx, 0);
  g_slotOpponentCarLevel(rdram, ctx, runtime);
  if (!own || (guestRead32(rdram, car + kCarOpponentWord) & 1) == 0) return;
  int32_t L = -1;
  const float h = aiLevelBlend(rdram, L);
  // Nothing to do when the settings gave no level, or when the option lands exactly on the game's
  // own level.
  if (h < 0 || h == static_cast<float>(L)) return;
  // All four fields are checked before the first is written, so a record is either adjusted as a
  // whole or left as the game made it.
  for (const LevelRow& row : kCarLevelRows) {
    const float value = guestReadFloat(rdram, car + row.offset);
    if (value != row.values[L]) {
      std::cout << "[vexra:ia] AVISO: el coche ";
      hexWord(std::cout, car) << " + ";
      hexWord(std::cout, row.offset) << " = " << value << " (nivel " << L << "); no se toca\n";
      return;
    }
  }
  std::array<float, kCarLevelRows.size()> written{};
  for (size_t i = 0; i < kCarLevelRows.size(); ++i) {
    written[i] = interpolateLevelRow(kCarLevelRows[i], h);
    guestWriteFloat(rdram, car + kCarLevelRows[i].offset, written[i]);
  }
  // The values are already written here; an exhausted budget only silences the line.
  if (g_logs.carLines >= kLogBudget) return;
  ++g_logs.carLines;
  eventLine(std::cout, "ia") << "coche ";
  hexWord(std::cout, car) << " nivel " << L << " -> " << h << ':';
  for (float value : written) std::cout << ' ' << value;
  std::cout << '\n';
}

void hookOpponentDriverLevel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (ctx->pc != kDriverHook) {
    g_slotOpponentDriverLevel(rdram, ctx, runtime);
    return;
  }
  const uint32_t driver = argument(ctx, 0);
  // The skills as they were before the game adds its increments; both the check and the final
  // values start from them.
  std::array<float, kDriverLevelRows.size()> before{};
  for (size_t i = 0; i < before.size(); ++i) before[i] = guestReadFloat(rdram, driver + kDriverLevelRows[i].offset);
  g_slotOpponentDriverLevel(rdram, ctx, runtime);
  int32_t L = -1;
  const float h = aiLevelBlend(rdram, L);
  const bool computer = isComputerDriver(rdram, driver);
  if (h < 0 || h == static_cast<float>(L) || !computer) {
    if (measuring() && g_logs.driverLines < kLogBudget) {
      ++g_logs.driverLines;
      eventLine(std::cout, "ia") << "piloto ";
      hexWord(std::cout, driver) << " nivel " << L << " -> " << h << (computer ? "" : " (jugador)")
                                 << ": sin cambios\n";
    }
    return;
  }
  for (size_t i = 0; i < before.size(); ++i) {
    const LevelRow& row = kDriverLevelRows[i];
    const float after = guestReadFloat(rdram, driver + row.offset);
    // The difference of two rounded floats rarely equals the increment exactly, hence a tolerance
    // here where the car hook compares for equality.
    if (std::fabs((after - before[i]) - row.values[L]) > 1e-4f) {
      std::cout << "[vexra:ia] AVISO: el piloto ";
      hexWord(std::cout, driver) << " + ";
      hexWord(std::cout, row.offset) << " paso de " << before[i] << " a " << after << " (nivel " << L
                                     << "); no se toca\n";
      return;
    }
  }
  std::array<float, kDriverLevelRows.size()> written{};
  for (size_t i = 0; i < before.size(); ++i) {
    // Built on the earlier value, so the interpolated increment replaces the game's instead of
    // adding to it. From 0.3, an increment of 0.45 gives 0.75, whatever the game had added.
    written[i] = before[i] + interpolateLevelRow(kDriverLevelRows[i], h);
    guestWriteFloat(rdram, driver + kDriverLevelRows[i].offset, written[i]);
  }
  if (g_logs.driverLines >= kLogBudget) return;
  ++g_logs.driverLines;
  eventLine(std::cout, "ia") << "piloto ";
  hexWord(std::cout, driver) << " nivel " << L << " -> " << h << ':';
  for (float value : written) std::cout << ' ' << value;
  std::cout << '\n';
}

// Works as a small state machine over `pace`: find the car table, record the positions, wait for
// the start, then add up distances. Each call moves at most one stage on.
void measureAiPace(const uint8_t* rdram, uint32_t steps, double now, PaceMeasurement& pace) {
  const uint32_t game = guestRead32(rdram, kGameStateWord);
  // Both words must be zero to measure. While either is set, the steps passed in are not counted.
  if (!isValidGuestPointer(game) || guestRead32(rdram, game + 0x24) != 0 || guestRead32(rdram, game + 0x568) != 0)
    return;
  const uint32_t step = guestRead32(rdram, game + 0x7C);
  if (!isValidGuestPointer(step) || guestRead32(rdram, step + 0x134) != kGearStepFunction) return;
  // A table that no longer looks like car records means starting over, with odometers and reports
  // at zero.
  if (pace.table == 0 || !isPlausibleCarRecord(rdram, pace.table)) {
    if (now - pace.lastSearch < 1.0) return;
    // The reset also puts lastSearch back to its far past default, so it has to be set again right
    // after; otherwise the search would run at each call and not once a second.
    pace = PaceMeasurement{};
    pace.lastSearch = now;
    pace.table = findCarTable(rdram);
    if (pace.table) {
      std::cout << "[vexra:ia-medida] t=" << now << " coches en ";
      hexWord(std::cout, pace.table) << '\n';
    }
    return;
  }
  std::array<float, car::kCount> x{}, z{};
  for (uint32_t k = 0; k < car::kCount; ++k) {
    x[k] = guestReadFloat(rdram, car::recordAddress(pace.table, k) + car::kX);
    z[k] = guestReadFloat(rdram, car::recordAddress(pace.table, k) + car::kZ);
  }
  if (!pace.recorded) {
    pace.recorded = true;
  } else if (!pace.started) {
    // The race counts as started when a car before kPlayer moves more than 1 m between two calls.
    // The player's car alone does not start it, and the distance of this first move is not added.
    for (uint32_t k = 0; k < car::kPlayer && !pace.started; ++k)
      pace.started = distanceXZ(x[k], z[k], pace.previousX[k], pace.previousZ[k]) > 1.0f;
    if (pace.started) std::cout << "[vexra:ia-medida] t=" << now << " salida\n";
  } else {
    pace.totalSteps += steps;
    for (uint32_t k = 0; k < car::kCount; ++k) {
      const float moved = distanceXZ(x[k], z[k], pace.previousX[k], pace.previousZ[k]);
      if (moved < 100.0f) pace.odometer[k] += moved;  // a teleport (reset to the track) is not driving
    }
    // A loop, because one call may bring enough steps for several reports. The report at 1500
    // prints 30 s; after the one at 9000, nextReport is 10500 and the reports end.
    while (pace.totalSteps >= pace.nextReport && pace.nextReport <= 9000) {
      double sum = 0, most = -1e30, least = 1e30;
      for (uint32_t k = 0; k < car::kPlayer; ++k) {
        sum += pace.odometer[k];
        most = std::max(most, pace.odometer[k]);
        least = std::min(least, pace.odometer[k]);
      }
      std::cout << "[vexra:ia-medida] t=" << now << " juego " << pace.nextReport / 50 << " s (" << pace.nextReport
                << " pasos): IA media " << std::lround(sum / car::kPlayer) << " m, primero " << std::lround(most)
                << " m, ultimo " << std::lround(least) << " m, jugador " << std::lround(pace.odometer[car::kPlayer])
                << " m; cada coche:";
      for (uint32_t k = 0; k < car::kPlayer; ++k) std::cout << ' ' << std::lround(pace.odometer[k]);
      std::cout << '\n';
      pace.nextReport += 1500;
    }
  }
  // Stored at the end of every stage past the search, so the next call measures from here. The
  // arrays have the same type only while car::kCount is 22.
  pace.previousX = x;
  pace.previousZ = z;
}

void measureAiPace(const uint8_t* rdram, uint32_t steps) {
  // Static, since the stages and odometers must last from one call to the next.
  static PaceMeasurement pace;  // game thread only
  measureAiPace(rdram, steps, secondsSinceStart(), pace);
}

}  // namespace velk::game
