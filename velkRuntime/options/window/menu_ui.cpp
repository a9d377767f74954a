// The options window's Dear ImGui side on the game window: the context and
// the SDL2 / OpenGL 3 back ends on the window's GL context, the window's raw
// events turned into this pass's key presses (for the HUD, debugger and exit
// keys) and into ImGui's input, the navigation keys the pad and the menu
// commands press, and the font atlas at the four sizes the window draws
// with, rebuilt when the game window's height changes the base size.

#include "options_window.h"

#include <core/ps2_runtime.h>
#include <host/host.h>

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>

namespace velk {
namespace {

using PS2OptionsMenu::NavKey;

// Main thread only: the menu's ImGui context and what the passes keep.
struct MenuUi {
  ImGuiContext* context = nullptr;
  host::Window* window = nullptr;
  std::bitset<host::kKeyLimit> pressed;  // non-repeat key-downs of this pass
  std::vector<int> tapped;               // scancodes to release after the next frame
  MenuFonts fonts;
  // VELK_MENU_RELOJ=fotogramas: the menu's clock counts passes, sixty to the
  // second, instead of reading the window's time (read on the first pass).
  std::optional<bool> frameClock;
  uint64_t passes = 0;
};

MenuUi& ui() {
  static MenuUi instance;
  return instance;
}

int scancodeOf(NavKey key) {
  switch (key) {
    case NavKey::Up: return SDL_SCANCODE_UP;
    case NavKey::Down: return SDL_SCANCODE_DOWN;
    case NavKey::Left: return SDL_SCANCODE_LEFT;
    case NavKey::Right: return SDL_SCANCODE_RIGHT;
    case NavKey::Accept: return SDL_SCANCODE_SPACE;
  }
  return SDL_SCANCODE_UNKNOWN;
}

void onWindowEvent(const void* raw) {
  MenuUi& u = ui();
  const auto* event = static_cast<const SDL_Event*>(raw);
  if (event->type == SDL_KEYDOWN && !event->key.repeat) {
    const auto code = static_cast<size_t>(event->key.keysym.scancode);
    if (code < u.pressed.size()) u.pressed.set(code);
  }
  if (!u.context) return;
  ImGui::SetCurrentContext(u.context);
  ImGui_ImplSDL2_ProcessEvent(event);
}

ImFont* addFont(const std::filesystem::path& path, float size) {
  ImGuiIO& io = ImGui::GetIO();
  if (path.empty()) {
    ImFontConfig config;
    config.SizePixels = size;
    return io.Fonts->AddFontDefault(&config);
  }
  return io.Fonts->AddFontFromFileTTF(path.c_str(), size, nullptr, io.Fonts->GetGlyphRangesDefault());
}

// Before a frame only: the atlas may not change inside one.
void buildFonts(int32_t size) {
  MenuUi& u = ui();
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  io.Fonts->AddFontDefault();  // other ImGui windows keep ImGui's own font
  const std::filesystem::path regular = menuFontPath("DejaVuSans.ttf");
  std::filesystem::path bold = menuFontPath("DejaVuSans-Bold.ttf");
  if (bold.empty()) bold = regular;
  const float f = static_cast<float>(size);
  u.fonts.regular = addFont(regular, f);
  u.fonts.bold = addFont(bold, 1.3f * f);
  u.fonts.small = addFont(regular, 0.85f * f);
  u.fonts.smaller = addFont(regular, 0.8f * f);
  u.fonts.size = size;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

}  // namespace

int32_t menuFontSize(int32_t height) {
  return std::clamp(static_cast<int32_t>(std::lround(static_cast<double>(height) * 0.03125)), 14, 96);
}

std::filesystem::path menuFontPath(std::string_view name) {
  static const char* const folders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                                        "/usr/local/share/fonts"};
  for (const char* folder : folders) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::path(folder) / name;
    if (std::filesystem::exists(path, error) && !error) return path;
  }
  return {};
}

const MenuFonts& menuFonts() { return ui().fonts; }

