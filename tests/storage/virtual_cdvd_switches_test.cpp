// The drive's two environment switches, read once per process: this program
// sets them before anything runs. VELK_CDVD_INSTANTANEO=1 makes every read
// complete at once for sceCdSync; VEXRA_CDVD_TRAZA prints one line per read.

#include "fake_iop.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace velk::iop;

const bool kSwitchesSet = [] {
  ::setenv("VELK_CDVD_INSTANTANEO", "1", 1);
  ::setenv("VEXRA_CDVD_TRAZA", "1", 1);
  return true;
}();

TEST(VirtualCdvdSwitches, InstantReadsAndTheReadTrace) {
  ASSERT_TRUE(kSwitchesSet);
  const test_support::TempFolder folder("vexra-cdvd-switches-");
  const fs::path root = folder.path();
  ASSERT_FALSE(root.empty());
  fs::create_directories(root / "disc" / "DATA");
  std::ofstream(root / "disc" / "DATA" / "X.BIN", std::ios::binary) << std::string(4096, 'x');
  FakeIop iop;
  iop.cdRoot = (root / "disc").string();
  uint64_t cycles = 768 * 5;
  VirtualCdvd drive(iop);
  drive.setCycleCounter(&cycles);
  const uint32_t lsn = drive.findEntry("DATA/X.BIN")->lsn;
  IopRegisters read{};
  read[4] = lsn + 1;
  read[5] = 1;
  read[6] = 0x1000;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(dispatchCdvdmanImport(drive, 6, read));
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read[2], 1u);
  EXPECT_EQ(trace, "[cdvd:leer] s=5 lsn=" + std::to_string(lsn + 1) + " sectores=1 destino=1000 propio=1 archivo=" +
                       (root / "disc" / "DATA" / "X.BIN").string() + " desde=2048\n");
  IopRegisters sync{};
  sync[4] = 1;
  ASSERT_TRUE(dispatchCdvdmanImport(drive, 11, sync));
  EXPECT_EQ(sync[2], 0u);  // ready at once
}

}  // namespace
