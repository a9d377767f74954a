// VU1's statistics and dumps: the "[vu1:ritmo]" report once 10 seconds have
// passed on the window's clock, and the run files and memory dumps chosen by
// VEXRA_VU1_VOLCADO_*.

#include "vu1_rig.h"
#include "vu_program.h"
#include "tests/support/temp_folder.h"

#include <velkRuntime/vu/vu_runner.h>
#include <velkRuntime/vu/vu_switches.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vutest;

namespace {

// A rig with a two-instruction program in place.
struct Rig : Vu1Rig {
  Rig() {
    VuProgram p;
    p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 7})).lower(lo("IADDIU", {.is = 1, .it = 2, .imm = 1})).end();
    p.copyTo(micro.data());
  }
  void run() { Vu1Rig::run(1000); }
};

TEST(Vu1Stats, TheRateReportComesOnceTenSecondsHavePassed) {
  resetVu1Stats();
  std::chrono::steady_clock::time_point t{};
  setVu1StatsClock([&] { return t; });
  Rig rig;
  ::testing::internal::CaptureStderr();
  rig.run();
  t += std::chrono::seconds(4);
  rig.run();
  const std::string early = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(early.find("[vu1:ritmo]"), std::string::npos) << early;
  t += std::chrono::seconds(7);
  ::testing::internal::CaptureStderr();
  rig.run();
  const std::string late = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(late.find("[vu1:ritmo] pares/s="), std::string::npos) << late;
  EXPECT_NE(late.find(" bloques=100%"), std::string::npos) << late;
  setVu1StatsClock({});
}

// With VELK_VU1_CONTAR=1 the report adds the lower words the block engine ran
// on the general path: per second, as a share of its pairs, and by operation.
TEST(Vu1Stats, CountedLowerWordsFollowTheRateReport) {
  resetVu1Stats();
  std::chrono::steady_clock::time_point t{};
  setVu1StatsClock([&] { return t; });
  Rig rig;
  rig.switches.countLower = true;
  const uint32_t fsand = lo("FSAND", {.it = 2, .imm = 1});
  VuProgram p;
  p.lower(fsand).lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 7})).end();
  p.copyTo(rig.micro.data());
  ::testing::internal::CaptureStderr();
  for (int k = 0; k < 5; ++k) rig.run();
  t += std::chrono::seconds(10);
  rig.run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // 6 runs of 4 pairs in blocks, one of them interpreted each run.
  EXPECT_NE(err.find("[vu1:inferiores] execLower=1/s (25.0% de los pares):"), std::string::npos) << err;
  char entry[48];
  std::snprintf(entry, sizeof entry, " %03x(0x%08x)=100.0%%\n", fsand >> 25, fsand);
  EXPECT_NE(err.find(entry), std::string::npos) << err;
  EXPECT_EQ(vuLowerOpIndex(0x800003BCu), 0x100u + ((0x0Eu << 2) | 0)) << "a special-group 11-bit code";
  EXPECT_EQ(vuLowerOpIndex(0x80000030u), 0x80u + 0x30u) << "another special-group word";
  setVu1StatsClock({});
}

TEST(Vu1Stats, RunFilesAndDumpsAreWrittenForTheChosenRuns) {
  // The dumps go to the working folder: a folder of the test's own, left (and
  // removed) even when an assertion below ends the test early.
  const test_support::TempFolder dir("vexra-vu1-run-files-");
  ASSERT_FALSE(dir.path().empty());
  struct WorkingFolder {
    const std::filesystem::path home = std::filesystem::current_path();
    ~WorkingFolder() { std::filesystem::current_path(home); }
  } working;
  std::filesystem::current_path(dir.path());
  resetVu1Stats();
  Rig rig;
  rig.switches.dumpRun = 2;
  rig.switches.dumpEvery = 2;
  rig.switches.dumpMax = 2;
  for (int n = 0; n < 8; ++n) rig.run();
  EXPECT_TRUE(std::filesystem::exists("vu1_code.bin"));
  EXPECT_EQ(std::filesystem::file_size("vu1_data.bin"), 0x4000u);
  EXPECT_TRUE(std::filesystem::exists("logs/vu1/run_2.bin"));
  EXPECT_TRUE(std::filesystem::exists("logs/vu1/run_4.bin"));
  EXPECT_FALSE(std::filesystem::exists("logs/vu1/run_6.bin")) << "at most VOLCADO_MAX files";
  std::ifstream file("logs/vu1/run_2.bin", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 688u + 0x4000 + 0x4000);
  EXPECT_EQ(std::string(bytes.data(), 4), "VU1R");
  uint32_t header[6];
  std::memcpy(header, bytes.data(), sizeof header);
  EXPECT_EQ(header[1], 1u);
  EXPECT_EQ(header[2], 0x4000u);
  EXPECT_EQ(header[4], 1000u);
  EXPECT_EQ(header[5], 664u);
}

}  // namespace
