#pragma once
// The race HUD in the player's mode: `completo` (the game's HUD), `minimo`
// (speedometer with the gear, position and flags) or `oculto` (nothing). The
// game builds a HUD record, rebuilds its active-element list from per-element
// enable words and draws it every frame. The minimal HUD is a rebuild made
// while the enable words of the other elements read 0 (put back at once);
// the hidden one skips the draw. The mode can change at any frame (options
// menu, HUD key, photo mode), so the draw rebuilds a HUD whose last build
// does not match it.
//
// Contents (hud_mode.cpp): installHudHooks, hudModeName, the three hooks,
// hudBuiltMinimal and resetHudMode for the tests.

#include "core/guest_types.h"

#include <cstdint>

class PS2Runtime;

namespace velk::game {

namespace hud {
inline constexpr uint32_t kElementHook = 0x1F'6698, kRebuildHook = 0x1F'6C60, kDrawHook = 0x1F'6BB0;
inline constexpr uint32_t kDescription = 0x00, kDescriptionIndex = 0x24;  // R -> description, its HUD index
inline constexpr uint32_t kActiveBegin = 0x1C, kActiveEnd = 0x20;
inline constexpr uint32_t kElementBlocks = 0x3F'E588;  // word: base of the per-HUD element blocks
inline constexpr uint32_t kBlockStride = 120, kBlockOffset = 0x38;
// The enable words of the elements the minimal HUD leaves out, in a block.
inline constexpr uint32_t kLeftOut[] = {4, 8, 12, 20, 32, 36, 40, 44, 48, 52};
}  // namespace hud

// Hooks 0x1F6698, 0x1F6C60 and 0x1F6BB0 and prints the current mode.
void installHudHooks(PS2Runtime* runtime);
const char* hudModeName(int32_t mode);  // "completo", "minimo", "oculto"
void hookHudElement(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookHudRebuild(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookHudMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Whether the record's active list was last rebuilt in minimal mode.
bool hudBuiltMinimal(uint32_t record);
void resetHudMode();  // tests

}  // namespace velk::game
