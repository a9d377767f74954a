#pragma once
// The game thread's placement on the performance cores of a hybrid processor
// and the A/B experiment's mode list, for the VIF1 launch step that drives the
// experiment and its statistics.
//
// The machine's CPU sets are the GS unit's topology (sysfs on Linux: a CPU
// number is a set, a thread's selection its affinity mask). What the other
// platform adds has no Linux counterpart and is left out on purpose: there is
// no per-thread or per-process power-throttling state to switch (the kernel's
// frequency governor is system-wide), and the kernel does not park CPUs (an
// offline CPU is simply gone from the topology), so no set ever counts as
// parked.
//
// Contents (cpu_placement.cpp): parseAbModeList, GameThreadPlacement.

#include "gs/core_placement.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velk::game {

// "75,76" -> {75, 76}: base-10 integers (leading blanks and a sign allowed),
// one ',' skipped after each; parsing stops at the first thing that is not a
// number. An empty result is {1}.
std::vector<int32_t> parseAbModeList(std::string_view text);

class GameThreadPlacement {
 public:
  GameThreadPlacement(const CpuSetTopology& topology, CpuAffinityOps& ops);
  // Calling thread: on a hybrid machine, the performance cores (on) or every
  // core (off); a machine of one class is left alone.
  void setPerformanceCorePlacement(bool on);
  // The calling thread runs on a core below the highest class now.
  bool runningOnEfficiencyCore();
  // Parked CPU sets (always 0 here, see above); the first call lists the sets
  // on standard error, one "[vexra:nucleos]" line each.
  uint32_t countParkedCpuSets();

 private:
  const CpuSetTopology& m_topology;
  CpuAffinityOps& m_ops;
  bool m_listed = false;
};

// Over the real machine's topology and affinity calls; the game thread only.
GameThreadPlacement& gameThreadPlacement();

}  // namespace velk::game
