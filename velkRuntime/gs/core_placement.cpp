// Core placement of the GS workers over the Linux CPU topology (sysfs) and
// thread affinity.
#include "core_placement.h"

#include "gs.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Chooses the CPUs that the GS workers and the EE thread may run on, and applies the choice as
// affinity masks. The CPU topology is read from sysfs into flat tables of CPUs, core numbers and
// speed classes, which the placement object uses to reserve a core for the EE and to pick a mask
// for a worker's class. Reserving or releasing a core overwrites the masks of the other threads
// and then raises a counter. Workers compare that counter at each batch and reapply their own mask
// when it has moved. The free functions at the end share one process-wide placement, built on
// first use.
bool readFileText(const std::string& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  // The delimiter is a NUL, so a text file is read whole, line breaks included; an empty file
  // still counts as read.
  std::getline(in, out, '\0');
  return true;
}

// Leaves the output untouched on failure, which lets callers preset a default. Text after the
// digits is ignored, so "3" with a line break gives 3.
bool readFileNumber(const std::string& path, int64_t& out) {
  std::string text;
  if (!readFileText(path, text)) return false;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  out = value;
  return true;
}

// A sysfs CPU list: "0-3,8,10-11".
std::set<uint32_t> parseCpuList(const std::string& text) {
  std::set<uint32_t> cpus;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) {
    const char* p = part.c_str();
    char* end = nullptr;
    const unsigned long first = std::strtoul(p, &end, 10);
    // Skips a part with no number in it, such as an empty one.
    if (end == p) continue;
    unsigned long last = first;
    if (*end == '-') {
      const char* q = end + 1;
      last = std::strtoul(q, &end, 10);
      // A dash with no number after it counts as a single CPU: "5-" gives 5.
      if (end == q) last = first;
    }
    // The 4096 limit bounds the work for a huge range; a reversed one such as "7-3" adds nothing.
    for (unsigned long cpu = first; cpu <= last && cpu < 4096; ++cpu) cpus.insert(uint32_t(cpu));
  }
  return cpus;
}

std::vector<uint32_t> listCpus(const std::string& cpuRoot) {
  std::vector<uint32_t> cpus;
  DIR* dir = opendir(cpuRoot.c_str());
  if (!dir) return cpus;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // Requires a digit after the prefix, which passes over neighbours such as cpufreq and cpuidle.
    if (std::strncmp(name, "cpu", 3) != 0 || name[3] < '0' || name[3] > '9') continue;
    char* end = nullptr;
    const unsigned long cpu = std::strtoul(name + 3, &end, 10);
    // CPU numbers index the topology's arrays, so anything from kMaxSets up is dropped.
    if (*end != '\0' || cpu >= CpuSetTopology::kMaxSets) continue;
    // A CPU without an online file counts as online; only an explicit 0 excludes it.
    int64_t online = 1;
    if (readFileNumber(cpuRoot + "/" + name + "/online", online) && online == 0) continue;
    cpus.push_back(uint32_t(cpu));
  }
  closedir(dir);
  // readdir promises no order, and cores are numbered by first appearance, so sorting keeps the
  // numbering stable.
  std::sort(cpus.begin(), cpus.end());
  return cpus;
}

}  // namespace

