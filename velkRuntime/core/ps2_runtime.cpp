// PS2Runtime life: construction, initialize (guest memory, core bindings,
// window, audio stream, presenter), the host-UI callbacks, the stop request
// and the ordered teardown.

#include "ps2_runtime.h"

#include "host_state.h"
#include "watched_runtime.h"

#include <velkRuntime/host/host.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

PS2Runtime::PS2Runtime()
    : gs(makeGsDevice()),
      soundPlayer(makeHostSoundPlayer()),
      romFiles(makeRomFileTable()),
      openFiles(makeOpenFileTable()),
      vu0(makeVuState(0)),
      vu1(makeVuState(1)) {
  resetR5900Context(mainContext);
  iopHost = makeIopHostAdapter(this);
  iop = makeIopFacade(*iopHost);
  eeKernel = makeEeKernel(this);
  resetR5900Context(mainContext);
  loadedImages.clear();
  heapBlocks.clear();
  heapBase = heapUsedEnd = configuredHeapBase = kDefaultHeapBase;
  heapEnd = kHeapLimit;
  heapInitialized = false;
  stackFloor = kHeapLimit;
  stackTop = kStackAreaTop;
}

void PS2Runtime::setHostCallbacks(HostUiCallback init, HostUiCallback frame, HostUiCallback shutdown, void* userData) {
  if (hostCallbacksArmed && hostShutdownCallback) {
    hostShutdownCallback(this, hostUserData);
    hostCallbacksArmed = false;
  }
  hostInitCallback = init;
  hostFrameCallback = frame;
  hostShutdownCallback = shutdown;
  hostUserData = userData;
}

void PS2Runtime::requestStop() {
  stopRequested.store(true);
  if (eeKernel) eeWakeDispatcher(*eeKernel);
}

void PS2Runtime::postKernelRequest(EeEventPayload request) {
  if (eeKernel) eePostRequest(*eeKernel, request);
}

namespace {

bool backgroundModeFromEnv() {
  const char* value = std::getenv("VELK_BACKGROUND_WINDOW");
  return value && *value && value[0] != '0';
}

const char* environmentValue(const char* name) { return std::getenv(name); }

}  // namespace

bool PS2Runtime::initialize(const char* title) {
  try {
    if (!memory.initialize(kRdramSize)) {
      std::cerr << "Failed to initialize PS2 memory\n";
      return false;
    }
    if (!syncCoreSubsystems()) {
      std::cerr << "Failed to bind runtime core subsystems\n";
      return false;
    }
    const bool background = backgroundModeFromEnv();
    // Power throttling is a Windows scheduler feature; Linux has nothing to
    // opt out of, so the step is empty here.
    const velk::DisplaySettings startup = velk::displaySettingsFromEnv(&environmentValue);

    velk::host::WindowOptions options;
    options.title = title ? title : "";
    options.width = startup.width;
    options.height = startup.height;
    options.resizable = velk::host::Resizable::Yes;
    // In background mode the window opens unfocused far off-screen (x = -4000).
    // There is no portable way to push a window to the bottom of the z-order
    // under X11 or Wayland, so that part of background mode is left out.
    options.placement = background ? velk::host::WindowPlacement::Background : velk::host::WindowPlacement::Normal;
    std::string error;
    window = velk::host::Window::open(options, error);
    if (!window) throw std::runtime_error("could not open the window: " + error);

    openAudioStream(background);

    presenter = velk::makeDisplayPresenter(*window);
    presenter->start(startup, background);
    {
      std::lock_guard<std::mutex> lock(displayMutex);
      displaySettings = presenter->currentSettings();
      displaySettingsChanged = false;
    }
    if (hostInitCallback) {
      hostInitCallback(this, hostUserData);
      hostCallbacksArmed = true;
    }
    return true;
  } catch (const std::exception& error) {
    std::cerr << "Failed to initialize PS2 runtime: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "Failed to initialize PS2 runtime: unknown exception\n";
  }
  return false;
}

PS2Runtime::~PS2Runtime() {
  // First, while every part is whole: no watcher reads this runtime from now on.
  forgetWatchedRuntime(this);
  try {
    stopRequested.store(true);
    if (eeKernel) eeWakeDispatcher(*eeKernel);
    if (iopHost) iopStopIopThread(*iopHost);
    iop.reset();
    iopHost.reset();
    closeAudioStream();
    if (hostCallbacksArmed && hostShutdownCallback) hostShutdownCallback(this, hostUserData);
    hostCallbacksArmed = false;
    // The presenter's GL resources belong to the window's context: release
    // them while it still exists.
    if (presenter) {
      presenter->releaseResources();
      presenter.reset();
    }
    window.reset();
    loadedImages.clear();
  } catch (const std::exception& error) {
    std::cerr << "[~PS2Runtime] cleanup exception: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "[~PS2Runtime] cleanup exception: unknown\n";
  }
}
