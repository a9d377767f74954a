// UNPACK diagnostics: with VEXRA_VIF1_VERIFICAR the routines and the generic
// path agree over randomised UNPACKs (no DISTINTO line, the counters grow),
// and a difference is reported; VELK_VIF1_FORMATOS ranks formats every 10
// seconds of an injected clock and prints nothing before.

#include "unpack_oracle.h"
#include "vif_test_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/vu/vif_commands.h>
#include <velkRuntime/vu/vif_process_state.h>
#include <velkRuntime/vu/vif_unpack.h>
#include <velkRuntime/vu/vu.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using viftest::Stream;
using viftest::vifCode;

Stream randomUnpack(std::mt19937& rng) {
  Stream s;
  const uint32_t cl = 1 + rng() % 4, wl = 1 + rng() % 4;
  s.words({vifCode(0x01, cl | wl << 8), vifCode(0x05, rng() % 4), vifCode(0x20), static_cast<uint32_t>(rng()),
           vifCode(0x30), static_cast<uint32_t>(rng()), 1, 2, 3});
  const uint32_t code = vifCode(0x60 | (rng() % 32), rng() & 0x7FFF, 1 + rng() % 64);
  s.words({code});
  std::vector<uint8_t> data(vifDataBytes(code, cl | wl << 8));
  for (auto& byte : data) byte = static_cast<uint8_t>(rng());
  s.append(data);
  for (uint32_t k = rng() % 5; k > 0; --k) s.words({static_cast<uint32_t>(rng()) & 0x00FF'FFFF});  // NOPs
  return s;
}

TEST(UnpackVerification, RoutinesAndGenericPathAgree) {
  setenv("VEXRA_VIF1_VERIFICAR", "1", 1);
  resetVifProcessState();  // the switches are read once, at the first UNPACK
  vif1StallReset();
  PS2Memory memory;
  ASSERT_TRUE(memory.initialize());
  std::mt19937 rng(99);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3000; ++i) viftest::runVif1(memory, randomUnpack(rng));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("DISTINTO"), std::string::npos) << log.substr(0, 2000);
  const Vif1UnpackCheckState& state = vifProcessState().unpackCheck;
  EXPECT_EQ(state.enabled, 1);
  EXPECT_GT(state.plainCompared, 0u);
  EXPECT_GT(state.expressionCompared, 1000u);
  EXPECT_GT(state.unpacksCompared, 100u);
  EXPECT_GT(state.unpacksPartial, 10u) << "UNPACKs ending near the block end";
  EXPECT_EQ(state.plainDiffering + state.expressionDiffering + state.unpacksDiffering, 0u);
}

// Under verification the memory still ends as the rules say.
TEST(UnpackVerification, ResultsStayExact) {
  setenv("VEXRA_VIF1_VERIFICAR", "1", 1);
  resetVifProcessState();  // the switches are read once, at the first UNPACK
  vif1StallReset();
  PS2Memory memory;
  ASSERT_TRUE(memory.initialize());
  std::mt19937 rng(3);
  std::vector<uint8_t> expected(kVu1DataSize, 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 500; ++i) {
    unpackoracle::Registers regs;
    regs.cycle = (1 + rng() % 4) | (1 + rng() % 4) << 8;
    Stream s;
    s.words({vifCode(0x01, regs.cycle)});
    const size_t codeAt = s.size();
    const uint32_t code = vifCode(0x60 | (rng() % 16), rng() & 0x43FF, 1 + rng() % 30);
    s.words({code});
    std::vector<uint8_t> data(vifDataBytes(code, regs.cycle));
    for (auto& byte : data) byte = static_cast<uint8_t>(rng());
    s.append(data);
    unpackoracle::unpack(s.bytes, codeAt, regs, expected, 1024);
    viftest::runVif1(memory, s);
    ASSERT_EQ(std::memcmp(memory.vu1Data, expected.data(), kVu1DataSize), 0) << i;
  }
  testing::internal::GetCapturedStderr();
}

