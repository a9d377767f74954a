#pragma once
// The GS side's time total, in nanoseconds: what the EE-side threads have
// spent waiting for the GS so far (ring room, the wait for the "GS GIF"
// worker to catch up, the threaded backend's queue). The GS unit advances it
// atomically as it works; the VU1 runner reads its growth across each run.
// It lives with the word wait because the GS unit is also linked without the
// core (the bridge library, the fuzz targets) and both need the one copy.
#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> gsTimeTotal;
