// The debugger window, its tab bar, the CPU tab and the Memory tab.
#include "debugger_window.h"

#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"
#include "kernel/ee_kernel.h"

#include <imgui.h>

#include <atomic>
#include <cstdio>

namespace velk::debug {
namespace {

// Indexed by the value of DebuggerTab, so the labels must keep the order of its enumerators. The
// assertion below checks the count only: two swapped labels would still compile.
constexpr const char* kTabLabels[] = {"CPU",     "Threads", "Kernel", "IOP/SIF", "RPC History", "PAD",
                                      "File/CD", "GS",      "DMA/IO", "Logs",    "Memory"};
static_assert(std::size(kTabLabels) == size_t(DebuggerTab::Count));

void drawMemoryTab(RuntimeDebuggerState& state, PS2Runtime& runtime) {
  ImGui::InputScalar("Address", ImGuiDataType_U32, &state.memoryAddress, nullptr, nullptr, "%08X",
                     ImGuiInputTextFlags_CharsHexadecimal);
  // The field edits a copy, so the state only ever receives the clamped size, even while a larger
  // number is being typed.
  uint32_t bytes = state.memoryBytes;
  ImGui::InputScalar("Bytes", ImGuiDataType_U32, &bytes, nullptr, nullptr, "%u");
  state.memoryBytes = clampMemoryBytes(bytes);
  ImGui::SameLine();
  // These buttons copy the register's value once; the address doesn't follow the register
  // afterwards.
  if (ImGui::Button("PC")) state.memoryAddress = runtime.lastGuestPc.load(std::memory_order_relaxed);
  ImGui::SameLine();
  if (ImGui::Button("SP")) state.memoryAddress = runtime.lastGuestSp.load(std::memory_order_relaxed);
  ImGui::SameLine();
  if (ImGui::Button("GP")) state.memoryAddress = runtime.lastGuestGp.load(std::memory_order_relaxed);
  ImGui::Separator();
  drawHexDump(runtime.memory.getRDRAM(), state.memoryAddress, state.memoryBytes);
}

}  // namespace

// A value outside the table, such as Count, gives "?".
const char* debuggerTabLabel(DebuggerTab tab) {
  const auto index = size_t(tab);
  return index < std::size(kTabLabels) ? kTabLabels[index] : "?";
}

void drawHexField32(const char* label, uint32_t value) { ImGui::Text("%s: 0x%08X", label, value); }

// The cast matches the argument to %llX, since uint64_t may be a different type on some platforms.
void drawHexField64(const char* label, uint64_t value) {
  ImGui::Text("%s: 0x%016llX", label, static_cast<unsigned long long>(value));
}

// Returns what BeginTable returns: the caller may add rows and call EndTable only when it is true.
// A height of 0 or less leaves the height to Dear ImGui and adds no vertical scrolling.
bool beginDebuggerTable(const char* id, int columns, float height, bool scrollBothWays) {
  ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg;
  if (height > 0) flags |= ImGuiTableFlags_ScrollY;
  if (scrollBothWays) flags |= ImGuiTableFlags_ScrollX;
  return ImGui::BeginTable(id, columns, flags, ImVec2(0, height > 0 ? height : 0));
}

void drawSection(const char* title) {
  ImGui::Separator();
  ImGui::TextUnformatted(title);
}

// The text goes through "%s" so that a percent sign in it is not read as a format.
void drawDisabledText(const std::string& text) { ImGui::TextDisabled("%s", text.c_str()); }

void drawHexDump(uint8_t* rdram, uint32_t address, uint32_t bytes) {
  for (const std::string& row : hexDumpRows(rdram, address, bytes)) ImGui::TextUnformatted(row.c_str());
}

// The four main registers come from one of two sources. While guest code runs they are the last
// values the runtime published; otherwise they are replaced by those saved in a thread's row. The
// full table further down has a source of its own, so it can show a different moment.
void drawRegistersPanel(PS2Runtime& runtime, bool showRegisters) {
  EeKernel* kernel = runtime.kernel();
  const bool inGuest = kernel && eeIsRunningGuest(*kernel);
  EeKernelSnapshot snapshot;
  // Without a kernel the snapshot stays empty and the published values are shown. The row chosen
  // below points into this local copy, which therefore has to last until the function ends.
  if (kernel) snapshot = eeCopySnapshot(*kernel);
  uint32_t pc = runtime.lastGuestPc.load(std::memory_order_relaxed);
  uint32_t ra = runtime.lastGuestRa.load(std::memory_order_relaxed);
  uint32_t sp = runtime.lastGuestSp.load(std::memory_order_relaxed);
  uint32_t gp = runtime.lastGuestGp.load(std::memory_order_relaxed);
  const EeThreadRow* row = nullptr;
  // The current thread is preferred, then the first one that is not dormant, then the first of
  // all. If the current id is not listed, thread 1 is dormant and thread 2 waits, thread 2 is
  // shown.
  if (!inGuest && !snapshot.threads.empty()) {
    for (const EeThreadRow& thread : snapshot.threads)
      if (thread.id == snapshot.currentThreadId) row = &thread;
    for (const EeThreadRow& thread : snapshot.threads)
      if (!row && thread.status != EeThreadStatus::DORMANT) row = &thread;
    if (!row) row = &snapshot.threads.front();
    pc = row->pc;
    ra = row->ra;
    sp = row->sp;
    gp = row->contextGp;
  }
  ImGui::Text("Runtime: %s", runtime.isStopRequested() ? "stop requested" : "running");
  ImGui::Text("EE executor: %s", inGuest ? "guest" : "scheduler");
  if (row) {
    ImGui::SameLine();
    ImGui::TextDisabled("(thread %d: %s/%s)", row->id, eeThreadStatusName(uint8_t(row->status)),
                        eeWaitTypeName(uint8_t(row->waitType)));
  }
  ImGui::Separator();
  drawHexField32("PC", pc);
  ImGui::SameLine();
  drawHexField32("RA", ra);
  drawHexField32("SP", sp);
  ImGui::SameLine();
  drawHexField32("GP", gp);
  if (ImGui::Button("Copy PC/RA/SP/GP")) {
    char text[256];
    std::snprintf(text, sizeof text, "pc=0x%08X ra=0x%08X sp=0x%08X gp=0x%08X", pc, ra, sp, gp);
    ImGui::SetClipboardText(text);
  }
  ImGui::TextDisabled("full context snapshot is best-effort while guest is running");
  if (!showRegisters) return;
  // The register table and COP0 come from the game thread's copy of the main
  // context, taken at its last snapshot (it is the only thread that may
  // read the context while the guest runs).
  const MachineCopy context = requestMachineCopy(runtime);
  // Sequence 0 means that no copy has been taken yet, so the table is held back instead of showing
  // zeros as if they were registers.
  if (context.sequence == 0) {
    ImGui::TextDisabled("registers: waiting for the game thread's next pass");
    return;
  }
  if (beginDebuggerTable("gpr", 4)) {
    for (const char* name : {"Reg", "Lo32", "Hi32[1]", "Hi64[2:3]"}) ImGui::TableSetupColumn(name);
    ImGui::TableHeadersRow();
    for (int r = 0; r < 32; ++r) {
      // Each register is 128 bits wide, held as four words with the lowest first. The last column
      // prints word 3 before word 2 so that the upper half reads as one number: words 2 and 3
      // holding 5 and 1 show as 0x00000001_00000005.
      const GuestQuad& quad = context.gpr[r];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("r%d", r);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", quad.u32[0]);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", quad.u32[1]);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X_%08X", quad.u32[3], quad.u32[2]);
    }
    ImGui::EndTable();
  }
  drawSection("COP0");
  ImGui::Text("Status=0x%08X Cause=0x%08X EPC=0x%08X Count=0x%08X Compare=0x%08X BadVAddr=0x%08X",
              context.cop0[kCop0Status], context.cop0[kCop0Cause], context.cop0[kCop0Epc], context.cop0[kCop0Count],
              context.cop0[kCop0Compare], context.cop0[kCop0BadVAddr]);
}

