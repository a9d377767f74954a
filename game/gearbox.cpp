// Gearbox and failure diagnostics. See gearbox.h.
#include "game/gearbox.h"

#include "game/car_table.h"
#include "game/game_layer.h"

#include "core/r5900_context.h"
#include "debug/diagnostics.h"
#include "present/present.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace velk::game {

using namespace gearbox;

// Wraps seven game functions in hooks that run the original through its slot and then print what
// guest memory holds. The centre is gearStep, called once the game's own step is done: it finds
// the car table, compares the gears with those of the step before, and logs changes, the player's
// inputs and periodic totals. Its memory between steps is the GearboxDiag it is given, which a new
// table search wipes. The slots and g_level are filled by installGearboxHooks, which has to run
// before a hook can be entered.
GuestFunction g_slotGearStep = nullptr, g_slotGearBroken = nullptr, g_slotFailuresApplied = nullptr,
              g_slotGearboxThresholds = nullptr, g_slotGearboxPrepare = nullptr, g_slotGearboxRepair = nullptr,
              g_slotGearboxRepairAll = nullptr;

namespace {

constexpr uint32_t kGearStepAddress = 0x19'5900;
// Limits on output, so a long race cannot flood the log. The input and screenshot counts live in
// GearboxDiag and start again with each table search; the threshold count goes back to zero only
// in resetGearboxDiag.
constexpr uint32_t kInputLines = 400, kThresholdLines = 400, kShotRequests = 60;
constexpr double kSummaryPeriod = 30.0;
constexpr float kMilesPerHourPerMetreSecond = 2.23694f;

GearboxDiag g_diag;                         // game thread only
uint32_t g_raceStepArgument = 0;            // game thread only
std::atomic<uint32_t> g_thresholdLines{0};  // the four threshold hooks share it

// VEXRA_MARCHAS_DIAG as installGearboxHooks read it (before the game thread runs).
int g_level = 0;

// The gear word lies below the record, so the negative offset is added in signed arithmetic: a
// record at 0x500000 has its gear at 0x4FFF68.
int32_t carGear(const uint8_t* rdram, uint32_t table, uint32_t k) {
  return static_cast<int32_t>(
      guestRead32(rdram, static_cast<uint32_t>(static_cast<int32_t>(car::recordAddress(table, k)) + kCarGear)));
}

// Copies the register's bits instead of converting its value, so the result does not depend on the
// type the context declares for fpr.
float floatRegister(const R5900Context* ctx, int index) {
  float value;
  std::memcpy(&value, &ctx->fpr[index], 4);
  return value;
}

// Hands back std::cout itself, which lets callers continue the same line with hexWord(std::cout,
// ...).
std::ostream& gearLine(double now) { return std::cout << "[vexra:marchas] t=" << now << ' '; }

// A screenshot a fixed number of steps after the player's gear change, through
// the capture-request file (the presentation saves the picture and removes
// the file); never over a request not served yet. The request file is the
// one the presentation polls, as start-up read it before main.
void requestScreenshot(GearboxDiag& diag, int32_t gear, double now) {
  const char* prefix = std::getenv("VEXRA_MARCHAS_CAPTURAS");
  const std::optional<std::string>& request = bootServices().captureRequestPath;
  if (!prefix || !request || diag.shotRequests >= kShotRequests) return;
  // The equality holds for a single step: a change at step 100 asks at step 120, and another
  // change at 110 moves that to 130. If an earlier request is still waiting on that step, the
  // picture is skipped, not postponed.
  if (diag.steps - diag.lastPlayerChange != kShotDelaySteps || gear < 1 || gear > 7) return;
  std::error_code error;
  // A failed existence test counts as a pending request, so a file that cannot be examined is not
  // overwritten.
  if (std::filesystem::exists(*request, error) || error) return;
  const std::string name =
      std::string(prefix) + "-paso" + std::to_string(diag.steps) + "-marcha" + std::to_string(gear) + ".png";
  // The temporary stream closes at the end of this statement, so the name is flushed before the
  // request is counted and logged.
  std::ofstream(*request, std::ios::binary | std::ios::trunc) << name;
  ++diag.shotRequests;
  gearLine(now) << "paso " << diag.steps << " captura con la marcha " << gear << ": " << name << '\n';
}

// The slot is a template argument taken by reference, so each instantiation reads the variable
// when called and sees what the installation stored there.
template <GuestFunction& Slot>
void thresholdHook(uint32_t address, const char* label, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Read before the slot runs, because the game's function moves pc. Any other value means the
  // function was not entered at its start, when the registers need not hold its arguments.
  const bool own = ctx->pc == address;
  const uint32_t physics = argument(ctx, 0), bits = argument(ctx, 1), ra = returnAddress(ctx);
  const float f12 = floatRegister(ctx, 12), f13 = floatRegister(ctx, 13);
  Slot(rdram, ctx, runtime);
  // The short circuit keeps entries that are not fresh calls from using up the shared count.
  // fetch_add returns the old value, so 0 to 399 pass: 400 lines for the four hooks together.
  if (!own || g_thresholdLines.fetch_add(1) >= kThresholdLines) return;
  // What comes before the arrow was captured on entry; what follows it is read now, after the
  // game's function has updated the record.
  eventLine(std::cout, "umbrales") << label << " fisica ";
  hexWord(std::cout, physics) << " ra ";
  hexWord(std::cout, ra) << " bits ";
  hexWord(std::cout, bits) << " f12 " << f12 << " f13 " << f13 << " -> umbral caja "
                           << guestReadFloat(rdram, physics + kGearboxThreshold) << " motor "
                           << guestReadFloat(rdram, physics + kEngineThreshold) << " desgaste "
                           << guestReadFloat(rdram, physics + kWear) << " escala "
                           << guestReadFloat(rdram, physics + kScale) << " permitidas ";
  hexWord(std::cout, guestRead32(rdram, physics + kAllowed))
      << " fiabilidad caja " << guestReadFloat(rdram, physics + kGearboxReliability) << '\n';
}

}  // namespace

