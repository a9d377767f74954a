#include "host_ui.h"

#include "core/host_state.h"
#include "core/ps2_runtime.h"
#include "input/input.h"
#include "input/input_devices.h"
#include "options/window/options_window.h"
#include "netplay/host.h"
#include "netplay_hosting.h"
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

void hostUiInit(PS2Runtime* runtime, void* state) {
  auto& ui = *static_cast<HostUiState*>(state);
  if (runtime) setupOptionsMenuUi(ui.menu, *runtime);
  if (ui.devMode) ui.debugger.ready = true;
}

void hostUiFrame(PS2Runtime* runtime, void* state) {
  auto& ui = *static_cast<HostUiState*>(state);
  if (!runtime) return;
  const std::vector<std::string> dropped = runtime->takeDroppedFiles();
  if (ui.windowPrompt && ui.menu && ui.menu->uiReady && ui.windowPrompt(*runtime, dropped)) {
    runOptionsMenuRequests(ui.menu, menuFrameInput(*runtime), runtimeLiveSettings(*runtime), runtimeMenuServices());
    finishMenuFrameInput();
    return;
  }
  updateOptionsMenu(ui.menu, menuFrameInput(*runtime), runtimeLiveSettings(*runtime), runtimeMenuServices());
  if (takeOptionsMenuRequest(ui.menu)) ui.debugger.visible = !ui.debugger.visible;
  // With the window closed and no debugger shown no ImGui frame is started.
  const bool debugger = ui.devMode && ui.debugger.visible;
  if (isOptionsMenuOpen(ui.menu) || debugger) {
    beginOptionsMenuFrame(ui.menu, *runtime);
    drawOptionsWindow(ui.menu, *runtime);
    if (debugger) debug::drawRuntimeDebugger(ui.debugger, *runtime);
    endOptionsMenuFrame(ui.menu);
  }
  finishMenuFrameInput();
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

void publishOverlayServices(const PathLayout& layout) {
  // The game's fonts and pictures are mirrored below the cache folder, so
  // that a network guest (which never runs the game) finds them.
  if (!layout.cache.empty()) setGameAssetCacheFolder(layout.cache / "juego");
  OverlayInputServices services;
  services.readHostPadState = [] {
    const input::HostPadState pad = input::readHostPadState();
    return HostPadState{pad.leftX, pad.leftY, pad.rightX, pad.rightY, pad.l2, pad.r2, pad.buttons};
  };
  services.padConnected = [] {
    const std::shared_ptr<input::InputDevices> devices = input::inputDevices();
    input::GamepadReading reading;
    for (int index = 0; devices && index < 4; ++index)
      if (devices->readGamepad(index, reading) && reading.available) return true;
    return false;
  };
  services.inputBlocked = &input::isPadInputBlocked;
  setOverlayInputServices(std::move(services));
  // The pad report keeps the game's pad neutral in photo mode and R3, L3,
  // SELECT and the triggers away from the game in a race or a replay.
  input::PadNeighbours neighbours;
  neighbours.photoModeActive = &isPhotoModeActive;
  neighbours.raceCameraActive = &raceCameraActive;
  neighbours.replayActive = &::isReplayActive;
  // While a network guest plays, port 2 is its pad.
  neighbours.netplayActive = &netplay::netplayIsActive;
  neighbours.netplayRemotePad = &netplay::netplayRemotePad;
  input::setPadNeighbours(neighbours);
}

void hostUiShutdown(PS2Runtime*, void* state) {
  auto& ui = *static_cast<HostUiState*>(state);
  ui.debugger.ready = false;
  shutdownOptionsMenuUi(ui.menu);
  stopNetplayHosting();  // a connected guest gets its BYE before the process ends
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
