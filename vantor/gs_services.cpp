// What the GS device expects of the program around it, answered for the
// bridge: the game layer's experiment switch is never set here.
#include <atomic>
#include <cstdint>

std::atomic<int32_t> abExperimentMode{0};
