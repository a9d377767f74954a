#pragma once
// Damage in the race the game prepares. The profile's race mode records say
// whether damage is on for each kind of race, but the game's race preparation
// (0x1E6AC8) does not always carry that into the prepared race's flags, so a
// race mode with damage on could race without it. The hook runs the game's
// preparation to its end and then sets the prepared race's damage bits when
// the mode's own record asks for damage and is the record of this race.
// VEXRA_DANOS_CORTE (non-zero) leaves the game's preparation as it is.
//
// Contents (damage.cpp): raceModeSlot, hookDamageScale.

#include "core/guest_types.h"

#include <cstdint>
#include <optional>

class PS2Runtime;
struct R5900Context;

namespace velk::game {

namespace damage {
inline constexpr uint32_t kPreparationDistance = 0xF8, kPreparationFlags = 0x120, kDamageOn = 0xC000;
inline constexpr uint32_t kModeDispatch = 0x44'9648;  // the game's jump table by race mode, 6..28
inline constexpr uint32_t kModeRecords = 0x7C, kModeRecordSize = 8, kModeFlags = 4, kModeDamage = 0x10;
}  // namespace damage

// The profile's race-mode record (0..6) the game uses for race mode `mode`,
// read from the targets of the game's own dispatch by mode; none for a
// target the game does not have.
std::optional<uint32_t> raceModeSlot(const uint8_t* rdram, uint32_t mode);

// a0 = race preparation, a1 = profile.
void hookDamageScale(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotDamageScale;

}  // namespace velk::game
