// Timed kernel events in a translated program: an alarm handler after its
// ticks, and a vblank-start INTC handler with a0 = the cause.
#include "e2e_support.h"

namespace {

constexpr int32_t kVblankStart = 2;
constexpr int32_t kVblanks = 3;

TEST(KernelE2eTiming, AlarmHandlerRunsAndWakesTheMainThread) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  EXPECT_GE(r[0], 1) << "SetAlarm answers the alarm id";
  EXPECT_EQ(r[1], r[0]) << "a0 is the alarm id";
  EXPECT_EQ(r[2], 0xA1A2) << "a2 is the argument";
  EXPECT_EQ(r[3], 1) << "the alarm fires once";
  EXPECT_EQ(r[4], r[11]) << "WaitSema woken by iSignalSema";
}

TEST(KernelE2eTiming, VblankStartHandlerRunsWithItsCause) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto& r = run.results;
  EXPECT_GE(r[5], 1) << "AddIntcHandler answers the handler id";
  EXPECT_EQ(r[7], kVblankStart) << "a0 is the cause";
  EXPECT_EQ(r[8], 0xB1B2) << "a1 is the argument";
  EXPECT_EQ(r[12], 0) << "no call with another cause";
  EXPECT_EQ(r[9], kVblanks) << "disabled after the third call";
  EXPECT_EQ(r[10], r[11]);
}

}  // namespace
