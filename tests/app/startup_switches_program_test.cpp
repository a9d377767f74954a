// The switches the program reads before main, seen in what the real program
// does with the demo disc: two runs side by side, one with the GIF worker
// off, the vector unit's code generator off, blocks of at most two pairs and
// the count of interpreted lower words on; the other with the defaults and
// the GIF worker's wait report turned on by an empty value. The one shows no
// "GS GIF" thread and a VU1 rate report with no compiled blocks, blocks of
// two pairs at most and the counted words; the other the worker, compiled
// blocks, longer blocks and the wait report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/demo_program.h"
#include "support/temp_folder.h"
#include "support/thread_probe.h"

namespace {

constexpr const char* kDrawing = "demo: dibujando hasta que se cierre la ventana";

// The number after `key` on the first "[vu1:ritmo]" line of `log`; -1
// without one.
double rateReportValue(const std::string& log, const std::string& key) {
  const size_t line = log.find("[vu1:ritmo]");
  if (line == std::string::npos) return -1;
  const size_t end = log.find('\n', line);
  const size_t at = log.find(" " + key + "=", line);
  if (at == std::string::npos || at > end) return -1;
  return std::strtod(log.c_str() + at + key.size() + 2, nullptr);
}

TEST(StartupSwitchesProgram, TheSwitchesReadBeforeMainDriveTheGsAndTheVectorUnit) {
  const test_support::TempFolder switchedFolder("vexra-switches-on-"), plainFolder("vexra-switches-plain-");
  ASSERT_FALSE(switchedFolder.path().empty());
  ASSERT_FALSE(plainFolder.path().empty());
  demo_test::DemoProgram switched(
      switchedFolder.path(), {"VELK_GS_GIF_HILO=0", "VELK_VU1_JIT=0", "VELK_VU1_BLOQUE_MAX=2", "VELK_VU1_CONTAR=1"});
  demo_test::DemoProgram plain(plainFolder.path(), {"VELK_GS_GIF_ESPERAS="});
  ASSERT_TRUE(switched.started() && plain.started());
  ASSERT_TRUE(switched.waitForLine(kDrawing)) << switched.log();
  ASSERT_TRUE(plain.waitForLine(kDrawing)) << plain.log();

  // The worker starts with the first packet it is given; the demo has drawn.
  EXPECT_EQ(vexra_test::threadNamed("GS GIF", switched.pid()), 0);
  EXPECT_NE(vexra_test::threadNamed("GS GIF", plain.pid()), 0);

  // The rate report comes once ten seconds of VU1 runs have passed.
  ASSERT_TRUE(switched.waitForLine("[vu1:ritmo]")) << switched.log();
  ASSERT_TRUE(switched.waitForLine("[vu1:inferiores] execLower=")) << switched.log();
  ASSERT_TRUE(plain.waitForLine("[vu1:ritmo]")) << plain.log();
  ASSERT_TRUE(plain.waitForLine("[gs:gif] esperas del EE en 10 s:")) << plain.log();

  const std::string on = switched.log(), off = plain.log();
  EXPECT_EQ(rateReportValue(on, "jit"), 0.0) << on;
  const double shortBlocks = rateReportValue(on, "pares/bloque");
  EXPECT_GT(shortBlocks, 0.0) << on;
  EXPECT_LE(shortBlocks, 2.0) << on;
  EXPECT_GT(rateReportValue(off, "jit"), 0.0) << off;
  EXPECT_GT(rateReportValue(off, "pares/bloque"), 2.0) << off;
  EXPECT_EQ(off.find("[vu1:inferiores]"), std::string::npos) << off;
  EXPECT_EQ(on.find("[gs:gif] esperas del EE"), std::string::npos) << on;

  EXPECT_EQ(switched.stop(), 0) << switched.log();
  EXPECT_EQ(plain.stop(), 0) << plain.log();
}

}  // namespace
