// The game's own wheel library (its driver for a Driving Force Pro on port
// 0) is replaced by the input unit's host functions at its addresses in the
// game's boot ELF, when that ELF is loaded.

#include "core/game_overrides.h"
#include "input/input.h"

namespace {

void replaceWheelLibrary(PS2Runtime* runtime) { velk::input::installWheelLibraryHooks(runtime); }

const GameOverrideRegistrar wheelLibrary({
    .displayName = "biblioteca del volante (liblgdev)",
    .bootFileName = "SLES_913.57",
    .entryPc = 0,
    .elfCrc32 = 0,
    .apply = replaceWheelLibrary,
});

}  // namespace
