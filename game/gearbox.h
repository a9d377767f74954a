#pragma once
// Gearbox and failure diagnostics (VEXRA_MARCHAS_DIAG non-zero): every car's
// gear followed step by step, the player's gearbox inputs, the gearbox and
// engine thresholds the game computes and the failures it applies, and a
// screenshot requested through the capture-request file a fixed number of
// steps after each gear change of the player (VEXRA_MARCHAS_CAPTURAS). With
// VEXRA_MARCHAS_DIAG 2 or more, the player's gear word also goes to the
// hardware write watch as soon as the car table is found.
//
// Contents (gearbox.cpp): the physics record layout, GearboxDiag, the player's
// physics record, logGearboxState, the gear step with its screenshot
// request, the failure and threshold hooks, installGearboxHooks.

#include "core/guest_types.h"

#include <array>
#include <cstdint>
#include <string_view>

class PS2Runtime;
struct R5900Context;

namespace velk::game {

namespace gearbox {
// The car physics record (the gearbox and failure functions' a0).
inline constexpr uint32_t kLoad = 0x360, kRpm = 0x8CC, kGearByte = 0x934, kModeByte = 0x93A, kFailures = 0x914;
inline constexpr uint32_t kInputs = 0xF04, kClutch = 0xF0C, kPending = 0xF28, kPhase = 0xF2C, kWear = 0xF40;
inline constexpr uint32_t kScale = 0xF44, kBrokenGear = 0xF50, kGearboxThreshold = 0xF54, kEngineThreshold = 0xF58;
inline constexpr uint32_t kLastGear = 0x1018, kGearboxReliability = 0x1020, kWord10c8 = 0x10C8, kAllowed = 0x10CC;
// From the car table: +0x665C -> an object whose +0x1C is the player's physics record.
inline constexpr uint32_t kPlayerHolder = 0x665C, kHolderPhysics = 0x1C;
// Each car's gear word lies before its state record.
inline constexpr int32_t kCarGear = -0x98;
inline constexpr uint32_t kShotDelaySteps = 20;
}  // namespace gearbox

struct GearboxDiag {
  uint32_t table = 0;
  double lastSearch = -1e9;
  uint64_t steps = 0, lastPlayerChange = 0;
  std::array<int32_t, 22> gears{};
  bool gearsRecorded = false;
  uint64_t changes = 0, jumps = 0, playerJumps = 0;
  double lastSummary = -1e9;
  std::array<uint32_t, 5> inputSignature{};
  bool signatureRecorded = false;
  uint32_t inputLines = 0, shotRequests = 0;
};
GearboxDiag& gearboxDiag();  // game thread only
void resetGearboxDiag();     // tests

// The race update's step count (the race-update hook keeps it for the log).
void noteRaceStepArgument(uint32_t steps);
// The player's physics record through the car table; 0 when there is none.
uint32_t playerPhysicsRecord(const uint8_t* rdram, uint32_t table);
void logGearboxState(const uint8_t* rdram, std::string_view label, uint32_t physics, uint32_t ra, uint32_t bits);
// One race step of the gear tracking at `now` (seconds).
void gearStep(const uint8_t* rdram, double now, GearboxDiag& diag);

void hookGearStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookGearBroken(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookFailuresApplied(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The four threshold functions: 0x184E00, 0x184F38, 0x185010, 0x1850E0.
void hookGearboxThresholds(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookGearboxPrepare(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookGearboxRepair(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookGearboxRepairAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotGearStep, g_slotGearBroken, g_slotFailuresApplied, g_slotGearboxThresholds,
    g_slotGearboxPrepare, g_slotGearboxRepair, g_slotGearboxRepairAll;

// With VEXRA_MARCHAS_DIAG non-zero: the seven hooks in their order, and
// from 2 on the gear watch thread.
void installGearboxHooks(PS2Runtime* runtime);

}  // namespace velk::game