GearboxDiag& gearboxDiag() { return g_diag; }
// The slots and g_level stay as they are, so installed hooks keep working after a reset.
void resetGearboxDiag() {
  g_diag = {};
  g_raceStepArgument = 0;
  g_thresholdLines = 0;
}
void noteRaceStepArgument(uint32_t steps) { g_raceStepArgument = steps; }

uint32_t playerPhysicsRecord(const uint8_t* rdram, uint32_t table) {
  if (table == 0) return 0;
  const uint32_t holder = guestRead32(rdram, table + kPlayerHolder);
  // Each pointer is checked before it is followed or returned, so a half-built table gives 0 and
  // not a read through a stray word.
  if (!isValidGuestPointer(holder)) return 0;
  const uint32_t physics = guestRead32(rdram, holder + kHolderPhysics);
  return isValidGuestPointer(physics) ? physics : 0;
}

// Reads the record as it is at the time of the call, so the hooks call it after their slot.
// Callers with no return address or bits to show pass 0.
void logGearboxState(const uint8_t* rdram, std::string_view label, uint32_t physics, uint32_t ra, uint32_t bits) {
  std::ostream& out = eventLine(std::cout, "marchas") << label << " fisica ";
  hexWord(out, physics);
  // Without a table playerPhysicsRecord gives 0, and the test for a non-zero record keeps a 0 from
  // matching it and being marked as the player.
  if (physics != 0 && physics == playerPhysicsRecord(rdram, g_diag.table)) out << " (jugador)";
  out << " ra ";
  hexWord(out, ra) << " bits ";
  hexWord(out, bits) << " averias ";
  hexWord(out, guestRead32(rdram, physics + kFailures)) << " permitidas ";
  hexWord(out, guestRead32(rdram, physics + kAllowed))
      << " marcha " << guestRead8(rdram, physics + kGearByte) << " rota "
      << static_cast<int32_t>(guestRead32(rdram, physics + kBrokenGear)) << " ultima "
      << static_cast<int32_t>(guestRead32(rdram, physics + kLastGear)) << " desgaste "
      << guestReadFloat(rdram, physics + kWear) << " umbral caja " << guestReadFloat(rdram, physics + kGearboxThreshold)
      << " umbral motor " << guestReadFloat(rdram, physics + kEngineThreshold) << " escala "
      << guestReadFloat(rdram, physics + kScale) << " carga " << guestReadFloat(rdram, physics + kLoad)
      << " fiabilidad caja " << guestReadFloat(rdram, physics + kGearboxReliability) << '\n';
}

