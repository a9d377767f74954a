// The ImGui window shared by the chooser and the progress window.
#include "import_imgui_window.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

namespace velk::disc {

// Returns nullptr when any step fails. What was already set up is then released by the destructor
// of `result`, which is why each member is stored as soon as it exists.
std::unique_ptr<SdlImportDialogs::ImGuiWindow> SdlImportDialogs::ImGuiWindow::open(const std::string& title,
                                                                                   int width, int height) {
  auto result = std::make_unique<ImGuiWindow>();
  std::string error;
  host::WindowOptions options;
  options.title = title;
  options.width = width;
  options.height = height;
  options.resizable = host::Resizable::Yes;
  result->pump = host::EventPump::open(error);
  if (!result->pump) return nullptr;
  result->window = host::Window::open(options, error);
  if (!result->window) return nullptr;
  result->context = ImGui::CreateContext();
  // CreateContext does not replace a context that is already current, so the new one has to be
  // selected before it is configured.
  ImGui::SetCurrentContext(result->context);
  ImGui::GetIO().IniFilename = nullptr;  // nothing is written beside the program
  ImGui::StyleColorsDark();
  if (!ImGui_ImplSDL2_InitForOpenGL(static_cast<SDL_Window*>(result->window->nativeWindow()),
                                    result->window->nativeGlContext()))
    return nullptr;
  if (!ImGui_ImplOpenGL3_Init("#version 330")) {
    // backEndsUp is still false here, so the destructor would skip the SDL2 back end; it has to be
    // shut down by hand.
    ImGui_ImplSDL2_Shutdown();
    return nullptr;
  }
  result->backEndsUp = true;
  ImGuiContext* context = result->context;
  // The pump may run while another ImGui context is current, so the hook selects its own before
  // passing the event on.
  result->pump->setRawEventHook([context](const void* event) {
    ImGui::SetCurrentContext(context);
    ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(event));
  });
  return result;
}

SdlImportDialogs::ImGuiWindow::~ImGuiWindow() {
  // The hook holds a plain pointer to the context, so it is removed before that context is
  // destroyed.
  if (pump) pump->setRawEventHook({});
  if (context) {
    ImGui::SetCurrentContext(context);
    if (backEndsUp) {
      // The OpenGL back end deletes its GL objects on shutdown, which needs this window's GL
      // context to be current.
      if (window) window->makeCurrent();
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(context);
  }
  window.reset();
  pump.reset();
}

// The ImGui frame is started even when the result is false, so the caller must still call endFrame
// to balance it.
bool SdlImportDialogs::ImGuiWindow::beginFrame() {
  ImGui::SetCurrentContext(context);
  window->makeCurrent();
  bool open = true;
  for (const host::Event& event : pump->poll()) {
    if (event.kind == host::EventKind::Quit) open = false;
    // The dropped path is only ever opened as the player's file: it is
    // neither handed to a shell nor matched against patterns.
    if (event.kind == host::EventKind::FileDropped && dropped.empty() && !event.path.empty())
      dropped =
          std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(event.path.data()), event.path.size()));
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  const host::Size size = window->size();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(float(size.width), float(size.height)));
  ImGui::Begin("##vexra", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  return open;
}

bool SdlImportDialogs::ImGuiWindow::endFrame(const DialogFrameHook& hook, DialogFrame& frame) {
  ImGui::End();
  ImGui::Render();
  host::clear(window->backBuffer(), {0.08f, 0.08f, 0.10f, 1.0f});
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  bool keep = true;
  if (hook) {
    // The pixels are read before the swap, because the back buffer's content is not dependable
    // after it. Without a hook this costly read is skipped.
    const host::Image image = host::readPixels(window->backBuffer());
    frame.width = image.width;
    frame.height = image.height;
    frame.rgba = image.rgba;
    keep = hook(frame);
  }
  window->swap();
  return keep;
}

}  // namespace velk::disc
