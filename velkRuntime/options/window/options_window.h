#pragma once
// velkRuntime/options/window: the options window, drawn with Dear ImGui over
// the game picture from the host-UI callbacks (main thread). The menu's
// state, input and settings are the options unit's (options/options.h);
// this side holds the ImGui context, the fonts and the style, turns the
// window's events into the menu's key presses and navigation keys, and draws
// the five sections.
//
// The host-UI callbacks call, in this order:
//   init      setupOptionsMenuUi
//   per pass  menuFrameInput -> updateOptionsMenu; when the window is open (or
//             another ImGui window is shown): beginOptionsMenuFrame, other
//             windows (the debugger), drawOptionsWindow, endOptionsMenuFrame;
//             then finishMenuFrameInput
//   shutdown  shutdownOptionsMenuUi
// Other host windows drawn with ImGui (the debugger) go between begin and
// end: they share this context and keep their own style (the menu swaps its
// style in and out).
//
// Contents, by implementing file:
//   menu_ui.cpp          the ImGui context on the game window, fonts at the menu's sizes, frames, input
//   options_window.cpp   drawOptionsWindow, buildMenuStyle, the rows, buttons and footer
//   network_panel.cpp    the host panel of the network section

#include <options/options.h>

#include <filesystem>

class PS2Runtime;
struct ImGuiStyle;

namespace velk {

// The menu's font size for a game window `height` pixels high: 1/32 of it,
// rounded, within 14..96.
int32_t menuFontSize(int32_t height);
// The font size the window is drawn with at that height: menuFontSize, or
// less where the whole window would not fit in 96 % of the height (a wide,
// low window such as 1280 x 720), so that it never has to scroll.
int32_t menuFrameFontSize(int32_t height);
// A window `desiredHeight` pixels high at font size `fontSize` fits
// `availableHeight` at the size returned (the window scales with its font),
// never above `fontSize` nor below 14.
int32_t fittedMenuFontSize(int32_t fontSize, float desiredHeight, float availableHeight);
// The file of a menu font ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf") in the
// system's font folder; empty when it is not there.
std::filesystem::path menuFontPath(std::string_view name);

// menu_ui.cpp (main thread, without the menu's lock)
void setupOptionsMenuUi(OptionsMenuOwner& owner, PS2Runtime& runtime);
// This pass's clock, key presses, monitor and the window's navigation keys.
MenuFrame menuFrameInput(PS2Runtime& runtime);
void finishMenuFrameInput();  // forgets this pass's key presses
void beginOptionsMenuFrame(OptionsMenuOwner& owner, PS2Runtime& runtime);
void endOptionsMenuFrame(OptionsMenuOwner& owner);
void shutdownOptionsMenuUi(OptionsMenuOwner& owner);

// The fonts of this frame: regular at the base size F, bold at 1.3 F for
// the title, and the smaller texts at 0.85 F and 0.8 F (Dear ImGui 1.86
// draws a font only at the size it was built with).
struct MenuFonts {
  void* regular = nullptr;  // ImFont*
  void* bold = nullptr;
  void* small = nullptr;
  void* smaller = nullptr;
  int32_t size = 0;
};
const MenuFonts& menuFonts();

// options_window.cpp (takes the menu's lock)
void drawOptionsWindow(OptionsMenuOwner& owner, PS2Runtime& runtime);
void buildMenuStyle(float scale, ImGuiStyle& style);

// network_panel.cpp (under the menu's lock, inside the window)
void drawNetworkHostPanel(PS2OptionsMenu::State& state, float fontSize);
// Dear ImGui keeps its own copies of the text being edited (the edit buffer,
// the text at focus, the undo characters) until another field takes focus:
// once the window is closed, and before the context goes, they are wiped so
// that a typed password does not stay in memory. The current context's.
void wipeEditedText();

}  // namespace velk
