// The A/B experiment mode the core and the sound unit compare with their
// variant numbers. The game layer sets it from its VEXRA_AB* switches; until
// those are read it holds 0, the ordinary run, where no variant applies.

#include "core/neighbour_services.h"

std::atomic<int32_t> abExperimentMode{0};
