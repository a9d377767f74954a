// The process keeps one clock since start: the diagnostics' "t=", the input
// unit's wheel lines and the kernel's game clock (fast-forward off) read the
// same steady clock from the same origin, so their times of one moment agree.
#include "debug/diagnostics.h"
#include "host/host.h"
#include "host/process_clock.h"
#include "input/input.h"
#include "kernel/ee_kernel.h"

#include <gtest/gtest.h>

namespace {

// Each reading is taken after the one before it, so on one clock they can
// only rise; two clocks with different origins or sources would not nest.
TEST(ProcessClock, TheDiagnosticsTheInputUnitAndTheKernelReadOneClock) {
  const int64_t start = velk::host::startNanoseconds();
  EXPECT_LE(start, velk::host::steadyNanoseconds()) << "the origin is taken before the first reading";
  for (int round = 0; round < 3; ++round) {
    const double diagnosticsBefore = velk::debug::secondsSinceStart();
    const double kernel = static_cast<double>(eeGameClockNow() - start) * 1e-9;
    const double wheelLines = velk::input::secondsSinceStart();
    const double inputSteady = velk::input::inputNow() - static_cast<double>(start) * 1e-9;
    const double diagnosticsAfter = velk::debug::secondsSinceStart();
    EXPECT_GT(diagnosticsBefore, 0.0);
    EXPECT_LE(diagnosticsBefore, kernel);
    EXPECT_LE(kernel, wheelLines);
    // inputNow is steady seconds from the clock's own origin: the subtraction
    // of two large doubles leaves a few nanoseconds of rounding.
    EXPECT_NEAR(inputSteady, (wheelLines + diagnosticsAfter) / 2, (diagnosticsAfter - wheelLines) / 2 + 1e-6);
    EXPECT_LE(wheelLines, diagnosticsAfter);
  }
}

double fixedClock() { return 12.5; }

// A test's clock for the diagnostics is the wheel lines' clock too.
TEST(ProcessClock, AnInjectedClockIsEveryonesSecondsSinceStart) {
  velk::debug::setDiagnosticClock(fixedClock);
  EXPECT_EQ(velk::debug::secondsSinceStart(), 12.5);
  EXPECT_EQ(velk::input::secondsSinceStart(), 12.5);
  EXPECT_EQ(velk::host::secondsSinceStart(), 12.5);
  velk::debug::setDiagnosticClock(nullptr);
  EXPECT_LT(velk::input::secondsSinceStart(), 1e6);
}

}  // namespace
