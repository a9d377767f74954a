// PS2Runtime::run: the host main loop on the main thread, and the game thread
// ("GameThread") on which the EE scheduler runs every guest thread.
//
// Each pass hands changed display settings to the presenter, uploads the
// guest's newest picture, letterboxes it into the window at the chosen aspect,
// handles the host keys (F11 window mode, F10 aspect), calls the host-UI frame
// callback and ends the frame; the frame end is the loop's only pacing. The
// loop ends on a stop request, when the game thread ends, or when the window
// is closed; then the game thread is woken and joined and the window side is
// torn down.

#include "host_state.h"
#include "ps2_runtime.h"
#include "runtime_log.h"

#include <velkRuntime/host/host.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// Guest call depth is host call depth in translated code, so the game thread
// gets a stack far larger than a default thread's.
constexpr size_t kGameThreadStackBytes = size_t(256) << 20;

constexpr float kAspect4x3Ratio = 4.0f / 3.0f;
constexpr float kAspect16x9Ratio = 16.0f / 9.0f;

// Set from a signal handler (SIGINT, SIGTERM): the loop treats it as a window
// close. A lock-free atomic store is all a handler may do.
std::atomic<bool> closeRequestedBySignal{false};

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

bool envStartsWith(const char* name, char first) {
  const char* value = std::getenv(name);
  return value && value[0] == first;
}

struct GameThreadArgs {
  PS2Runtime* runtime = nullptr;
  std::atomic<bool>* done = nullptr;
};