void setupOptionsMenuUi(OptionsMenuOwner& owner, PS2Runtime& runtime) {
  MenuUi& u = ui();
  host::Window* window = runtime.hostWindow();
  if (!owner || owner->uiReady || !window) return;
  window->makeCurrent();
  u.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(u.context);
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // A release layout writes no ImGui settings file beside the program.
  if (owner->layoutMode != 0) io.IniFilename = nullptr;
  ImGui::StyleColorsDark();
  if (!ImGui_ImplSDL2_InitForOpenGL(static_cast<SDL_Window*>(window->nativeWindow()), window->nativeGlContext()) ||
      !ImGui_ImplOpenGL3_Init("#version 330")) {
    std::fprintf(stderr, "[menu] no se pudo preparar la ventana de opciones (ImGui)\n");
    ImGui::DestroyContext(u.context);
    u.context = nullptr;
    return;
  }
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  u.window = window;
  runtime.setHostEventHook(&onWindowEvent);
  std::lock_guard lock(optionsMenuMutex());
  owner->uiReady = true;
  std::cout << "[menu] F2 (o SELECT + START en el mando) abre y cierra las opciones" << std::endl;
}

namespace {

// The menu's clock, which its timed scripts and the hosting banner go by.
// Counting passes lets a test on a loaded machine script a capture at a
// known point of the banner's time: a slow pass is then a short tick.
double menuClockSeconds() {
  MenuUi& u = ui();
  if (!u.frameClock) {
    const char* clock = std::getenv("VELK_MENU_RELOJ");
    u.frameClock = clock != nullptr && std::string_view(clock) == "fotogramas";
  }
  if (*u.frameClock) return static_cast<double>(u.passes++) / 60.0;
  return static_cast<double>(SDL_GetTicks64()) / 1000.0;
}

}  // namespace

MenuFrame menuFrameInput(PS2Runtime& runtime) {
  MenuFrame frame;
  frame.now = menuClockSeconds();
  host::Window* window = runtime.hostWindow();
  frame.monitorSize = [window]() -> std::pair<int32_t, int32_t> {
    if (!window) return {0, 0};
    const std::optional<host::DisplayInfo> display = host::Window::display(window->displayIndex());
    if (!display) return {0, 0};
    return {display->bounds.width, display->bounds.height};
  };
  frame.keyPressed = [](host::Key key) {
    const auto code = static_cast<size_t>(key);
    return code < ui().pressed.size() && ui().pressed.test(code);
  };
  frame.sendKey = [](NavKey key, bool down) {
    if (!ui().context) return;
    ImGui::SetCurrentContext(ui().context);
    ImGui::GetIO().KeysDown[scancodeOf(key)] = down;
  };
  frame.tapKey = [](NavKey key) {
    if (!ui().context) return;
    ImGui::SetCurrentContext(ui().context);
    // ImGui 1.86 sees key states, not events: the key stays down for one frame.
    ImGui::GetIO().KeysDown[scancodeOf(key)] = true;
    ui().tapped.push_back(scancodeOf(key));
  };
  frame.clearKeys = [] {
    if (!ui().context) return;
    ImGui::SetCurrentContext(ui().context);
    ImGuiIO& io = ImGui::GetIO();
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0f);
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.InputQueueCharacters.resize(0);
  };
  return frame;
}

void finishMenuFrameInput() { ui().pressed.reset(); }

void beginOptionsMenuFrame(OptionsMenuOwner& owner, PS2Runtime& runtime) {
  MenuUi& u = ui();
  if (!owner || !owner->uiReady || !u.context) return;
  ImGui::SetCurrentContext(u.context);
  u.window->makeCurrent();
  const int32_t size = menuFrameFontSize(runtime.hostWindow() ? runtime.hostWindow()->size().height : 720);
  if (size != u.fonts.size) buildFonts(size);
  // A closed window leaves no copy of what was typed in it.
  if (!owner->open) wipeEditedText();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
}

void endOptionsMenuFrame(OptionsMenuOwner& owner) {
  MenuUi& u = ui();
  if (!owner || !owner->uiReady || !u.context) return;
  ImGui::SetCurrentContext(u.context);
  ImGui::Render();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);  // the window's back buffer
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  for (const int code : u.tapped) ImGui::GetIO().KeysDown[code] = false;
  u.tapped.clear();
}

void shutdownOptionsMenuUi(OptionsMenuOwner& owner) {
  MenuUi& u = ui();
  if (!owner || !owner->uiReady || !u.context) return;
  ImGui::SetCurrentContext(u.context);
  wipeEditedText();
  if (u.window) u.window->makeCurrent();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(u.context);
  u.context = nullptr;
  u.window = nullptr;
  u.fonts = {};
  std::lock_guard lock(optionsMenuMutex());
  owner->uiReady = false;
}

}  // namespace velk
