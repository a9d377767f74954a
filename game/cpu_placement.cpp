// The game thread's core placement and the A/B mode list. See cpu_placement.h.
#include "game/cpu_placement.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velk::game {

// Reads the experiment's mode numbers out of text, and lets a thread move itself onto the faster
// cores and check where it runs. The placement and the core check act only when the topology is
// marked hybrid; on other machines the affinity is left untouched and the check is false. The
// shared object at the end is built on its first use.
std::vector<int32_t> parseAbModeList(std::string_view text) {
  std::vector<int32_t> modes;
  const std::string owned(text);  // strtol needs the terminating zero
  const char* cursor = owned.c_str();
  while (*cursor != '\0') {
    char* end = nullptr;
    const long value = std::strtol(cursor, &end, 10);
    // With no digits to read, strtol leaves end at cursor, and without this stop the loop would
    // never advance. "75,,76" therefore yields {75}, because just one comma is skipped.
    if (end == cursor) break;
    modes.push_back(static_cast<int32_t>(value));
    cursor = end;
    if (*cursor == ',') ++cursor;
  }
  if (modes.empty()) modes.push_back(1);
  return modes;
}

GameThreadPlacement::GameThreadPlacement(const CpuSetTopology& topology, CpuAffinityOps& ops)
    : m_topology(topology), m_ops(ops) {}

void GameThreadPlacement::setPerformanceCorePlacement(bool on) {
  // No power-throttling state to set on Linux (see the header); only the CPUs.
  if (!m_topology.hybrid) return;
  if (on)
    m_ops.setThreadCpus(std::vector<uint32_t>(m_topology.performanceSets,
                                              m_topology.performanceSets + m_topology.performanceSetCount));
  else
    m_ops.setThreadCpus({});
}

bool GameThreadPlacement::runningOnEfficiencyCore() {
  if (!m_topology.hybrid) return false;
  const int32_t cpu = m_ops.currentCpu();
  return cpu >= 0 && m_topology.classOfProcessor[cpu & 255] != m_topology.performanceClass;
}

uint32_t GameThreadPlacement::countParkedCpuSets() {
  // Marked as listed only once there is a set to print, so an empty topology does not use up the
  // listing.
  if (!m_listed && m_topology.allSetCount > 0) {
    m_listed = true;
    for (uint32_t i = 0; i < m_topology.allSetCount; ++i)
      std::fprintf(stderr, "[vexra:nucleos] id=%u logico=%u nucleo=%u clase=%u banderas=0x%02x planificacion=%u\n",
                   m_topology.allSets[i], m_topology.allSets[i], unsigned(m_topology.coreOfSet[i]),
                   unsigned(m_topology.classOfSet[i]), 0u, 0u);
  }
  return 0;  // Linux does not park CPUs
}

GameThreadPlacement& gameThreadPlacement() {
  static GameThreadPlacement placement(querySystemCpuSets(), systemCpuAffinityOps());
  return placement;
}

}  // namespace velk::game