CpuSetTopology readCpuTopology(const std::string& sysfsRoot) {
  CpuSetTopology t;
  const std::string cpuRoot = sysfsRoot + "/devices/system/cpu";
  const std::vector<uint32_t> cpus = listCpus(cpuRoot);
  if (cpus.empty()) return t;

  // Efficiency class: the hybrid lists first, else the capacity ranks.
  std::map<uint32_t, uint32_t> classOf;
  std::string coreList, atomList;
  const bool hasCore = readFileText(sysfsRoot + "/devices/cpu_core/cpus", coreList);
  const bool hasAtom = readFileText(sysfsRoot + "/devices/cpu_atom/cpus", atomList);
  if (hasCore && hasAtom) {
    const std::set<uint32_t> performance = parseCpuList(coreList);
    // The second list only has to exist; any CPU missing from the first one gets class 0.
    for (uint32_t cpu : cpus) classOf[cpu] = performance.count(cpu) ? 1 : 0;
  } else {
    std::map<uint32_t, int64_t> capacity;
    std::set<int64_t> values;
    for (uint32_t cpu : cpus) {
      int64_t value = 0;
      if (readFileNumber(cpuRoot + "/cpu" + std::to_string(cpu) + "/cpu_capacity", value)) {
        capacity[cpu] = value;
        values.insert(value);
      }
    }
    for (uint32_t cpu : cpus) {
      // A CPU without a capacity counts as one of the fastest.
      const auto found = capacity.find(cpu);
      // The rank is the position among the distinct capacities. With 512, 512 and 1024 the ranks
      // are 0, 0 and 1, and a CPU without a capacity gets 1. If no CPU has one, all get 0 and the
      // machine is not hybrid.
      const size_t rank = found == capacity.end()
                              ? (values.empty() ? 0 : values.size() - 1)
                              : size_t(std::distance(values.begin(), values.find(found->second)));
      classOf[cpu] = uint32_t(std::min<size_t>(rank, 255));
    }
  }

  // Core index: each (package, core_id) pair numbered in order of appearance.
  std::map<std::pair<int64_t, int64_t>, uint32_t> coreIndex;
  uint32_t highest = 0, lowest = 255;
  for (uint32_t cpu : cpus) {
    const std::string topology = cpuRoot + "/cpu" + std::to_string(cpu) + "/topology/";
    // Defaults for missing topology files: package 0 and the CPU's own number, which makes each
    // CPU a core of its own.
    int64_t package = 0, core = int64_t(cpu);
    readFileNumber(topology + "physical_package_id", package);
    readFileNumber(topology + "core_id", core);
    const auto key = std::make_pair(package, core);
    auto found = coreIndex.find(key);
    // The size is taken before the insertion, so the first pair becomes core 0.
    if (found == coreIndex.end()) found = coreIndex.emplace(key, uint32_t(coreIndex.size())).first;
    const uint8_t coreByte = uint8_t(std::min<uint32_t>(found->second, 255));
    const uint8_t cls = uint8_t(classOf[cpu]);
    t.classOfProcessor[cpu] = cls;
    t.coreOfProcessor[cpu] = coreByte;
    // allSets, coreOfSet and classOfSet share one index, in ascending CPU order.
    t.allSets[t.allSetCount] = cpu;
    t.coreOfSet[t.allSetCount] = coreByte;
    t.classOfSet[t.allSetCount] = cls;
    ++t.allSetCount;
    highest = std::max<uint32_t>(highest, cls);
    lowest = std::min<uint32_t>(lowest, cls);
  }
  // The highest class found is the fast one. On a machine with a single class all CPUs land in
  // performanceSets and otherSets stays empty.
  t.performanceClass = uint8_t(highest);
  for (uint32_t i = 0; i < t.allSetCount; ++i) {
    if (t.classOfSet[i] == t.performanceClass)
      t.performanceSets[t.performanceSetCount++] = t.allSets[i];
    else
      t.otherSets[t.otherSetCount++] = t.allSets[i];
  }
  t.hybrid = lowest != highest;
  return t;
}

// Read once, on first use; a CPU going on or offline later is not noticed.
const CpuSetTopology& querySystemCpuSets() {
  static const CpuSetTopology topology = readCpuTopology("/sys");
  return topology;
}

GsCorePlacement::GsCorePlacement(const CpuSetTopology& topology, int32_t mode, CpuAffinityOps& ops)
    : m_topology(topology), m_mode(mode), m_ops(ops) {}

namespace {

// The EE core a thread's class-3 selection was built for; a thread that stays
// in class 3 while the EE's core changes must still move.
thread_local int32_t t_class3EeCore = -2;

// The EE placements a thread's selection was last applied after, and over
// which placement object (the process has one; tests make several).
struct SeenPlacements {
  const GsCorePlacement* owner = nullptr;
  uint32_t placements = 0;
};
thread_local SeenPlacements t_seenPlacements;

std::vector<uint32_t> listOf(const uint32_t* sets, uint32_t count) {
  return std::vector<uint32_t>(sets, sets + count);
}

}  // namespace

