// HUD mode: the three hooks on the game's HUD build, rebuild and draw. See
// hud_mode.h. Game thread only: the map of built records needs no lock.
#include "game/hud_mode.h"

#include "game/game_layer.h"
#include "game/slot_call.h"

#include "core/ps2_runtime.h"

#include <array>
#include <cstring>
#include <iostream>
#include <map>

namespace velk::game {
namespace {

using namespace hud;

GuestFunction g_slotElement = nullptr, g_slotRebuild = nullptr, g_slotDraw = nullptr;
// HUD record -> its active list was last rebuilt in minimal mode (absent: no).
std::map<uint32_t, bool> g_builtMinimal;
int32_t g_lastPrintedMode = 0;

uint32_t elementBlock(const uint8_t* rdram, uint32_t record) {
  const uint32_t index = guestRead32(rdram, guestRead32(rdram, record + kDescription) + kDescriptionIndex);
  return index * kBlockStride + guestRead32(rdram, kElementBlocks) + kBlockOffset;
}

}  // namespace

const char* hudModeName(int32_t mode) { return mode == 1 ? "minimo" : mode == 2 ? "oculto" : "completo"; }

bool hudBuiltMinimal(uint32_t record) {
  const auto found = g_builtMinimal.find(record);
  return found != g_builtMinimal.end() && found->second;
}

void resetHudMode() {
  g_builtMinimal.clear();
  g_lastPrintedMode = 0;
}

// A freshly built record holds the full active list.
void hookHudElement(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t record = argument(ctx, 0);
  g_slotElement(rdram, ctx, runtime);
  g_builtMinimal[record] = false;
}

void hookHudRebuild(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t record = argument(ctx, 0);
  const int32_t mode = readHudMode();
  const bool minimal = mode == 1;
  g_builtMinimal[record] = minimal;
  if (minimal) {
    // The left-out elements read as disabled for the rebuild only; their
    // words go back once the game's function is done, also on an unwind (a
    // rebuild cut short then counts as not minimal, so the next frame
    // rebuilds it again).
    const uint32_t block = elementBlock(rdram, record);
    std::array<uint32_t, std::size(kLeftOut)> saved;
    for (size_t i = 0; i < saved.size(); ++i) {
      saved[i] = guestRead32(rdram, block + kLeftOut[i]);
      guestWrite32(rdram, block + kLeftOut[i], 0);
    }
    bool completed = false;
    ScopeGuard restore([&] {
      for (size_t i = 0; i < saved.size(); ++i) guestWrite32(rdram, block + kLeftOut[i], saved[i]);
      if (!completed) g_builtMinimal[record] = false;
    });
    completed = runSlotToCompletion(g_slotRebuild, rdram, ctx, runtime) == SlotRun::Returned;
  } else {
    g_slotRebuild(rdram, ctx, runtime);
  }
  const uint32_t count = (guestRead32(rdram, record + kActiveEnd) - guestRead32(rdram, record + kActiveBegin)) / 4;
  eventLine(std::cout, "hud") << "activos del HUD 0x" << std::hex << record << std::dec << " rehechos"
                              << (minimal ? " (minimo)" : "") << ": " << count << '\n';
}

void hookHudMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t mode = readHudMode();
  if (mode != g_lastPrintedMode) {
    eventLine(std::cout, "hud") << "hud = " << hudModeName(mode) << '\n';
    g_lastPrintedMode = mode;
  }
  if (mode == 2) {
    ctx->pc = returnAddress(ctx);
    return;
  }
  if ((mode == 1) != hudBuiltMinimal(argument(ctx, 0))) {
    // The game's own rebuild, called as the draw would: same a0, then the
    // draw goes on with its registers as they were. They go back on an
    // unwind too, so the thread resumes at the draw's entry with the draw's
    // own arguments (the rebuild cut short counts as not done, and the draw
    // starts it again) rather than with the rebuild's registers.
    GuestQuad savedGpr[32];
    std::memcpy(savedGpr, ctx->gpr, sizeof(savedGpr));
    const uint32_t savedPc = ctx->pc;
    ScopeGuard restore([&] {
      std::memcpy(ctx->gpr, savedGpr, sizeof(savedGpr));
      ctx->pc = savedPc;
    });
    ctx->pc = kRebuildHook;
    hookHudRebuild(rdram, ctx, runtime);
  }
  g_slotDraw(rdram, ctx, runtime);
}

void installHudHooks(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kElementHook, hookHudElement, g_slotElement, "hookHudElement");
  hookGuestFunction(runtime, kRebuildHook, hookHudRebuild, g_slotRebuild, "hookHudRebuild");
  hookGuestFunction(runtime, kDrawHook, hookHudMode, g_slotDraw, "hookHudMode");
  std::cout << "[vexra:hud] hud = " << hudModeName(readHudMode()) << '\n';
}

}  // namespace velk::game