// The game thread: reset the EE kernel over the entry context, run the
// scheduler until a stop, then report where the guest was.
void* runGameThread(void* argument) {
  const GameThreadArgs args = *static_cast<GameThreadArgs*>(argument);
  delete static_cast<GameThreadArgs*>(argument);
  PS2Runtime& runtime = *args.runtime;
  pthread_setname_np(pthread_self(), "GameThread");
  try {
    if (runtime.eeKernel) {
      eeKernelReset(*runtime.eeKernel, runtime.memory.getRDRAM(), runtime.mainContext);
      eeDispatchLoop(*runtime.eeKernel);
    }
    logRuntime("Game thread returned. PC=0x" + hex(runtime.lastGuestPc.load()) + " RA=0x" +
               hex(runtime.mainContext.gpr[kRegRa].u32[0]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error during program execution: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Error during program execution: unknown exception\n");
  }
  std::fflush(stdout);
  args.done->store(true);
  return nullptr;
}

// Aspect kinds of the letterbox: 0 = 4:3, 1 = 16:9, 2 = the picture's own.
float aspectRatio(int kind, uint32_t pictureWidth, uint32_t pictureHeight) {
  if (kind == 1) return kAspect16x9Ratio;
  if (kind == 2) return float(pictureWidth) / float(pictureHeight);
  return kAspect4x3Ratio;
}

}  // namespace

void requestRunLoopClose() { closeRequestedBySignal.store(true); }

void PS2Runtime::run() {
  // --- start of run ---
  stopRequested.store(false);
  closeRequestedBySignal.store(false);
  if (uint8_t* rdram = memory.getRDRAM()) restoreSyscallTable(rdram);
  // The SIF registers and the IOP start afresh with every run.
  resetSifRegisters();
  if (iopHost) iopSyncWithIopThread(*iopHost);
  if (iop) iopFacadeReset(*iop);

  for (int reg : {kRegA0, kRegA1}) mainContext.gpr[reg] = GuestQuad{};
  mainContext.gpr[kRegSp] = GuestQuad{};
  mainContext.gpr[kRegSp].u64[0] = 0x01FF'FFF0;
  lastGuestPc.store(mainContext.pc);
  lastGuestRa.store(mainContext.gpr[kRegRa].u32[0]);
  lastGuestSp.store(mainContext.gpr[kRegSp].u32[0]);
  lastGuestGp.store(mainContext.gpr[kRegGp].u32[0]);
  logRuntime("Starting execution at address 0x" + hex(mainContext.pc));

  std::string error;
  std::unique_ptr<velk::host::EventPump> pump;
  std::optional<velk::host::QuadRenderer> quads;
  std::optional<velk::host::Texture> frameTexture;
  const velk::host::TextureFilter filter =
      envStartsWith("VELK_FILTRO", '0') ? velk::host::TextureFilter::Nearest : velk::host::TextureFilter::Linear;
  if (window) {
    window->makeCurrent();
    pump = velk::host::EventPump::open(error);
    quads = velk::host::QuadRenderer::create(error);
    frameTexture = velk::host::Texture::create(640, 512, nullptr, filter, error);
  }

  const char* aspectSetting = std::getenv("VELK_ASPECTO");
  bool aspectFixed = aspectSetting != nullptr;
  int aspectKind = 0;
  if (aspectSetting && std::strcmp(aspectSetting, "16:9") == 0) aspectKind = 1;
  if (aspectSetting && std::strcmp(aspectSetting, "pixel") == 0) aspectKind = 2;
  aspectMode.store(aspectSetting ? aspectKind + 1 : kAspectAuto);

  // A test switch: after this many passes the loop acts as if the window had
  // been closed (no tool here closes an X window from outside).
  const char* closeAfter = std::getenv("VEXRA_CIERRE_TRAS_PASADAS");
  const long closeAfterPasses = closeAfter ? std::strtol(closeAfter, nullptr, 10) : -1;

  std::atomic<bool> gameThreadDone{false};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kGameThreadStackBytes);
  pthread_t gameThread;
  auto* args = new GameThreadArgs{this, &gameThreadDone};
  const int created = pthread_create(&gameThread, &attributes, runGameThread, args);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete args;
    throw std::system_error(created, std::generic_category(), "cannot start the game thread");
  }

  velk::host::FramePacer pacer;
  pacer.setTargetRate(60);
  std::vector<uint8_t> picture;
  uint32_t pictureWidth = 640, pictureHeight = 448;
  long passes = 0;

  // --- one pass per host frame ---
  while (!stopRequested.load() && !gameThreadDone.load()) {
    bool closeRequested = closeRequestedBySignal.load();
    if (pump)
      for (const velk::host::Event& event : pump->poll())
        if (event.kind == velk::host::EventKind::Quit) closeRequested = true;
    if (closeAfterPasses >= 0 && passes >= closeAfterPasses) closeRequested = true;

    if (presenter) {
      DisplaySettings requested;
      if (takeDisplaySettingsRequest(requested)) {
        presenter->applySettings(requested);
        publishAppliedDisplaySettings(presenter->currentSettings());
      }
    }

    // The guest's newest picture, or the magenta placeholder until it shows one.
    uint32_t width = 0, height = 0;
    if (gs && gsTakePresentedFrame(*gs, picture, width, height) && width && height) {
      pictureWidth = width;
      pictureHeight = height;
    } else {
      pictureWidth = 640;
      pictureHeight = 448;
      picture.assign(size_t(pictureWidth) * pictureHeight * 4, 0);
      for (size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = 255;
        picture[i + 2] = 255;
        picture[i + 3] = 255;
      }
    }
    if (frameTexture && (int(pictureWidth) > frameTexture->width() || int(pictureHeight) > frameTexture->height()))
      frameTexture = velk::host::Texture::create(int(std::max<uint32_t>(pictureWidth, 640)),
                                                  int(std::max<uint32_t>(pictureHeight, 512)), nullptr, filter, error);
    if (frameTexture) frameTexture->updateRegion({0, 0, int(pictureWidth), int(pictureHeight)}, picture.data());

    const velk::host::KeyboardState* keys = pump ? &pump->keyboard() : nullptr;
    const int pending = pendingAspectRequest.exchange(-1);
    if (pending >= 0) {
      aspectFixed = pending != 0;
      if (pending >= 1 && pending <= 3) aspectKind = pending - 1;
      aspectMode.store(pending);
    }
    if (keys && keys->wasPressed(velk::host::Key::F11) && window) {
      if (presenter) setDisplayWindowMode(presenter->toggleWindowMode().windowMode);
      else window->toggleMode(velk::host::WindowMode::Fullscreen);
    }
    if (!aspectFixed && gameWidescreen() >= 0) aspectKind = gameWidescreen() != 0 ? 1 : 0;
    if (keys && keys->wasPressed(velk::host::Key::F10)) {
      aspectFixed = true;
      aspectKind = (aspectKind + 1) % 3;
      aspectMode.store(aspectKind == 1 ? kAspect16x9 : aspectKind == 2 ? kAspectPixel : kAspect4x3);
    }

    if (window && quads && frameTexture) {
      const velk::host::DrawTarget target = window->backBuffer();
      velk::host::clear(target, {0, 0, 0, 1});
      const float a = aspectRatio(aspectKind, std::max<uint32_t>(pictureWidth, 1), std::max<uint32_t>(pictureHeight, 1));
      const float windowWidth = float(target.width), windowHeight = float(target.height);
      const float w = std::min(a * windowHeight, windowWidth);
      const float h = w / a;
      const float x = (windowWidth - w) * 0.5f, y = (windowHeight - h) * 0.5f;
      quads->draw(target, *frameTexture,
                  {{0, 0, float(pictureWidth), float(pictureHeight)}, {x, y, w, h}});
    }
    if (hostCallbacksArmed && hostFrameCallback) hostFrameCallback(this, hostUserData);
    if (window) window->swap();
    pacer.endFrame();
    ++passes;

    if (closeRequested) {
      logRuntime("[run] window close requested, breaking out of loop");
      stopRequested.store(true);
      if (eeKernel) eeWakeDispatcher(*eeKernel);
      break;
    }
  }

  // --- end of run ---
  stopRequested.store(true);
  if (eeKernel) eeWakeDispatcher(*eeKernel);
  pthread_join(gameThread, nullptr);
  if (hostCallbacksArmed && hostShutdownCallback) {
    hostShutdownCallback(this, hostUserData);
    hostCallbacksArmed = false;
  }
  frameTexture.reset();
  quads.reset();
  if (presenter) {
    presenter->releaseResources();
    presenter.reset();
  }
  pump.reset();
  window.reset();
  logRuntime("[run] exiting loop");
}
