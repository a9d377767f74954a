// The diagnostics on a translated program run on the real EE kernel:
// scripted presses reach its pad reads, and the write watch sees its stores.
#include "debug/diagnostics.h"

#include "e2e_support.h"
#include "fake_devices.h"

#include "core/handler_names.h"
#include "input/input.h"
#include "../support/text_count.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velk::debug {
namespace {

// One tick of the diagnostics' clock per reading: the presses follow the
// program's steps, not the host's speed.
std::atomic<uint64_t> clockReadings{0};
double steppedClock() { return double(clockReadings.fetch_add(1)) * 0.01; }

class ProbeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VEXRA_GUION", "VEXRA_PULSAR", "VELK_CONTROLES"}) ::unsetenv(name);
    velk::input::resetInputState();
    resetScriptedInput();
    clockReadings = 0;
    devices = std::make_shared<velk::input::testing::FakeInputDevices>();
    velk::input::setInputDevices(devices);
    installKernelRunHandlers();
    velk::input::installInputHandlers();
  }
  std::shared_ptr<velk::input::testing::FakeInputDevices> devices;
};

TEST_F(ProbeProgram, ScriptedPressesDriveThePadReads) {
  ::setenv("VEXRA_PULSAR", "0.3:cruz:0.2", 1);
  ::setenv("VEXRA_GUION", "pad+0.6:circulo:0.2,nunca+0:cruz", 1);
  setDiagnosticClock(steppedClock);
  ASSERT_TRUE(installScriptedPadRead());
  const E2eRun run = runE2eProgram(PROBE_ELF);
  setDiagnosticClock(nullptr);
  ASSERT_EQ(run.results[0], 1) << "the pad port came up";
  // About one clock reading per step (one more at the first read).
  EXPECT_GE(run.results[1], 25);
  EXPECT_LE(run.results[1], 32);
  EXPECT_GE(run.results[2], 55);
  EXPECT_LE(run.results[2], 62);
  EXPECT_EQ(scriptedInput().script.size(), 2u);
  EXPECT_TRUE(scriptedInput().script[0].fired);
  EXPECT_FALSE(scriptedInput().script[1].fired);
}

TEST_F(ProbeProgram, WhenTheGameLayerAppliesThePressesTheLibraryWrapLeavesThem) {
  ::setenv("VEXRA_PULSAR", "0.3:cruz:0.2", 1);
  setDiagnosticClock(steppedClock);
  ASSERT_TRUE(installScriptedPadRead());
  scriptedInput().gameAppliesPresses = true;
  const E2eRun run = runE2eProgram(PROBE_ELF);
  setDiagnosticClock(nullptr);
  scriptedInput().gameAppliesPresses = false;
  ASSERT_EQ(run.results[0], 1) << "the pad port came up";
  EXPECT_EQ(run.results[1], -1);
  EXPECT_EQ(scriptedInput().presses.at(0).applications, 0u);
}

TEST_F(ProbeProgram, NoScriptLeavesThePadAlone) {
  EXPECT_FALSE(installScriptedPadRead());
  const E2eRun run = runE2eProgram(PROBE_ELF);
  EXPECT_EQ(run.results[1], -1);
  EXPECT_EQ(run.results[2], -1);
}

// The watch is armed from the game thread's first pad read (as the game
// layer's frame hook captures the thread) on the program's `watched` word.
uint32_t watchedAddress = 0;
std::atomic<int> armed{-1};
std::atomic<uint32_t> reports{0};
std::atomic<uintptr_t> reportedAddress{0};

void countWrite(uintptr_t address) {
  reports.fetch_add(1);
  reportedAddress.store(address);
  onWatchedWrite(address);
}

void armingPadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (armed.load() < 0) {
    captureGameThread();
    watchState().ramBase.store(rdram);
    watchState().runtime.store(runtime);
    watchState().entry.store(watchedAddress);
    armed.store(setHostWatchpoint(reinterpret_cast<uintptr_t>(rdram + (watchedAddress & 0x1FF'FFFF)), countWrite));
  }
  velk::input::scePadRead(rdram, ctx, runtime);
}

TEST_F(ProbeProgram, WriteWatchSeesTranslatedStores) {
  armed.store(-1);  // armed again, and counted from none, in every run of the case
  reports.store(0);
  reportedAddress.store(0);
  watchedAddress = readElfSymbols(PROBE_ELF).at("watched").address;
  ASSERT_TRUE(installHandlerImplementation(HandlerList::Library, "scePadRead", &armingPadRead));
  ::testing::internal::CaptureStderr();
  const E2eRun run = runE2eProgram(PROBE_ELF);
  const std::string text = ::testing::internal::GetCapturedStderr();
  if (armed.load() == 0) GTEST_SKIP() << "the kernel refuses hardware breakpoints here: " << text;
  ASSERT_EQ(armed.load(), 1);
  // One hit per step's store (the program stores `watched` 120 times).
  EXPECT_GE(reports.load(), 120u);
  EXPECT_EQ(reportedAddress.load() - reinterpret_cast<uintptr_t>(run.runtime->memory.getRDRAM()),
            uintptr_t(watchedAddress & 0x1FF'FFFF));
  char expected[64];
  std::snprintf(expected, sizeof expected, "[vigia] escritura en 0x%08x (entrada 0x%08x) pc=0x", watchedAddress & 0x1FF'FFFF,
                watchedAddress);
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_EQ(test_support::occurrences(text, "[vigia] escritura"), 40u) << "at most 40 reports per arming";
  setHostWatchpoint(0, countWrite);
}

}  // namespace
}  // namespace velk::debug
