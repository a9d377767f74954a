#include "host_ui.h"

#include "core/ps2_runtime.h"
#include "path_layout.h"
#include "present/present.h"
#include "startup_switches.h"

#include <iostream>
#include <mutex>
#include <vector>

namespace velk {
namespace {

std::mutex flushMutex;  // guards `flushes`
std::vector<std::function<void()>> flushes;

}  // namespace

void addShutdownFlush(std::function<void()> flush) {
  std::lock_guard lock(flushMutex);
  flushes.push_back(std::move(flush));
}

void hostUiInit(PS2Runtime*, void* state) {
  auto& ui = *static_cast<HostUiState*>(state);
  if (ui.devMode) ui.debugger.enabled = true;
}

void hostUiFrame(PS2Runtime*, void*) {
  // The menu's per-frame logic and the debugger window draw here; with the
  // menu closed and no debugger shown no user-interface frame is started.
}

void publishPresentationServices() {
  BootServices services;
  services.capturesFolder = &capturesFolder;
  services.uniqueFileName = &uniqueFileName;
  services.captureFile = &captureFilePath;
  services.captureRequestPath = startupSwitches().captureRequest;
  services.frameTrace = startupSwitches().frameTrace;
  setBootServices(std::move(services));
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
