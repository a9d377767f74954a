#pragma once
// Core placement of the GS worker threads ("GS GIF", "GS raster", "GS banda n")
// and the EE thread's own core.
//
// A hybrid processor mixes fast performance cores with slower efficiency
// cores; a GS worker that lands on an efficiency core stalls the whole frame.
// Each GS worker re-applies its placement class at the start of every batch,
// so a core given to the EE (or taken back) moves the workers at their next
// batch. Placement is a performance measure only: no result depends on it.
//
// On Linux the topology comes from sysfs: the CPUs of /sys/devices/cpu_core
// and /sys/devices/cpu_atom on a hybrid Intel part, else cpu_capacity of each
// CPU (ARM big.LITTLE and friends), else every CPU is of one class; the core
// of a CPU is its (physical_package_id, core_id) pair. A "CPU set" is a CPU
// number, a thread's selection is its affinity mask (pthread_setaffinity_np),
// and the process default, which Linux does not have, becomes the affinity of
// every other thread of the process. Power throttling has no Linux equivalent
// and is left alone.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What the placement knows of the machine, built once per process.
struct CpuSetTopology {
  static constexpr uint32_t kMaxSets = 256;
  uint8_t classOfProcessor[kMaxSets] = {};  // efficiency class by CPU number
  uint8_t performanceClass = 0;             // the highest class found
  uint32_t performanceSets[kMaxSets] = {};
  uint32_t performanceSetCount = 0;
  uint32_t otherSets[kMaxSets] = {};
  uint32_t otherSetCount = 0;
  uint32_t allSets[kMaxSets] = {};  // CPU numbers in ascending order
  uint32_t allSetCount = 0;
  uint8_t coreOfSet[kMaxSets] = {};   // core index of each entry of allSets
  uint8_t classOfSet[kMaxSets] = {};  // efficiency class of each entry of allSets
  uint8_t coreOfProcessor[kMaxSets] = {};
  bool hybrid = false;  // the lowest and the highest class differ
};

// Reads the topology below a sysfs root ("/sys" on a real machine; tests build
// a fake tree in a temporary folder). An unreadable tree gives an empty,
// non-hybrid topology.
CpuSetTopology readCpuTopology(const std::string& sysfsRoot);

// The process-wide topology of the real machine, read on first use.
const CpuSetTopology& querySystemCpuSets();

// What placement does to threads; the real one calls the kernel, tests record.
class CpuAffinityOps {
public:
  virtual ~CpuAffinityOps() = default;
  // An empty list clears the calling thread's selection (every CPU the
  // process was started with).
  virtual void setThreadCpus(const std::vector<uint32_t>& cpus) = 0;
  // The selection of every thread of the process but the caller.
  virtual void setProcessDefaultCpus(const std::vector<uint32_t>& cpus) = 0;
  // CPU the calling thread runs on, or -1.
  virtual int32_t currentCpu() = 0;
};

// The placement rules over one topology. Placement classes:
//   0 no restriction (selection cleared on a hybrid machine)
//   1 performance cores of a hybrid machine
//   2 efficiency cores of a hybrid machine
//   3 every core but the EE's (no restriction while the EE has none)
// VELK_GS_NUCLEOS picks the mode: 0 (default) every GS thread avoids the EE's
// core once it has one; 1 all GS threads on performance cores; 2 band workers
// on efficiency cores; 3 as 0 for every thread.
class GsCorePlacement {
public:
  GsCorePlacement(const CpuSetTopology& topology, int32_t mode, CpuAffinityOps& ops);

  // Called by a GS worker at the start of each batch; threadClass is the
  // thread's current class (0 when it starts), the counters count batches and
  // batches begun on an efficiency core.
  void applyGsCoreSelection(int32_t& threadClass, uint32_t& batches, uint32_t& onEfficiencyCores,
                            bool isBandWorker);
  // Gives the calling (game) thread a core of its own, or takes it back with
  // false. Returns the core index given, or -1.
  int32_t pinToPerformanceCores(bool enable);
  int32_t eeReservedCore() const { return m_eeReservedCore.load(std::memory_order_relaxed); }

private:
  void applyClass(int32_t threadClass);

  const CpuSetTopology& m_topology;
  const int32_t m_mode;
  CpuAffinityOps& m_ops;
  std::atomic<int32_t> m_eeReservedCore{-1};
  // Counts the EE placements (given or taken back): each one rewrites every
  // other thread's selection, so a worker whose class did not change applies
  // it again at its next batch.
  std::atomic<uint32_t> m_placements{0};
};

// The kernel's affinity calls for this process (one per process; the game
// layer's own placement of the game thread uses it too).
CpuAffinityOps& systemCpuAffinityOps();

// The process-wide placement over the real machine (VELK_GS_NUCLEOS read once).
GsCorePlacement& gsCorePlacement();
void applyGsCoreSelection(int32_t& threadClass, uint32_t& batches, uint32_t& onEfficiencyCores,
                          bool isBandWorker);
int32_t pinToPerformanceCores(bool enable);
