// The damage fix of the race preparation. See damage.h.
#include "game/damage.h"

#include "game/game_layer.h"
#include "game/slot_call.h"

#include "core/r5900_context.h"

#include <cstdlib>
#include <iostream>
#include <utility>

namespace velk::game {

using namespace damage;

GuestFunction g_slotDamageScale = nullptr;

namespace {

constexpr uint32_t kHookAddress = 0x1E'6AC8;

// Read at each race preparation (a few times a run).
bool fixSwitchedOff() {
  const char* text = std::getenv("VEXRA_DANOS_CORTE");
  return text && std::atoi(text) != 0;
}

}  // namespace

std::optional<uint32_t> raceModeSlot(const uint8_t* rdram, uint32_t mode) {
  if (mode < 6 || mode > 28) return 1;
  // The targets of the game's dispatch and the race-mode record each one prepares.
  static constexpr std::pair<uint32_t, uint32_t> kTargets[] = {
      {0x1E'8DD8, 1}, {0x1E'8E10, 1}, {0x1E'8DE0, 5}, {0x1E'8DE8, 2},
      {0x1E'8DF0, 3}, {0x1E'8DF8, 4}, {0x1E'8E00, 0}, {0x1E'8E08, 6},
  };
  const uint32_t target = guestRead32(rdram, kModeDispatch + 4 * mode);
  for (const auto& [address, slot] : kTargets)
    if (address == target) return slot;
  return std::nullopt;
}

void hookDamageScale(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (ctx->pc != kHookAddress) {
    g_slotDamageScale(rdram, ctx, runtime);
    return;
  }
  const uint32_t preparation = argument(ctx, 0), profile = argument(ctx, 1);
  // The preparation writes the race's flags on its way out, possibly after
  // giving the game thread up: only once the guest is back at the caller are
  // they final.
  if (runSlotToCompletion(g_slotDamageScale, rdram, ctx, runtime) != SlotRun::Returned) return;
  if (fixSwitchedOff() || !isValidGuestPointer(preparation) || !isValidGuestPointer(profile)) return;
  const uint32_t mode = guestRead32(rdram, profile);
  const std::optional<uint32_t> slot = raceModeSlot(rdram, mode);
  if (!slot) {
    std::cout << "[vexra:danos] AVISO: modo " << mode << " sin ranura conocida; no se toca\n";
    return;
  }
  const uint32_t record = profile + kModeRecords + kModeRecordSize * *slot;
  if (guestRead32(rdram, record) != guestRead32(rdram, preparation + kPreparationDistance)) {
    std::cout << "[vexra:danos] AVISO: la ranura " << *slot << " no es la de la carrera; no se toca\n";
    return;
  }
  const uint32_t flags = guestRead32(rdram, preparation + kPreparationFlags);
  if ((guestRead32(rdram, record + kModeFlags) & kModeDamage) == 0 || (flags & kDamageOn) == kDamageOn) return;
  guestWrite32(rdram, preparation + kPreparationFlags, flags | kDamageOn);
  eventLine(std::cout, "danos") << "modo " << mode << " ranura " << *slot << " distancia "
                                << guestReadFloat(rdram, record) << " prep ";
  hexWord(std::cout, preparation) << " + 0x120: ";
  hexWord(std::cout, flags) << " -> ";
  hexWord(std::cout, flags | kDamageOn) << '\n';
}

}  // namespace velk::game
