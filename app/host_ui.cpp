#include "host_ui.h"

#include "core/ps2_runtime.h"
#include "host/host.h"
#include "path_layout.h"
#include "startup_switches.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace velk {
namespace {

std::mutex flushMutex;  // guards `flushes`
std::vector<std::function<void()>> flushes;

// A capture request (VELK_CAPTURA_PETICION): the request file's first line
// names the PNG to write, confined to the captures folder; the window's back
// buffer, with this pass's picture drawn, is written there. The request file
// is removed after the attempt.
void serveCaptureRequest(velk::host::Window& window) {
  const auto& request = startupSwitches().captureRequest;
  std::error_code error;
  if (!request || request->empty() || !fs::exists(*request, error)) return;
  std::string name;
  {
    std::ifstream in(*request);
    std::getline(in, name);
  }
  while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
  if (const auto path = captureFilePath(name)) {
    fs::create_directories(path->parent_path(), error);
    std::string message;
    if (velk::host::writePng(*path, velk::host::readPixels(window.backBuffer()), message))
      std::cout << "[captura] " << path->string() << "\n";
    else
      std::cerr << "[captura] no se pudo escribir " << path->string() << ": " << message << "\n";
  } else {
    std::cerr << "[captura] nombre no valido (solo un nombre de archivo en la carpeta de capturas): " << name << "\n";
  }
  fs::remove(*request, error);
}

}  // namespace

void addShutdownFlush(std::function<void()> flush) {
  std::lock_guard lock(flushMutex);
  flushes.push_back(std::move(flush));
}

void hostUiInit(PS2Runtime*, void* state) {
  auto& ui = *static_cast<HostUiState*>(state);
  if (ui.devMode) ui.debugger.enabled = true;
}

void hostUiFrame(PS2Runtime* runtime, void*) {
  // The menu's per-frame logic and the debugger window draw here; with the
  // menu closed and no debugger shown no user-interface frame is started.
  if (velk::host::Window* window = runtime ? runtime->hostWindow() : nullptr) serveCaptureRequest(*window);
}

void hostUiShutdown(PS2Runtime*, void* state) {
  auto& ui = *static_cast<HostUiState*>(state);
  ui.debugger.enabled = false;
  std::vector<std::function<void()>> pending;
  {
    std::lock_guard lock(flushMutex);
    pending.swap(flushes);
  }
  for (const auto& flush : pending) flush();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace velk
