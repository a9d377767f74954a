// Core placement of the GS workers, over fake sysfs trees (this machine is not
// hybrid) and a recording affinity layer.
#include "gs/core_placement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A sysfs tree in a temporary folder, removed at the end of the test.
struct FakeSysfs {
  fs::path root;
  FakeSysfs() {
    char pattern[] = "/tmp/vexra-sysfs-XXXXXX";
    root = mkdtemp(pattern);
  }
  ~FakeSysfs() { fs::remove_all(root); }
  void write(const std::string& relative, const std::string& text) {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
  }
  // cpuN with its core and, when given, its capacity.
  void cpu(uint32_t n, uint32_t core, int capacity = -1, uint32_t package = 0) {
    const std::string dir = "devices/system/cpu/cpu" + std::to_string(n);
    write(dir + "/topology/core_id", std::to_string(core));
    write(dir + "/topology/physical_package_id", std::to_string(package));
    if (capacity >= 0) write(dir + "/cpu_capacity", std::to_string(capacity));
  }
};

struct RecordingOps final : CpuAffinityOps {
  std::vector<std::vector<uint32_t>> threadCalls, processCalls;
  int32_t cpu = 0;
  void setThreadCpus(const std::vector<uint32_t>& cpus) override { threadCalls.push_back(cpus); }
  void setProcessDefaultCpus(const std::vector<uint32_t>& cpus) override { processCalls.push_back(cpus); }
  int32_t currentCpu() override { return cpu; }
};

// An Intel hybrid part: 4 performance cores with two threads each (CPUs 0-7),
// 8 efficiency cores (CPUs 8-15).
CpuSetTopology hybridTopology(FakeSysfs& sysfs) {
  for (uint32_t n = 0; n < 8; ++n) sysfs.cpu(n, n / 2 * 4);
  for (uint32_t n = 8; n < 16; ++n) sysfs.cpu(n, 16 + n);
  sysfs.write("devices/cpu_core/cpus", "0-7");
  sysfs.write("devices/cpu_atom/cpus", "8-15");
  return readCpuTopology(sysfs.root.string());
}

TEST(GsCorePlacement, HybridTopologyFromTheCoreAndAtomLists) {
  FakeSysfs sysfs;
  const CpuSetTopology t = hybridTopology(sysfs);
  EXPECT_TRUE(t.hybrid);
  EXPECT_EQ(t.allSetCount, 16u);
  EXPECT_EQ(t.performanceClass, 1);
  EXPECT_EQ(t.performanceSetCount, 8u);
  EXPECT_EQ(t.otherSetCount, 8u);
  EXPECT_EQ(t.otherSets[0], 8u);
  // Two threads of one performance core share its index; cores are numbered
  // in order of appearance.
  EXPECT_EQ(t.coreOfProcessor[0], t.coreOfProcessor[1]);
  EXPECT_EQ(t.coreOfProcessor[2], 1);
  EXPECT_EQ(t.coreOfProcessor[15], 11);
  EXPECT_EQ(t.classOfProcessor[3], 1);
  EXPECT_EQ(t.classOfProcessor[9], 0);
}

TEST(GsCorePlacement, CapacityRanksAndOfflineCpus) {
  FakeSysfs sysfs;
  sysfs.cpu(0, 0, 1024);
  sysfs.cpu(1, 1, 1024);
  sysfs.cpu(2, 2, 446);
  sysfs.cpu(3, 3, 446);
  sysfs.cpu(4, 4, 1024);
  sysfs.write("devices/system/cpu/cpu4/online", "0");
  const CpuSetTopology t = readCpuTopology(sysfs.root.string());
  EXPECT_TRUE(t.hybrid);
  EXPECT_EQ(t.allSetCount, 4u);
  EXPECT_EQ(t.performanceSetCount, 2u);
  EXPECT_EQ(t.classOfProcessor[2], 0);
  EXPECT_EQ(t.classOfProcessor[0], 1);
}

TEST(GsCorePlacement, AMissingTreeIsEmptyAndNotHybrid) {
  const CpuSetTopology t = readCpuTopology("/nonexistent-vexra-sysfs");
  EXPECT_FALSE(t.hybrid);
  EXPECT_EQ(t.allSetCount, 0u);
}