// A difference between the lane rule and the expression or the direct store
// is printed, at most 20 times of each kind.
TEST(UnpackVerification, DifferencesArePrinted) {
  Vif1UnpackCheckState& state = vifProcessState().unpackCheck;
  VifUnpackJob job;
  job.shape = vifUnpackShape(vifCode(0x6C, 0, 1), 0x0101);
  job.mode = 0;
  job.mask = 0;
  uint32_t memoryWords[1024 * 4] = {};
  uint32_t row[4] = {}, column[4] = {};
  job.memory = reinterpret_cast<uint8_t*>(memoryWords);
  job.row = row;
  job.column = column;
  VifMaskTables tables;
  buildVifMaskTables(0, false, column, false, tables);
  VifUnpackCheck* check = beginVif1UnpackCheck(job, tables, false, false);
  const uint32_t lanes[4] = {1, 2, 3, 4}, other[4] = {1, 2, 3, 5};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 25; ++i) checkVif1UnpackVector(check, job, false, true, 0, lanes, row, other, other, row);
  const std::string log = testing::internal::GetCapturedStderr();
  size_t plain = 0, sse = 0;
  for (size_t at = log.find("[vif1:verificar] DISTINTO vl=0 vn=3 cl=1 wl=1\n"); at != std::string::npos;
       at = log.find("[vif1:verificar] DISTINTO", at + 1))
    ++plain;
  for (size_t at = log.find("[vif1:verificar] SSE DISTINTO vl=0 vn=3 modo=0 mascara=0x0 ciclo=0 fuente=1\n");
       at != std::string::npos; at = log.find("[vif1:verificar] SSE DISTINTO", at + 1))
    ++sse;
  EXPECT_EQ(plain, 20u) << log;
  EXPECT_EQ(sse, 20u) << log;
  EXPECT_EQ(state.plainDiffering, 25u);
  EXPECT_EQ(state.expressionDiffering, 25u);
}

TEST(UnpackFormats, RankingEveryTenSeconds) {
  setenv("VELK_VIF1_FORMATOS", "1", 1);
  resetVifProcessState();  // the switches are read once, at the first UNPACK
  vif1StallReset();
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  setVif1FormatClock([&now] { return now; });
  PS2Memory memory;
  ASSERT_TRUE(memory.initialize());
  testing::internal::CaptureStderr();
  // 30 V4-32 vectors with CL 1 WL 1, 50 masked V3-16 in MODE 2 with CL 4 WL 4, 10 V4-5.
  viftest::runVif1(memory, Stream().words({vifCode(0x01, 0x0101), vifCode(0x6C, 0, 30)}).fill(480, 1));
  viftest::runVif1(memory, Stream().words({vifCode(0x01, 0x0404), vifCode(0x05, 2), vifCode(0x79, 0, 50)}).fill(300, 1));
  viftest::runVif1(memory, Stream().words({vifCode(0x05, 0), vifCode(0x6F, 0, 10)}).fill(20, 1));
  now += std::chrono::milliseconds(9999);
  viftest::runVif1(memory, Stream().words({vifCode(0x01, 0x0101), vifCode(0x6C, 0, 30)}).fill(480, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing before 10 seconds";
  testing::internal::CaptureStderr();
  now += std::chrono::milliseconds(1);
  viftest::runVif1(memory, Stream().words({vifCode(0x01, 0x0101), vifCode(0x6C, 0, 30)}).fill(480, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[vif1:formatos] V4-32 modo0 cl1wl1 x9/s V3-16m modo2 cl4wl4 x5/s V4-5 modo0 cl4wl4 x1/s\n");
  // A period without UNPACKs prints nothing; the counts started afresh.
  testing::internal::CaptureStderr();
  now += std::chrono::seconds(30);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  setVif1FormatClock({});
}

}  // namespace