void GsCorePlacement::applyClass(int32_t threadClass) {
  const CpuSetTopology& t = m_topology;
  switch (threadClass) {
    case 0:
      // Cleared on every machine: a thread coming back from class 3 must lose
      // the old EE exclusion even where nothing is hybrid.
      m_ops.setThreadCpus({});
      break;
    case 1:
      if (t.hybrid) m_ops.setThreadCpus(listOf(t.performanceSets, t.performanceSetCount));
      break;
    case 2:
      if (t.hybrid) m_ops.setThreadCpus(listOf(t.otherSets, t.otherSetCount));
      break;
    case 3: {
      const int32_t ee = eeReservedCore();
      t_class3EeCore = ee;
      if (ee < 0) {
        m_ops.setThreadCpus({});
        break;
      }
      // Leaves out the whole core, SMT siblings included. With 8 cores of two CPUs and core 7
      // reserved, 14 of 16 CPUs remain.
      std::vector<uint32_t> cpus;
      for (uint32_t i = 0; i < t.allSetCount; ++i)
        if (t.coreOfSet[i] != uint32_t(ee)) cpus.push_back(t.allSets[i]);
      m_ops.setThreadCpus(cpus);
      break;
    }
    default:
      if (t.hybrid) m_ops.setThreadCpus({});
      break;
  }
}

// Runs on the worker itself, once per batch, because masks and thread-locals belong to the calling
// thread. threadClass carries the class last applied from one call to the next.
void GsCorePlacement::applyGsCoreSelection(int32_t& threadClass, uint32_t& batches,
                                           uint32_t& onEfficiencyCores, bool isBandWorker) {
  const int32_t ee = eeReservedCore();
  // Class 3 means anywhere but the EE's core and is used only while one is reserved. In mode 2,
  // for example, band workers get class 2 while the others get 3, or 0 without a reservation.
  int32_t wanted;
  if (isBandWorker && abExperimentMode.load(std::memory_order_relaxed) == 14)
    wanted = 2;
  else if (m_mode == 0 || (!isBandWorker && m_mode == 2))
    wanted = ee >= 0 ? 3 : 0;
  else
    wanted = m_mode;
  // An EE placement since this thread's last batch overwrote its selection
  // with the process default, whatever its class.
  const uint32_t placements = m_placements.load(std::memory_order_acquire);
  // A thread new to this placement has no earlier count to compare, so this stays false and the
  // class check decides. A thread that last saw count 1 and now reads 2 reapplies even if its
  // class is unchanged.
  const bool overwritten = t_seenPlacements.owner == this && t_seenPlacements.placements != placements;
  t_seenPlacements = {this, placements};
  if (wanted != threadClass || overwritten || (wanted == 3 && t_class3EeCore != ee)) {
    applyClass(wanted);
    threadClass = wanted;
  }
  ++batches;
  if (m_topology.hybrid) {
    // Samples the CPU once per batch, so the counter tells how many batches were seen on slower
    // cores, not how long they ran there.
    const int32_t cpu = m_ops.currentCpu();
    if (cpu >= 0 && m_topology.classOfProcessor[cpu & 255] != m_topology.performanceClass)
      ++onEfficiencyCores;
  }
}