void drawRuntimeDebugger(RuntimeDebuggerState& state, PS2Runtime& runtime) {
  if (!state.ready || !state.visible) return;
  // FirstUseEver applies the size and position only when Dear ImGui has none stored for this
  // window, so the user's own layout is kept.
  ImGui::SetNextWindowSize(ImVec2(780, 620), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
  // Passing the visible flag gives the window a close button that clears it; the check above then
  // skips drawing from the next frame on.
  if (ImGui::Begin("Runtime Debugger", &state.visible, ImGuiWindowFlags_MenuBar)) {
    // Dear ImGui's text log, which ends (onto the clipboard) with the window.
    if (state.copyText) ImGui::LogToClipboard();
    // Cleared once the log has begun. The menu item below sets it again partway through a frame,
    // so the copy is made in the next one, from the top of the window, and holds the open tab
    // only.
    state.copyText = false;
    if (ImGui::BeginMenuBar()) {
      ImGui::MenuItem("Registers", nullptr, &state.showRegisters);
      if (ImGui::MenuItem("Copy text")) state.copyText = true;
      ImGui::EndMenuBar();
    }
    // The request is taken and cleared at once, so the tab is forced for a single frame. Left set,
    // it would pull the user back to that tab on every frame.
    const DebuggerTab select = state.selectTab;
    state.selectTab = DebuggerTab::None;
    if (ImGui::BeginTabBar("debug-tabs")) {
      for (int index = 0; index < int(DebuggerTab::Count); ++index) {
        const auto tab = DebuggerTab(index);
        // True only for the tab being shown, so the other panels are not drawn and don't query the
        // runtime. EndTabItem must be called only after a true result.
        if (!ImGui::BeginTabItem(kTabLabels[index], nullptr, select == tab ? ImGuiTabItemFlags_SetSelected : 0))
          continue;
        switch (tab) {
          case DebuggerTab::Cpu: drawRegistersPanel(runtime, state.showRegisters); break;
          case DebuggerTab::Threads: drawThreadsPanel(runtime); break;
          case DebuggerTab::Kernel: drawSemaphoresPanel(runtime); break;
          case DebuggerTab::IopSif: drawIopSifPanel(runtime); break;
          case DebuggerTab::RpcHistory: drawRpcTracerPanel(runtime); break;
          case DebuggerTab::Pad: drawPadPanel(); break;
          case DebuggerTab::FileCd: drawIoPathsPanel(runtime); break;
          case DebuggerTab::Gs: drawGsPrivilegedPanel(runtime); break;
          case DebuggerTab::DmaIo: drawIoRegistersPanel(runtime); break;
          case DebuggerTab::Logs: drawRuntimeLogPanel(); break;
          case DebuggerTab::Memory: drawMemoryTab(state, runtime); break;
          default: break;
        }
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
  }
  // Stands outside the condition because Dear ImGui requires End after every Begin, even when
  // Begin returns false for a collapsed window.
  ImGui::End();
}

}  // namespace velk::debug
