// The game thread's core placement over a hand-made topology and a recording
// affinity layer, and the A/B mode list.
#include <game/cpu_placement.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::game {
namespace {

// Stands in for the operating system's affinity calls, so that placement can be checked on any
// machine. Each case builds a topology of eight CPUs, gives it to a GameThreadPlacement together
// with this recorder, and then inspects the recorded calls or sets the CPU that the thread appears
// to run on. The mode list parser at the end is independent of both.
struct RecordingOps final : CpuAffinityOps {
  std::vector<std::vector<uint32_t>> threadCalls, processCalls;
  int32_t cpu = 0;
  void setThreadCpus(const std::vector<uint32_t>& cpus) override { threadCalls.push_back(cpus); }
  void setProcessDefaultCpus(const std::vector<uint32_t>& cpus) override { processCalls.push_back(cpus); }
  int32_t currentCpu() override { return cpu; }
};

// CPUs 0-3 performance (class 1), 4-7 efficiency (class 0); or all of class 0.
CpuSetTopology topology(bool hybrid) {
  CpuSetTopology t;
  for (uint32_t cpu = 0; cpu < 8; ++cpu) {
    const uint8_t cls = hybrid && cpu < 4 ? 1 : 0;
    t.classOfProcessor[cpu] = cls;
    t.allSets[t.allSetCount] = cpu;
    t.classOfSet[t.allSetCount] = cls;
    // The count is advanced only in this last statement, so the set, class and core of one CPU
    // land at the same position.
    t.coreOfSet[t.allSetCount++] = uint8_t(cpu);
    // On a machine of one class, class 0 is itself the performance class, so all eight CPUs go
    // into the performance list and the other list stays empty.
    if (cls == (hybrid ? 1 : 0))
      t.performanceSets[t.performanceSetCount++] = cpu;
    else
      t.otherSets[t.otherSetCount++] = cpu;
  }
  t.performanceClass = hybrid ? 1 : 0;
  t.hybrid = hybrid;
  return t;
}

TEST(GameThreadPlacement, HybridMachineMovesTheThreadToThePerformanceCoresAndBack) {
  const CpuSetTopology t = topology(true);
  RecordingOps ops;
  GameThreadPlacement placement(t, ops);
  placement.setPerformanceCorePlacement(true);
  placement.setPerformanceCorePlacement(false);
  ASSERT_EQ(ops.threadCalls.size(), 2u);
  EXPECT_EQ(ops.threadCalls[0], (std::vector<uint32_t>{0, 1, 2, 3}));
  // An empty list is how the placement lifts its restriction. It does not name all CPUs.
  EXPECT_TRUE(ops.threadCalls[1].empty());
  EXPECT_TRUE(ops.processCalls.empty());  // only the calling thread moves
}

TEST(GameThreadPlacement, AMachineOfOneClassIsLeftAlone) {
  const CpuSetTopology t = topology(false);
  RecordingOps ops;
  GameThreadPlacement placement(t, ops);
  placement.setPerformanceCorePlacement(true);
  placement.setPerformanceCorePlacement(false);
  EXPECT_TRUE(ops.threadCalls.empty());
  // Both CPUs have class 0, the class that means efficiency on the hybrid machine, but without a
  // second class it must not count as that.
  for (int32_t cpu : {0, 5}) {
    ops.cpu = cpu;
    EXPECT_FALSE(placement.runningOnEfficiencyCore());
  }
}

TEST(GameThreadPlacement, TellsAnEfficiencyCoreByTheCpuItRunsOn) {
  const CpuSetTopology t = topology(true);
  RecordingOps ops;
  GameThreadPlacement placement(t, ops);
  struct Case {
    int32_t cpu;
    bool efficiency;
  } cases[] = {{0, false}, {3, false}, {4, true}, {7, true}, {-1, false}, {256 + 5, true}};
  // An unknown CPU (-1) counts as not efficiency. A number above 255 is still accepted: 261 must
  // give the same answer as CPU 5.
  for (const Case& c : cases) {
    ops.cpu = c.cpu;
    EXPECT_EQ(placement.runningOnEfficiencyCore(), c.efficiency) << c.cpu;
  }
}

TEST(GameThreadPlacement, NoCpuIsEverParkedAndTheSetsAreListedOnce) {
  const CpuSetTopology t = topology(true);
  RecordingOps ops;
  GameThreadPlacement placement(t, ops);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(placement.countParkedCpuSets(), 0u);
  EXPECT_EQ(placement.countParkedCpuSets(), 0u);
  const std::string listed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(listed.find("[vexra:nucleos] id=4 logico=4 nucleo=4 clase=0 banderas=0x00 planificacion=0\n"),
            std::string::npos);
  size_t lines = 0;
  for (char c : listed) lines += c == '\n';
  // One line per CPU set. A second listing by the repeated call would make 16.
  EXPECT_EQ(lines, 8u);
}

TEST(AbModeList, ParsesCommaSeparatedModes) {
  struct Case {
    const char* text;
    std::vector<int32_t> modes;
  } cases[] = {
      {"75,76", {75, 76}}, {"x", {1}},        {"3,,4", {3}},       {"", {1}},
      {" 7, -2", {7, -2}}, {"47", {47}},      {"5,6,", {5, 6}},    {"12abc,3", {12}},
  };
  // Reading stops at the first item that is not a clean number, keeping what came before: "3,,4"
  // gives only 3, and "12abc,3" keeps 12 but drops 3. If nothing was read, the list is the single
  // mode 1.
  for (const Case& c : cases) EXPECT_EQ(parseAbModeList(c.text), c.modes) << c.text;
}

}  // namespace
}  // namespace velk::game