void gearStep(const uint8_t* rdram, double now, GearboxDiag& diag) {
  if (diag.table == 0 || !isPlausibleCarRecord(rdram, diag.table)) {
    // Searches at most once a second while no plausible table is known; lastSearch starts at -1e9,
    // so the first one happens at once.
    if (now - diag.lastSearch < 1.0) return;
    // The wipe has to come before lastSearch is set, or it would put back -1e9 and the search
    // would repeat on every step.
    diag = GearboxDiag{};
    diag.lastSearch = now;
    diag.table = findCarTable(rdram);
    if (diag.table == 0) return;
    const uint32_t playerGear =
        static_cast<uint32_t>(static_cast<int32_t>(car::recordAddress(diag.table, car::kPlayer)) + kCarGear);
    gearLine(now) << "coches en ";
    hexWord(std::cout, diag.table) << ", marcha del jugador en ";
    hexWord(std::cout, playerGear) << '\n';
    // Done after each successful search, so the watch is given the new address when the table
    // moves.
    if (g_level >= 2) debug::watchState().publishedGearAddress.store(playerGear);
    return;
  }
  ++diag.steps;
  for (uint32_t k = 0; k < car::kCount; ++k) {
    const int32_t gear = carGear(rdram, diag.table, k);
    const int32_t old = diag.gears[k];
    // The first step with a new table only records gears; comparing with the zeros of a fresh
    // GearboxDiag would count changes that never happened.
    if (diag.gearsRecorded && gear != old) {
      ++diag.changes;
      // Going from 2 to 4 is a jump, from 3 to 2 is not. The difference is taken in 64 bits
      // because two arbitrary guest words could overflow 32.
      const bool jump = std::abs(static_cast<int64_t>(gear) - old) > 1;
      if (jump) ++diag.jumps;
      if (k == car::kPlayer) {
        if (jump) ++diag.playerJumps;
        const uint32_t record = car::recordAddress(diag.table, k);
        const float vx = guestReadFloat(rdram, record + car::kVelocityX);
        const float vy = guestReadFloat(rdram, record + car::kVelocityY);
        const float vz = guestReadFloat(rdram, record + car::kVelocityZ);
        // Printed before lastPlayerChange moves, since the line shows the steps since the previous
        // change. The speed is the length of the velocity vector: (3, 0, 4) is 5 m/s, about 11.2
        // mph.
        gearLine(now) << "paso " << diag.steps << " (n " << g_raceStepArgument << ") marcha " << old << " -> " << gear
                      << (jump ? " SALTO" : "") << " tras " << diag.steps - diag.lastPlayerChange << " pasos, "
                      << std::sqrt(vx * vx + vy * vy + vz * vz) * kMilesPerHourPerMetreSecond << " mph\n";
        diag.lastPlayerChange = diag.steps;
      }
    }
    diag.gears[k] = gear;
  }
  diag.gearsRecorded = true;

  const uint32_t physics = playerPhysicsRecord(rdram, diag.table);
  if (physics != 0) {
    // The words whose change is worth a line. Engine speed and clutch are printed but left out of
    // the comparison, as values that vary continuously would produce a line on nearly every step.
    const std::array<uint32_t, 5> signature = {
        guestRead32(rdram, physics + kInputs), guestRead32(rdram, physics + kPending),
        guestRead32(rdram, physics + kPhase), guestRead32(rdram, physics + kWord10c8),
        static_cast<uint32_t>(guestRead8(rdram, physics + kModeByte))};
    if ((!diag.signatureRecorded || signature != diag.inputSignature) && diag.inputLines < kInputLines) {
      ++diag.inputLines;
      gearLine(now) << "paso " << diag.steps << " cambio: entradas ";
      hexWord(std::cout, signature[0]) << " pendientes " << static_cast<int32_t>(signature[1]) << " fase "
                                       << static_cast<int32_t>(signature[2]) << " 10c8 ";
      hexWord(std::cout, signature[3]) << " modo " << signature[4] << " marcha "
                                       << guestRead8(rdram, physics + kGearByte) << " rpm "
                                       << guestReadFloat(rdram, physics + kRpm) << " embrague "
                                       << guestReadFloat(rdram, physics + kClutch) << '\n';
    }
    // Stored even when the line limit is spent, so it is always the previous step's state.
    diag.inputSignature = signature;
    diag.signatureRecorded = true;
  }
  // Comes after the loop, which has already updated the player's gear and lastPlayerChange for
  // this step.
  requestScreenshot(diag, diag.gears[car::kPlayer], now);
  // The initial -1e9 makes the first counted step after a table is found print a summary; later
  // ones are at least 30 seconds apart.
  if (now - diag.lastSummary >= kSummaryPeriod) {
    diag.lastSummary = now;
    gearLine(now) << diag.steps << " pasos: " << diag.changes << " cambios, " << diag.jumps
                  << " saltos de mas de una marcha (" << diag.playerJumps << " del jugador)\n";
    if (physics != 0) logGearboxState(rdram, "estado", physics, 0, 0);
  }
}

