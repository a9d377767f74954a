// Dear ImGui without a window or a renderer, for tests of what ImGui code
// builds: each frame makes its draw lists and nobody draws them, the font
// atlas is built once, nothing is saved to an .ini file, and the clipboard is
// a string (a window's "Copy text" puts a frame's text there).
#pragma once

#include <imgui.h>

#include <string>

namespace test_support {

class HeadlessImGui {
 public:
  explicit HeadlessImGui(float width = 1280, float height = 900) : m_context(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int atlasWidth = 0, atlasHeight = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };
    io.ClipboardUserData = &m_clipboard;
  }
  ~HeadlessImGui() { ImGui::DestroyContext(m_context); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  ImGuiContext* context() const { return m_context; }

  // One frame around draw(); what it put on the clipboard.
  template <typename Draw>
  std::string frame(Draw&& draw) {
    m_clipboard.clear();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    return m_clipboard;
  }

 private:
  ImGuiContext* m_context;
  std::string m_clipboard;
};

}  // namespace test_support
