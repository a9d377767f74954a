// The debugger window drawn for real with Dear ImGui (no renderer: the draw
// lists are built and thrown away), each tab's text read back through ImGui's
// own text log, over a real runtime.
#include "debugger_window.h"
#include "support/card_folders.h"
#include "support/headless_imgui.h"
#include "support/temp_folder.h"

#include "core/ps2_runtime.h"
#include "core/runtime_log.h"
#include "kernel/ee_kernel.h"
#include "storage/open_file_table.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace velk::debug {
namespace {

class DebuggerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    state.ready = true;
    state.visible = true;
  }

  // One frame, its text (the window's "Copy text").
  std::string frame() {
    state.copyText = true;
    return imgui.frame([&] { drawRuntimeDebugger(state, runtime); });
  }
  // The second frame shows what the game thread copied at its snapshot
  // (published here in its place) after the first one asked for it.
  std::string showTab(DebuggerTab tab) {
    state.selectTab = tab;
    frame();
    eePublishSnapshot(*runtime.kernel());
    return frame();
  }

  test_support::TempCardFolders cards{"vexra-debugger-cards-"};  // the sync resets the card server
  PS2Runtime runtime;
  test_support::HeadlessImGui imgui;
  RuntimeDebuggerState state;
};

TEST_F(DebuggerWindow, EveryTabShowsItsView) {
  const std::pair<DebuggerTab, std::vector<std::string>> views[] = {
      {DebuggerTab::Cpu, {"Runtime: running", "EE executor: scheduler", "PC: 0x", "COP0", "Status=0x"}},
      {DebuggerTab::Threads, {"Threads: ", "EE cycle: ", "Status", "Prio"}},
      {DebuggerTab::Kernel, {"Semaphores", "Event flags", "Waiters"}},
      {DebuggerTab::IopSif, {"IOP / SIF modules", "velkIOP HLE services", "SIF RPC state", "initialized="}},
      {DebuggerTab::RpcHistory, {"RPC events: 0 captured, nextSeq=", "IOP/RPC tracer", "Only unhandled"}},
      {DebuggerTab::Pad, {"PAD global state", "override pressed: none", "Last scePadRead bytes", "port=1 slot=0"}},
      {DebuggerTab::FileCd, {"Runtime IO paths", "FileIO descriptors", "CDVD / sceCd state", "Memory card state"}},
      {DebuggerTab::Gs,
       {"GS private registers", "PMODE", "GS draw state", "PRIM type=", "GS history", "Ring entries: "}},
      {DebuggerTab::DmaIo, {"DMA/VIF/GIF IO registers", "D_STAT", "0x1000E010", "IPU_TO_CHCR"}},
      {DebuggerTab::Logs, {"Runtime log ring buffer", "Entries: ", "Dump logs TXT"}},
      {DebuggerTab::Memory, {"Address", "Bytes", "00100000: 00 00"}},
  };
  for (const auto& [tab, texts] : views) {
    const std::string text = showTab(tab);
    for (const std::string& part : texts)
      EXPECT_NE(text.find(part), std::string::npos) << debuggerTabLabel(tab) << ": " << part << "\n" << text;
  }
}

// The descriptor table names each open file's host file, in descriptor
// order; a ROM file has none.
TEST_F(DebuggerWindow, FileTabShowsTheHostFileOfEachDescriptor) {
  const test_support::TempFolder folder("vexra-debugger-files-");
  const std::filesystem::path root = folder.path();
  std::ofstream(root / "notas.txt") << "n";
  const velk::storage::FileRoots roots{root, root, root / "mc0"};
  ASSERT_EQ(runtime.openFiles->open("rom0:ROMVER", velk::storage::kFioRead, roots, runtime.romFiles.get()), 3);
  ASSERT_EQ(runtime.openFiles->open("host0:notas.txt", velk::storage::kFioRead, roots, nullptr), 4);
  const std::string text = showTab(DebuggerTab::FileCd);
  EXPECT_NE(text.find("Open VFS descriptors: 2"), std::string::npos) << text;
  const std::string rows =
      "| FD | Device | Path |\n| 3 | rom0 | <empty> |\n| 4 | host0 | " + (root / "notas.txt").string() + " |\n";
  EXPECT_NE(text.find(rows), std::string::npos) << text;
}

TEST_F(DebuggerWindow, RegistersToggleHidesTableAndCop0) {
  state.showRegisters = false;
  const std::string text = showTab(DebuggerTab::Cpu);
  EXPECT_EQ(text.find("COP0"), std::string::npos);
  EXPECT_NE(text.find("PC: 0x"), std::string::npos);
}

TEST_F(DebuggerWindow, LogTabAfterFiveThousandLines) {
  // Sequence numbers run on for the whole process: they count from the last
  // line before these.
  clearRuntimeLog();
  appendRuntimeLog("antes");
  const uint64_t before = runtimeLogSnapshot().back().sequence;
  for (int i = 1; i <= 5000; ++i) appendRuntimeLog("linea " + std::to_string(i));
  const std::string text = showTab(DebuggerTab::Logs);
  EXPECT_NE(text.find("Entries: 4096 / 4096"), std::string::npos) << text;
  // The first row shown is the 905th line; the 904th is gone.
  const std::string first = "| Seq | Text |\n| " + std::to_string(before + 905) + " | linea 905 |\n| " +
                            std::to_string(before + 906) + " |";
  EXPECT_NE(text.find(first), std::string::npos) << text;
  EXPECT_EQ(text.find("linea 904 |"), std::string::npos);
}

TEST_F(DebuggerWindow, HiddenOrNotReadyDrawsNothing) {
  state.visible = false;
  EXPECT_EQ(frame(), "");
  state.visible = true;
  state.ready = false;
  EXPECT_EQ(frame(), "");
}

}  // namespace
}  // namespace velk::debug
