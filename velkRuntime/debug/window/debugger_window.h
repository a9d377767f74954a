#pragma once
// The runtime debugger window: a Dear ImGui window over the game picture in
// development mode, drawn on the main thread inside the host UI's Dear ImGui
// frame (the options menu's). It shows copies the owners of the state hand out (snapshots taken
// under their locks, one at a time), atomics, and guest memory read with
// relaxed loads; it changes nothing but its own settings, the GS history's
// pause and clear, the runtime log's pause and clear, and the files and
// clipboard texts of its buttons.
//
//   debugger_window.cpp  the window, its tab bar, the CPU and Memory tabs
//   kernel_panels.cpp    Threads, Kernel
//   iop_panels.cpp       IOP/SIF, RPC History
//   device_panels.cpp    PAD, File/CD, DMA/IO
//   gs_panel.cpp         GS (registers, draw state, history, its dump)
//   log_panel.cpp        Logs

#include <cstdint>
#include <string>

class PS2Runtime;

namespace velk::debug {

enum class DebuggerTab : int8_t {
  None = -1, Cpu, Threads, Kernel, IopSif, RpcHistory, Pad, FileCd, Gs, DmaIo, Logs, Memory, Count
};

struct RuntimeDebuggerState {
  bool ready = false;    // set once by the host UI's set-up in development mode
  bool visible = false;  // flipped by the debugger key, cleared by the close button
  bool showRegisters = true;
  uint32_t memoryAddress = 0x10'0000;
  uint32_t memoryBytes = 256;
  // A tab to select on the next frame (tests and tools), then None.
  DebuggerTab selectTab = DebuggerTab::None;
  // The menu bar's "Copy text": the next frame's text of the window goes to
  // the clipboard (for bug reports), then false.
  bool copyText = false;
};

// The tab labels in tab-bar order.
const char* debuggerTabLabel(DebuggerTab tab);

// --- debugger_window.cpp -------------------------------------------------------------
void drawRuntimeDebugger(RuntimeDebuggerState& state, PS2Runtime& runtime);
void drawRegistersPanel(PS2Runtime& runtime, bool showRegisters);
void drawHexDump(uint8_t* rdram, uint32_t address, uint32_t bytes);
void drawHexField32(const char* label, uint32_t value);
void drawHexField64(const char* label, uint64_t value);
// Dear ImGui's table style of every debugger table; `height` > 0 scrolls.
bool beginDebuggerTable(const char* id, int columns, float height = 0, bool scrollBothWays = false);
void drawSection(const char* title);
void drawDisabledText(const std::string& text);

// --- the tab panels ----------------------------------------------------------------------
void drawThreadsPanel(PS2Runtime& runtime);
void drawSemaphoresPanel(PS2Runtime& runtime);
void drawIopSifPanel(PS2Runtime& runtime);
void drawRpcTracerPanel(PS2Runtime& runtime);
void drawPadPanel();
void drawIoPathsPanel(PS2Runtime& runtime);
void drawGsPrivilegedPanel(PS2Runtime& runtime);
void drawIoRegistersPanel(PS2Runtime& runtime);
void drawRuntimeLogPanel();

}  // namespace velk::debug
