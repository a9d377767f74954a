#pragma once
// One window of the import dialogs drawn with Dear ImGui: the host layer's
// window and event pump, an ImGui context of its own with the SDL2 and
// OpenGL 3 back ends. Internal to the SDL dialogs.

#include "host/host.h"
#include "import_dialogs.h"

#include <filesystem>
#include <memory>
#include <string>

struct ImGuiContext;

namespace velk::disc {

struct SdlImportDialogs::ImGuiWindow {
  static std::unique_ptr<ImGuiWindow> open(const std::string& title, int width, int height);
  ~ImGuiWindow();

  // Starts a frame: takes the events; false when the player closed the window.
  // The first file dropped onto the window is kept in `dropped`; later drops
  // (the other files of a drop of several) are ignored.
  bool beginFrame();
  // Draws the frame, lets the hook see it, shows it; false when the hook closed it.
  bool endFrame(const DialogFrameHook& hook, DialogFrame& frame);

  std::unique_ptr<host::Window> window;
  std::unique_ptr<host::EventPump> pump;
  std::filesystem::path dropped;  // empty until a file is dropped
  ImGuiContext* context = nullptr;
  bool backEndsUp = false;
};

}  // namespace velk::disc
