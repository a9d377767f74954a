// The Threads and Kernel tabs: the EE kernel's published snapshot.
#include "debugger_window.h"

#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"
#include "kernel/ee_kernel.h"

#include <imgui.h>

namespace velk::debug {
namespace {

// Draws two debugger tabs, one for threads and one for semaphores and event flags, from a copied
// snapshot of the EE kernel. Each panel takes a single copy at the start of its drawing, so its
// counts, clocks and rows agree with each other, and nothing is written back to the kernel. The
// table id, the column count, the heading list and the cells of a row are kept in step by hand:
// adding a column means changing the count, the headings and the row body together, in the same
// order.
void headers(std::initializer_list<const char*> names) {
  for (const char* name : names) ImGui::TableSetupColumn(name);
  ImGui::TableHeadersRow();
}

EeKernelSnapshot kernelSnapshot(PS2Runtime& runtime) {
  // Without a kernel the panels get a default snapshot and draw their headings with no rows.
  return runtime.kernel() ? eeCopySnapshot(*runtime.kernel()) : EeKernelSnapshot{};
}

}  // namespace

void drawThreadsPanel(PS2Runtime& runtime) {
  const EeKernelSnapshot snapshot = kernelSnapshot(runtime);
  ImGui::Text("Threads: %zu running=%d", snapshot.threads.size(), snapshot.currentThreadId);
  ImGui::Text("EE cycle: %llu  slice end: %llu  next event: %llu", (unsigned long long)snapshot.cycleClock,
              (unsigned long long)snapshot.sliceEnd, (unsigned long long)snapshot.nextEvent);
  // EndTable is reached only when the table was opened, as ImGui requires.
  if (!beginDebuggerTable("threads", 15, 320)) return;
  headers({"ID", "Status", "Wait", "WaitId", "PC", "RA", "SP", "Ctx GP", "Entry", "Stack", "GP", "Prio", "Wake",
           "Susp", "Inv"});
  for (const EeThreadRow& t : snapshot.threads) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%d", t.id);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(eeThreadStatusName(uint8_t(t.status)));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(eeWaitTypeName(uint8_t(t.waitType)));
    ImGui::TableNextColumn();
    ImGui::Text("%d", t.waitId);
    // Same order as the headings PC, RA, SP, Ctx GP and Entry; the braced list compiles only while
    // all five fields share one type.
    for (uint32_t value : {t.pc, t.ra, t.sp, t.contextGp, t.entry}) {
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", value);
    }
    ImGui::TableNextColumn();
    // Address in hex, size in decimal: 4096 bytes at 0x00100000 reads 0x00100000/4096.
    ImGui::Text("0x%08X/%u", t.stack, uint32_t(t.stackSize));
    ImGui::TableNextColumn();
    ImGui::Text("0x%08X", t.gp);
    ImGui::TableNextColumn();
    // Current before initial, so a thread whose priority was changed stands out, for example
    // 40/64.
    ImGui::Text("%d/%d", t.currentPriority, t.initialPriority);
    ImGui::TableNextColumn();
    ImGui::Text("%u", uint32_t(t.wakeupCount));
    ImGui::TableNextColumn();
    ImGui::Text("%d", t.suspendCount);
    ImGui::TableNextColumn();
    ImGui::Text("%u", t.frameCount);
  }
  ImGui::EndTable();
}

void drawSemaphoresPanel(PS2Runtime& runtime) {
  const EeKernelSnapshot snapshot = kernelSnapshot(runtime);
  drawSection("Semaphores");
  // No early return here: the event flag table below must still be drawn when this one is not.
  if (beginDebuggerTable("semas", 7)) {
    headers({"ID", "Count", "Max", "Init", "Waiters", "Attr", "Deleted"});
    for (const EeSemaphoreRow& s : snapshot.semaphores) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%d", s.id);
      ImGui::TableNextColumn();
      ImGui::Text("%d", s.count);
      ImGui::TableNextColumn();
      ImGui::Text("%d", s.maxCount);
      ImGui::TableNextColumn();
      // A fixed text fills the cell; leaving it out would shift Waiters and the rest under the
      // wrong headings.
      ImGui::TextUnformatted("-");
      ImGui::TableNextColumn();
      ImGui::Text("%u", s.waiters);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted("-");
      ImGui::TableNextColumn();
      ImGui::TextUnformatted("0");
    }
    ImGui::EndTable();
  }
  drawSection("Event flags");
  if (beginDebuggerTable("evf", 6)) {
    headers({"ID", "Bits", "Init", "Waiters", "Attr", "Deleted"});
    for (const EeEventFlagRow& e : snapshot.eventFlags) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%d", e.id);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", e.bits);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", e.initialBits);
      ImGui::TableNextColumn();
      ImGui::Text("%u", e.waiters);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", e.attr);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted("0");
    }
    ImGui::EndTable();
  }
}

}  // namespace velk::debug
