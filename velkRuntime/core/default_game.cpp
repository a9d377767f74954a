// Stand-in for the game layer until it arrives: only the experiment mode the
// core reads, held at its ordinary value. The game layer replaces this file
// when it brings its VEXRA_AB* switches.

#include "neighbour_services.h"

std::atomic<int32_t> abExperimentMode{0};