// Must be called on the EE thread, since it pins its caller. Returns the reserved core's index, or
// -1 when nothing was reserved, which includes each call that disables.
int32_t GsCorePlacement::pinToPerformanceCores(bool enable) {
  const CpuSetTopology& t = m_topology;
  if (!enable) {
    m_eeReservedCore.store(-1, std::memory_order_relaxed);
    m_ops.setProcessDefaultCpus({});
    // Raised after the masks are overwritten; a worker that saw the new count earlier could
    // reapply its mask, lose it again and not notice.
    m_placements.fetch_add(1, std::memory_order_release);
    m_ops.setThreadCpus(t.hybrid ? listOf(t.performanceSets, t.performanceSetCount)
                                 : std::vector<uint32_t>{});
    return -1;
  }
  // Counts cores, not CPUs: 6 cores with 12 CPUs give 6, and the call returns with no mask
  // changed.
  std::set<uint32_t> cores(t.coreOfSet, t.coreOfSet + t.allSetCount);
  if (cores.size() < 7) return -1;
  int32_t core = -1;
  // Prefers the core the thread is already on, if it is of the fast class and not core 0.
  const int32_t cpu = m_ops.currentCpu();
  if (cpu >= 0 && cpu < int32_t(CpuSetTopology::kMaxSets) &&
      t.classOfProcessor[cpu] == t.performanceClass && t.coreOfProcessor[cpu] != 0)
    core = t.coreOfProcessor[cpu];
  // Otherwise searches from the last CPU down, so low-numbered cores are the last resort.
  for (uint32_t i = t.allSetCount; core < 0 && i-- > 0;)
    if (t.classOfSet[i] == t.performanceClass) core = t.coreOfSet[i];
  if (core < 0) return -1;
  std::vector<uint32_t> own, others;
  for (uint32_t i = 0; i < t.allSetCount; ++i) {
    // The reserved core's CPUs never go into others, even those beyond the eight that own accepts.
    if (t.coreOfSet[i] != uint32_t(core))
      others.push_back(t.allSets[i]);
    else if (own.size() < 8)
      own.push_back(t.allSets[i]);
  }
  m_ops.setThreadCpus(own);
  m_ops.setProcessDefaultCpus(others);
  // Stored before the release increment, so a worker that sees the new count with its acquire load
  // can also see this core.
  m_eeReservedCore.store(core, std::memory_order_relaxed);
  m_placements.fetch_add(1, std::memory_order_release);
  return core;
}

namespace {

// Thread affinity through the kernel, never wider than the CPUs the process
// was started with (taskset and container limits stay in force).
class LinuxAffinityOps final : public CpuAffinityOps {
public:
  LinuxAffinityOps() {
    CPU_ZERO(&m_initial);
    // Reads the mask of the thread that first asks for these operations. If that fails, no CPU is
    // ruled out.
    if (sched_getaffinity(0, sizeof m_initial, &m_initial) != 0)
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &m_initial);
  }
  void setThreadCpus(const std::vector<uint32_t>& cpus) override {
    const cpu_set_t mask = maskOf(cpus);
    pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
  }
  // Linux has no process-wide mask to set, so the mask is written to each thread listed at this
  // moment. A thread created later inherits its creator's mask.
  void setProcessDefaultCpus(const std::vector<uint32_t>& cpus) override {
    const cpu_set_t mask = maskOf(cpus);
    const pid_t self = pid_t(syscall(SYS_gettid));
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
      const pid_t tid = pid_t(std::atoi(entry->d_name));
      // The entries "." and ".." convert to 0 and are skipped. Skipping the caller preserves the
      // mask it has just been given.
      if (tid > 0 && tid != self) sched_setaffinity(tid, sizeof mask, &mask);
    }
    closedir(dir);
  }
  int32_t currentCpu() override { return sched_getcpu(); }

private:
  cpu_set_t maskOf(const std::vector<uint32_t>& cpus) const {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (uint32_t cpu : cpus)
      if (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &m_initial)) CPU_SET(cpu, &mask);
    // An empty result falls back to the starting mask, which is how an empty list lifts a
    // restriction. Starting from CPUs 0-3, a request for 2, 3 and 8 gives 2 and 3, while one for 8
    // and 9 gives 0-3.
    if (CPU_COUNT(&mask) == 0) mask = m_initial;
    return mask;
  }

  cpu_set_t m_initial;
};

}  // namespace

CpuAffinityOps& systemCpuAffinityOps() {
  static LinuxAffinityOps ops;
  return ops;
}

GsCorePlacement& gsCorePlacement() {
  static GsCorePlacement placement(querySystemCpuSets(), [] {
    const char* value = std::getenv("VELK_GS_NUCLEOS");
    // An unset variable and a text that is not a number both give mode 0.
    return value ? int32_t(std::atoi(value)) : 0;
  }(), systemCpuAffinityOps());
  return placement;
}

void applyGsCoreSelection(int32_t& threadClass, uint32_t& batches, uint32_t& onEfficiencyCores,
                          bool isBandWorker) {
  gsCorePlacement().applyGsCoreSelection(threadClass, batches, onEfficiencyCores, isBandWorker);
}

int32_t pinToPerformanceCores(bool enable) { return gsCorePlacement().pinToPerformanceCores(enable); }
