// The debugger and the timed dumps read the runtime while a translated
// program runs: the probe draws a frame per vblank on the real EE kernel and
// GS while another thread draws every debugger tab (Dear ImGui without a
// renderer) and takes the dumps' copies, pass after pass, until the program
// ends. Run under ThreadSanitizer (scripts/sanitized-debugger.sh) any
// unsynchronised read of the runtime's state is reported; in the ordinary
// build it checks that every view and dump works on a running machine.
#include "debug/diagnostics.h"
#include "debugger_window.h"
#include "support/headless_imgui.h"
#include "support/temp_folder.h"

#include "e2e_support.h"
#include "fake_devices.h"

#include "core/ps2_runtime.h"
#include "input/input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace velk::debug {
namespace {

// What one observer pass saw: the text of each tab, and the dumps' sizes.
struct ObserverPass {
  std::string tabs[size_t(DebuggerTab::Count)];
  size_t listing = 0, queue = 0, rows = 0;
  bool ram = false, vram = false;
};

class Observer {
 public:
  Observer(PS2Runtime& runtime, std::filesystem::path folder) : m_runtime(runtime), m_folder(std::move(folder)) {}
  void start() {
    m_thread = std::thread([this] { run(); });
  }
  void stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }
  int passes() const { return m_passes; }
  const ObserverPass& last() const { return m_last; }

 private:
  void run() {
    test_support::HeadlessImGui imgui;
    const auto draw = [this] { drawRuntimeDebugger(m_state, m_runtime); };
    m_state.ready = m_state.visible = true;
    // The register and IO views show the game thread's copy, made at its
    // next kernel snapshot once one is asked for: the passes start once the
    // first copy is there, so that what they show does not hang on how long
    // a pass with the dumps takes against the whole run.
    while (!m_stop.load() && requestMachineCopy(m_runtime).sequence == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!m_stop.load()) {
      ObserverPass pass;
      for (int tab = 0; tab < int(DebuggerTab::Count); ++tab) {
        m_state.selectTab = DebuggerTab(tab);
        imgui.frame(draw);
        m_state.copyText = true;
        pass.tabs[tab] = imgui.frame(draw);
      }
      pass.listing = formatThreadListing(m_runtime).size();
      pass.queue = formatGameQueueDump(m_runtime, "observador").size();
      pass.rows = hexDumpRows(m_runtime.memory.getRDRAM(), 0x10'0000, 4096).size();
      if (m_passes % 4 == 0) {
        pass.ram = writeRamDump(m_runtime, (m_folder / "ee_ram.bin").string());
        const VramImage vram(*m_runtime.gs);
        pass.vram = !vram.empty() && dumpFramebufferPng(vram, 0, 10, (m_folder / "fbp0.png").string());
        dumpGsHistoryText(m_runtime, (m_folder / "gs_historial.txt").string());
      }
      m_last = std::move(pass);
      ++m_passes;
    }
  }

  PS2Runtime& m_runtime;
  std::filesystem::path m_folder;
  RuntimeDebuggerState m_state;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  int m_passes = 0;  // the observer's; read after stop()
  ObserverPass m_last;
};

TEST(ObserverProgram, EveryViewAndDumpReadsTheRunningMachine) {
  ::setenv("VELK_AVANCE_RAPIDO", "1", 1);  // the probe's vblanks as fast as they come
  for (const char* name : {"VEXRA_GUION", "VEXRA_PULSAR", "VELK_CONTROLES"}) ::unsetenv(name);
  velk::input::resetInputState();
  velk::input::setInputDevices(std::make_shared<velk::input::testing::FakeInputDevices>());
  installKernelRunHandlers();
  velk::input::installInputHandlers();
  const test_support::TempFolder folder("vexra-observers-");
  std::unique_ptr<Observer> observer;
  // Under ThreadSanitizer (scripts/sanitized-debugger.sh) the probe's 48
  // drawn frames take many times longer: a bound well inside ctest's.
  constexpr double kLimitSeconds = 150.0;
  const E2eRun run = runE2eProgram(
      PROBE_DRAW_ELF, 64,
      [&](PS2Runtime& runtime) {
        ASSERT_TRUE(runtime.syncCoreSubsystems());
        observer = std::make_unique<Observer>(runtime, folder.path());
        observer->start();
      },
      kLimitSeconds);
  ASSERT_TRUE(observer);
  observer->stop();
  ASSERT_EQ(run.results[0], 1) << "the pad port came up";
  EXPECT_EQ(run.results[4], 47) << "every step ran";
  ASSERT_GE(observer->passes(), 1) << "no pass: the game thread never copied its registers";
  const ObserverPass& pass = observer->last();
  for (int tab = 0; tab < int(DebuggerTab::Count); ++tab)
    EXPECT_GT(pass.tabs[tab].size(), 40u) << debuggerTabLabel(DebuggerTab(tab)) << ":\n" << pass.tabs[tab];
  EXPECT_NE(pass.tabs[int(DebuggerTab::Cpu)].find("Status=0x"), std::string::npos)
      << "the game thread copied the registers:\n"
      << pass.tabs[int(DebuggerTab::Cpu)];
  EXPECT_EQ(pass.tabs[int(DebuggerTab::DmaIo)].find("waiting"), std::string::npos);
  EXPECT_GT(pass.listing, 0u);
  EXPECT_GT(pass.queue, 0u);
  EXPECT_EQ(pass.rows, 256u);
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "ee_ram.bin"), 0x200'0000u);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "fbp0.png"));
}

}  // namespace
}  // namespace velk::debug