// The tracking runs after the game's step, so it sees the gears that step left behind.
void hookGearStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const bool own = ctx->pc == kGearStepAddress;
  g_slotGearStep(rdram, ctx, runtime);
  if (own) gearStep(rdram, secondsSinceStart(), g_diag);
}

void hookGearBroken(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const bool own = ctx->pc == 0x18'54A0;
  // Captured before the call, since the game's function is free to reuse the argument and return
  // registers.
  const uint32_t physics = argument(ctx, 0), ra = returnAddress(ctx);
  g_slotGearBroken(rdram, ctx, runtime);
  if (own) logGearboxState(rdram, "marcha rota", physics, ra, 0);
}

void hookFailuresApplied(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const bool own = ctx->pc == 0x18'56F0;
  const uint32_t physics = argument(ctx, 0), bits = argument(ctx, 1), ra = returnAddress(ctx);
  g_slotFailuresApplied(rdram, ctx, runtime);
  if (own) logGearboxState(rdram, "averias aplicadas", physics, ra, bits);
}

// In these four hooks the address must equal the one installGearboxHooks registers, or the entry
// test fails and nothing is logged; the slot must be the matching one too, or another function
// would run.
void hookGearboxThresholds(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  thresholdHook<g_slotGearboxThresholds>(0x18'4E00, "umbrales", rdram, ctx, runtime);
}
void hookGearboxPrepare(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  thresholdHook<g_slotGearboxPrepare>(0x18'4F38, "preparar", rdram, ctx, runtime);
}
void hookGearboxRepair(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  thresholdHook<g_slotGearboxRepair>(0x18'5010, "reparar", rdram, ctx, runtime);
}
void hookGearboxRepairAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  thresholdHook<g_slotGearboxRepairAll>(0x18'50E0, "reparar todo", rdram, ctx, runtime);
}

void installGearboxHooks(PS2Runtime* runtime) {
  const char* text = std::getenv("VEXRA_MARCHAS_DIAG");
  // Text that is not a number gives 0 and installs nothing, the same as an unset variable.
  const int level = g_level = text ? std::atoi(text) : 0;
  if (level == 0) return;
  hookGuestFunction(runtime, 0x19'5900, hookGearStep, g_slotGearStep, "hookGearStep");
  hookGuestFunction(runtime, 0x18'54A0, hookGearBroken, g_slotGearBroken, "hookGearBroken");
  hookGuestFunction(runtime, 0x18'56F0, hookFailuresApplied, g_slotFailuresApplied, "hookFailuresApplied");
  hookGuestFunction(runtime, 0x18'4F38, hookGearboxPrepare, g_slotGearboxPrepare, "hookGearboxPrepare");
  hookGuestFunction(runtime, 0x18'4E00, hookGearboxThresholds, g_slotGearboxThresholds, "hookGearboxThresholds");
  hookGuestFunction(runtime, 0x18'5010, hookGearboxRepair, g_slotGearboxRepair, "hookGearboxRepair");
  hookGuestFunction(runtime, 0x18'50E0, hookGearboxRepairAll, g_slotGearboxRepairAll, "hookGearboxRepairAll");
  if (level > 1) {
    // Stored before the thread starts, so the thread can find the runtime from its first read.
    debug::watchState().runtime.store(runtime);
    debug::startGearWatchThread();
  }
}

}  // namespace velk::game
