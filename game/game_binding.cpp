// The game layer attaches itself to the game's boot ELF: when that ELF (by
// its file name and entry point) is loaded, installGameLayer runs.

#include "core/game_overrides.h"
#include "game/game_layer.h"

namespace {

const GameOverrideRegistrar gameLayer({
    .displayName = "Vexra (SLES-91357)",
    .bootFileName = velk::game::kGameBootFile,
    .entryPc = velk::game::kGameEntryPc,
    .elfCrc32 = 0,
    .apply = velk::game::installGameLayer,
});

}  // namespace
