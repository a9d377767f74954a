// The menu's password field leaves no copy behind: the State wipes its field
// when it goes, the hosting request and status wipe their passwords, and
// closing the window wipes Dear ImGui's own copies of the text being edited
// (its edit buffer, the text at focus and the undo characters).

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <options/options.h>
#include <options/window/options_window.h>

#include "support/headless_imgui.h"

namespace velk {
namespace {

bool allZero(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return std::all_of(p, p + size, [](unsigned char c) { return c == 0; });
}

bool holds(const void* bytes, size_t size, const std::string& text) {
  const auto* p = static_cast<const char*>(bytes);
  return std::search(p, p + size, text.begin(), text.end()) != p + size;
}

TEST(MenuSecrets, TheStateWipesItsPasswordFieldWhenItGoes) {
  alignas(PS2OptionsMenu::State) unsigned char storage[sizeof(PS2OptionsMenu::State)];
  auto* state = new (storage) PS2OptionsMenu::State();
  setNetworkPassword(*state, "caballo correcto bateria");
  const size_t offset = size_t(reinterpret_cast<unsigned char*>(state->networkPassword.data()) - storage);
  ASSERT_TRUE(holds(storage + offset, PS2OptionsMenu::kPasswordBufferBytes, "caballo correcto"));
  state->~State();
  EXPECT_TRUE(allZero(storage + offset, PS2OptionsMenu::kPasswordBufferBytes));
}

TEST(MenuSecrets, APasswordTextIsWipedOverItsWholeRoom) {
  std::string password = "una clave bastante larga para el monton";
  password = "corta";  // the longer one's bytes stay behind the end
  const char* bytes = password.data();
  const size_t room = password.capacity();
  wipeMenuSecret(password);
  EXPECT_TRUE(password.empty());
  EXPECT_EQ(password.data(), bytes);
  EXPECT_TRUE(allZero(bytes, room));
}

// A real ImGui frame loop with no window: the field is focused, typed into,
// and the window then closes.
class ImGuiFrames : public ::testing::Test {
 protected:
  void frame(char* buffer, size_t size, bool focus, const char* typed = nullptr) {
    if (typed) ImGui::GetIO().AddInputCharactersUTF8(typed);
    imgui.frame([&] {
      ImGui::Begin("opciones");
      if (focus) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##clave", buffer, size);
      ImGui::End();
    });
  }
  test_support::HeadlessImGui imgui{640, 480};
  ImGuiContext* const context = imgui.context();
};

TEST_F(ImGuiFrames, ClosingTheWindowWipesImGuisCopiesOfTheTypedPassword) {
  char field[PS2OptionsMenu::kPasswordBufferBytes] = {};
  frame(field, sizeof field, true);
  frame(field, sizeof field, false);
  frame(field, sizeof field, false, "clave secreta");
  frame(field, sizeof field, false);
  ASSERT_STREQ(field, "clave secreta");
  ImGuiInputTextState& edit = context->InputTextState;
  ASSERT_GT(edit.TextW.Capacity, 0);
  ASSERT_GT(edit.CurLenW, 0);
  ASSERT_NE(edit.Stb.undostate.undo_point, 0) << "typing leaves undo records";

  const ImGuiID fieldId = edit.ID;
  ASSERT_EQ(context->ActiveId, fieldId);
  wipeEditedText();
  EXPECT_TRUE(allZero(edit.TextW.Data, size_t(edit.TextW.Capacity) * sizeof(ImWchar)));
  if (edit.TextA.Data) {
    EXPECT_TRUE(allZero(edit.TextA.Data, size_t(edit.TextA.Capacity)));
  }
  if (edit.InitialTextA.Data) {
    EXPECT_TRUE(allZero(edit.InitialTextA.Data, size_t(edit.InitialTextA.Capacity)));
  }
  EXPECT_TRUE(allZero(&edit.Stb, sizeof edit.Stb));
  EXPECT_EQ(edit.ID, 0u);
  EXPECT_NE(context->ActiveId, fieldId) << "the field lost its focus";

  // The next frames work as before: the field still holds what the menu keeps.
  frame(field, sizeof field, false);
  EXPECT_STREQ(field, "clave secreta");
}

}  // namespace
}  // namespace velk