TEST(GsCorePlacement, UniformMachinesSelectNothingForClassesOneAndTwo) {
  FakeSysfs sysfs;
  for (uint32_t n = 0; n < 8; ++n) sysfs.cpu(n, n);
  const CpuSetTopology t = readCpuTopology(sysfs.root.string());
  ASSERT_FALSE(t.hybrid);
  for (int32_t mode : {1, 2}) {
    RecordingOps ops;
    GsCorePlacement placement(t, mode, ops);
    int32_t cls = 0;
    uint32_t batches = 0, efficient = 0;
    placement.applyGsCoreSelection(cls, batches, efficient, true);
    EXPECT_EQ(cls, mode);
    EXPECT_TRUE(ops.threadCalls.empty());
    EXPECT_EQ(batches, 1u);
    EXPECT_EQ(efficient, 0u);
  }
}

TEST(GsCorePlacement, HybridModesPickPerformanceOrEfficiencyCores) {
  FakeSysfs sysfs;
  const CpuSetTopology t = hybridTopology(sysfs);
  RecordingOps ops;
  GsCorePlacement placement(t, 2, ops);
  int32_t bandClass = 0, rasterClass = 0;
  uint32_t batches = 0, efficient = 0;
  ops.cpu = 9;
  placement.applyGsCoreSelection(bandClass, batches, efficient, true);
  ASSERT_EQ(ops.threadCalls.size(), 1u);
  EXPECT_EQ(ops.threadCalls[0], (std::vector<uint32_t>{8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(efficient, 1u);  // the batch began on CPU 9
  // Mode 2 leaves the raster worker unrestricted.
  placement.applyGsCoreSelection(rasterClass, batches, efficient, false);
  EXPECT_EQ(rasterClass, 0);
  EXPECT_EQ(ops.threadCalls.size(), 1u);
}

// Giving the EE its core sets every other thread to the process default;
// workers whose class stays (performance cores in mode 1, efficiency cores
// for band workers in mode 2) put their own selection back at the next batch,
// and again when the EE's core is taken back.
TEST(GsCorePlacement, WorkersOfAnUnchangedClassReapplyTheirSelectionAfterTheEePlacement) {
  FakeSysfs sysfs;
  const CpuSetTopology t = hybridTopology(sysfs);
  const std::vector<uint32_t> performance{0, 1, 2, 3, 4, 5, 6, 7}, efficiency{8, 9, 10, 11, 12, 13, 14, 15};
  for (const auto& [mode, expected] : {std::pair{1, performance}, std::pair{2, efficiency}}) {
    RecordingOps ops;
    GsCorePlacement placement(t, mode, ops);
    int32_t cls = 0;
    uint32_t batches = 0, efficient = 0;
    placement.applyGsCoreSelection(cls, batches, efficient, true);
    ASSERT_EQ(ops.threadCalls.size(), 1u) << mode;
    EXPECT_EQ(ops.threadCalls[0], expected) << mode;
    placement.applyGsCoreSelection(cls, batches, efficient, true);
    EXPECT_EQ(ops.threadCalls.size(), 1u) << "nothing changed, nothing applied";
    for (bool enable : {true, false}) {
      ops.cpu = 2;  // a performance core that is not core 0
      placement.pinToPerformanceCores(enable);
      ASSERT_FALSE(ops.processCalls.empty());
      ops.threadCalls.clear();
      placement.applyGsCoreSelection(cls, batches, efficient, true);
      EXPECT_EQ(cls, mode);
      ASSERT_EQ(ops.threadCalls.size(), 1u) << mode << " enable " << enable;
      EXPECT_EQ(ops.threadCalls[0], expected) << mode << " enable " << enable;
      placement.applyGsCoreSelection(cls, batches, efficient, true);
      EXPECT_EQ(ops.threadCalls.size(), 1u) << "once per placement";
    }
  }
}

CpuSetTopology eightCores(FakeSysfs& sysfs) {
  for (uint32_t n = 0; n < 16; ++n) sysfs.cpu(n, n % 8);
  return readCpuTopology(sysfs.root.string());
}

TEST(GsCorePlacement, GsThreadsLeaveTheEeCoreAtTheirNextBatch) {
  FakeSysfs sysfs;
  const CpuSetTopology t = eightCores(sysfs);
  RecordingOps ops;
  GsCorePlacement placement(t, 0, ops);
  int32_t cls = 0;
  uint32_t batches = 0, efficient = 0;
  placement.applyGsCoreSelection(cls, batches, efficient, false);
  EXPECT_TRUE(ops.threadCalls.empty());  // no EE core: unrestricted, nothing done

  ops.cpu = 3;  // the game thread runs on CPU 3, core 3
  EXPECT_EQ(placement.pinToPerformanceCores(true), 3);
  ASSERT_EQ(ops.threadCalls.size(), 1u);
  EXPECT_EQ(ops.threadCalls[0], (std::vector<uint32_t>{3, 11}));  // both threads of core 3
  ASSERT_EQ(ops.processCalls.size(), 1u);
  EXPECT_EQ(ops.processCalls[0].size(), 14u);

  ops.threadCalls.clear();
  placement.applyGsCoreSelection(cls, batches, efficient, true);
  EXPECT_EQ(cls, 3);
  ASSERT_EQ(ops.threadCalls.size(), 1u);
  EXPECT_EQ(ops.threadCalls[0].size(), 14u);
  for (uint32_t cpu : ops.threadCalls[0]) EXPECT_NE(cpu % 8, 3u);

  // Taken back: the next batch clears the selection again.
  placement.pinToPerformanceCores(false);
  ops.threadCalls.clear();
  placement.applyGsCoreSelection(cls, batches, efficient, true);
  EXPECT_EQ(cls, 0);
  ASSERT_EQ(ops.threadCalls.size(), 1u);
  EXPECT_TRUE(ops.threadCalls[0].empty());
}

TEST(GsCorePlacement, ModeThreeFollowsAChangeOfTheEeCore) {
  FakeSysfs sysfs;
  const CpuSetTopology t = eightCores(sysfs);
  RecordingOps ops;
  GsCorePlacement placement(t, 3, ops);
  int32_t cls = 0;
  uint32_t batches = 0, efficient = 0;
  placement.applyGsCoreSelection(cls, batches, efficient, false);
  ASSERT_EQ(ops.threadCalls.size(), 1u);
  EXPECT_TRUE(ops.threadCalls[0].empty());
  ops.cpu = 5;
  placement.pinToPerformanceCores(true);
  ops.threadCalls.clear();
  placement.applyGsCoreSelection(cls, batches, efficient, false);
  ASSERT_EQ(ops.threadCalls.size(), 1u);
  EXPECT_EQ(ops.threadCalls[0].size(), 14u);
}

TEST(GsCorePlacement, TheEeGetsNoCoreOnSmallMachines) {
  FakeSysfs sysfs;
  for (uint32_t n = 0; n < 12; ++n) sysfs.cpu(n, n % 6);
  const CpuSetTopology t = readCpuTopology(sysfs.root.string());
  RecordingOps ops;
  GsCorePlacement placement(t, 0, ops);
  EXPECT_EQ(placement.pinToPerformanceCores(true), -1);
  EXPECT_TRUE(ops.threadCalls.empty());
  EXPECT_EQ(placement.eeReservedCore(), -1);
}

TEST(GsCorePlacement, OnCoreZeroOrAnEfficiencyCoreTheEeTakesTheLastPerformanceCore) {
  FakeSysfs sysfs;
  const CpuSetTopology t = hybridTopology(sysfs);
  RecordingOps ops;
  GsCorePlacement placement(t, 0, ops);
  for (int32_t cpu : {0, 12}) {
    ops.cpu = cpu;
    ops.threadCalls.clear();
    EXPECT_EQ(placement.pinToPerformanceCores(true), 3);  // CPUs 6 and 7
    ASSERT_EQ(ops.threadCalls.size(), 1u);
    EXPECT_EQ(ops.threadCalls[0], (std::vector<uint32_t>{6, 7}));
  }
}

}  // namespace
