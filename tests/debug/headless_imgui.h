#pragma once
// Dear ImGui without a renderer for the debugger's tests: frames build their
// draw lists and nobody draws them; the clipboard is a string (the window's
// "Copy text" puts a frame's text there).
#include "debugger_window.h"

#include <imgui.h>

#include <string>

namespace velk::debug::testing {

class HeadlessImGui {
 public:
  HeadlessImGui() : m_context(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 900);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };
    io.ClipboardUserData = &m_clipboard;
  }
  ~HeadlessImGui() { ImGui::DestroyContext(m_context); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // One frame of the debugger window; what it put on the clipboard.
  std::string frame(RuntimeDebuggerState& state, PS2Runtime& runtime) {
    m_clipboard.clear();
    ImGui::NewFrame();
    drawRuntimeDebugger(state, runtime);
    ImGui::EndFrame();
    ImGui::Render();
    return m_clipboard;
  }

 private:
  ImGuiContext* m_context;
  std::string m_clipboard;
};

}  // namespace velk::debug::testing
