// The prompt of a disc dropped onto the running game, drawn with Dear ImGui
// over the game picture in the options window's context, fonts and look. It
// is opaque and modal: while it is shown the game and the options menu get
// no keys and no pad. A confirmation has two buttons, "keep playing" (first
// and highlighted) and "switch disc"; the arrow keys or Tab move between
// them, Enter or Space presses the highlighted one, Esc keeps playing, and
// the mouse clicks either (the one under the pointer is highlighted). On the
// pad, as in the options window: left and right (or the left stick) move,
// cross presses, circle or triangle keep playing. A refusal has one button;
// Enter, Space, Esc, cross, circle, triangle or a click close it.
#include "disc_switch.h"

#include "core/ps2_runtime.h"
#include "host/host.h"
#include "input/input.h"
#include "options/window/options_window.h"

#include <imgui.h>

#include <algorithm>

namespace velk::disc {
namespace {

// The panel's colours are the options window's, with an opaque background.
ImVec4 opaque(ImVec4 colour) { return ImVec4(colour.x, colour.y, colour.z, 1.0f); }

void pushFont(void* font) {
  if (font) ImGui::PushFont(static_cast<ImFont*>(font));
}
void popFont(void* font) {
  if (font) ImGui::PopFont();
}

// A button drawn highlighted or not, whatever the pointer does; true when
// clicked. `hovered` tells whether the pointer is over it.
bool promptButton(const char* label, bool highlighted, bool& hovered) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec4 colour = highlighted ? style.Colors[ImGuiCol_ButtonActive] : style.Colors[ImGuiCol_Button];
  ImGui::PushStyleColor(ImGuiCol_Button, colour);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.Colors[ImGuiCol_ButtonActive]);
  const bool clicked = ImGui::Button(label);
  hovered = ImGui::IsItemHovered();
  ImGui::PopStyleColor(3);
  return clicked;
}

}  // namespace

bool DiscSwitch::frame(PS2Runtime& runtime, OptionsMenuOwner& menu, const std::vector<std::string>& dropped) {
  if (!dropped.empty()) offer(dropped);
  if (!m_shown && !m_confirmed) return false;

  // The prompt holds the input from here on, this pass included.
  input::setPadInputBlocked(true);
  const MenuFrame keys = menuFrameInput(runtime);
  const auto pressed = [&](host::Key key) { return keys.keyPressed && keys.keyPressed(key); };
  if (m_shown) {
    const input::MenuPadState pad = input::readMenuPadState();
    PromptInput given = padPresses(pad.buttons, pad.stickX);
    given.accept |= pressed(host::Key::Enter) || pressed(host::Key::KeypadEnter) || pressed(host::Key::Space);
    given.back |= pressed(host::Key::Escape);
    given.move |= pressed(host::Key::Left) || pressed(host::Key::Right) || pressed(host::Key::Tab);
    answer(given);
  }
  // SELECT with START made meanwhile was the prompt's too: the options window
  // does not open once it has gone.
  (void)input::takePadChordPress();
  const bool asking = m_shown && m_shown->verdict == DropVerdict::confirm;

  if (m_shown) {
    beginOptionsMenuFrame(menu, runtime);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const MenuFonts& fonts = menuFonts();
    const float f =
        static_cast<float>(fonts.size > 0 ? fonts.size : menuFrameFontSize(static_cast<int32_t>(display.y)));
    const ImGuiStyle saved = ImGui::GetStyle();
    buildMenuStyle(f / 18.0f, ImGui::GetStyle());
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_WindowBg] = opaque(style.Colors[ImGuiCol_WindowBg]);
    pushFont(fonts.regular);

    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, 0x8C), 0.0f);
    const float width = std::min(30.0f * f, 0.9f * display.x);
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 0.96f * display.y));
    ImGui::SetNextWindowFocus();
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoNav;
    enum class Click { none, keep, change, close } click = Click::none;
    if (ImGui::Begin("##disco-soltado", nullptr, flags)) {
      pushFont(fonts.bold);
      ImGui::TextWrapped("%s", m_shown->title.c_str());
      popFont(fonts.bold);
      ImGui::Separator();
      ImGui::Spacing();
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(m_shown->text.c_str());
      ImGui::PopTextWrapPos();
      ImGui::Spacing();
      ImGui::Spacing();
      const DropPromptTexts& texts = dropPromptTexts(m_spanish);
      bool hovered = false;
      if (asking) {
        if (promptButton(texts.keepButton, focus == 0, hovered)) click = Click::keep;
        if (hovered) focus = 0;
        ImGui::SameLine();
        if (promptButton(texts.switchButton, focus == 1, hovered)) click = Click::change;
        if (hovered) focus = 1;
        ImGui::SameLine();
        pushFont(fonts.small);
        ImGui::AlignTextToFramePadding();
        ImGui::TextDisabled("%s", texts.keepHint);
        popFont(fonts.small);
      } else if (promptButton(texts.okButton, true, hovered)) {
        click = Click::close;
      }
    }
    ImGui::End();
    popFont(fonts.regular);
    ImGui::GetStyle() = saved;
    endOptionsMenuFrame(menu);
    if (click == Click::keep) keepPlaying();
    if (click == Click::change) confirmSwitch();
    if (click == Click::close) dismiss();
  }
  // The game closes for the switch as it does for the window's close button.
  if (m_confirmed) ::requestRunLoopClose();
  return true;
}

}  // namespace velk::disc
