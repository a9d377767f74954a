// The Logs tab: the runtime log ring with its filter, pause, copy and dump.
#include "debugger_window.h"

#include "core/runtime_log.h"
#include "debug/diagnostics.h"

#include <imgui.h>

#include <cstring>

namespace velk::debug {
namespace {

// Logs tab settings that outlive a frame (main thread only).
struct LogTabSettings {
  // Has an effect only while latestFirst is off, since new lines then arrive at the bottom.
  bool autoScroll = true;
  bool wrap = false;
  bool latestFirst = false;
  // Edited in place by InputText, so it has to persist between frames; it holds 255 bytes and the
  // terminator.
  char filterText[256] = {};
  // Each dump attempt clears the error first, and a failed one clears the path as well.
  std::string lastDumpPath, lastDumpError;
};
LogTabSettings logTab;

}  // namespace

void drawRuntimeLogPanel() {
  bool paused = isRuntimeLogPaused();
  // A copy for this frame; the table rows below are pointers into it.
  std::vector<RuntimeLogEntry> entries = runtimeLogSnapshot();
  drawSection("Runtime log ring buffer");
  ImGui::Text("Entries: %zu / %zu%s", entries.size(), kRuntimeLogCapacity, paused ? " (paused)" : "");
  ImGui::TextDisabled(
      "Captures RUNTIME_LOG(...) calls. Direct std::cerr/std::cout writes are still console-only unless routed "
      "through RUNTIME_LOG.");
  ImGui::TextDisabled("Aggressive call trace file: %s", debugLogPath().c_str());
  if (ImGui::Button("Clear logs")) {
    clearRuntimeLog();
    // Empties this frame's copy too, so the table does not show the cleared lines once more.
    entries.clear();
  }
  ImGui::SameLine();
  // The checkbox edits a local copy, which is passed back only in the frame it is toggled.
  if (ImGui::Checkbox("Pause capture", &paused)) setRuntimeLogPaused(paused);
  ImGui::SameLine();
  ImGui::Checkbox("Auto-scroll", &logTab.autoScroll);
  ImGui::SameLine();
  ImGui::Checkbox("Wrap", &logTab.wrap);
  ImGui::SameLine();
  ImGui::Checkbox("Latest first", &logTab.latestFirst);
  ImGui::SetNextItemWidth(260);
  ImGui::InputText("Filter", logTab.filterText, sizeof logTab.filterText);
  const TextFilter filter(logTab.filterText);
  // Holds pointers into entries, so entries must not be changed or resized from here until the
  // table is drawn.
  const std::vector<const RuntimeLogEntry*> rows = filteredLog(entries, filter, logTab.latestFirst);
  ImGui::SameLine();
  // Copies the filtered rows in the order shown, not the whole ring.
  if (ImGui::Button("Copy visible")) ImGui::SetClipboardText(logCopyText(rows).c_str());
  ImGui::SameLine();
  if (ImGui::Button("Dump logs TXT")) {
    logTab.lastDumpError.clear();
    const std::filesystem::path path = debugDumpPath("runtime_log", 0, logTab.lastDumpError);
    // The dump gets the entries and the filter rather than the rows, so the latest-first choice
    // does not reach it. An empty path skips the write and takes the failure branch.
    if (!path.empty() && dumpRuntimeLog(path, entries, filter, logTab.lastDumpError)) {
      logTab.lastDumpPath = path.string();
      // Replaces the clipboard with the path of the dump, not its text.
      ImGui::SetClipboardText(logTab.lastDumpPath.c_str());
    } else {
      logTab.lastDumpPath.clear();
    }
  }
  if (!logTab.lastDumpPath.empty()) ImGui::TextDisabled("Last dump: %s", logTab.lastDumpPath.c_str());
  if (!logTab.lastDumpError.empty())
    ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.35f, 1.0f), "Dump failed: %s", logTab.lastDumpError.c_str());
  ImGui::Separator();
  if (!beginDebuggerTable("runtime_logs", 2, 430, true)) return;
  ImGui::TableSetupColumn("Seq", ImGuiTableColumnFlags_WidthFixed, 80.0f);
  ImGui::TableSetupColumn("Text", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableHeadersRow();
  for (const RuntimeLogEntry* entry : rows) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%llu", (unsigned long long)entry->sequence);
    ImGui::TableNextColumn();
    // Both branches keep the log text out of the format string, so a percent sign in a message
    // prints as it is.
    if (logTab.wrap)
      ImGui::TextWrapped("%s", entry->text.c_str());
    else
      ImGui::TextUnformatted(entry->text.c_str());
  }
  // Follows new lines only while the view is at the bottom already.
  if (logTab.autoScroll && !logTab.latestFirst && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f)
    ImGui::SetScrollHereY(1.0f);
  ImGui::EndTable();
}

}  // namespace velk::debug
