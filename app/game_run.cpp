/*
 * Runs the game on a thread of its own while the calling thread takes window events, calls the
 * host's frame callback, draws a placeholder picture and paces the loop at 60 passes a second. The
 * loop ends on a stop request, the end of the game thread, SIGINT or SIGTERM, or a closed window.
 * The two threads meet through the runtime and the atomic `finished` flag. Shutdown then follows a
 * fixed order: request the stop, wake the dispatcher, join the thread, call the shutdown callback
 * and release the graphics objects.
 */
#include "game_run.h"

#include "core/ps2_runtime.h"
#include "host/host.h"
#include "kernel_standin.h"
#include "path_layout.h"
#include "startup_switches.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;

namespace velk {
namespace {

constexpr int kPlaceholderWidth = 640;
constexpr int kPlaceholderHeight = 448;
// Guest call depth is host call depth in translated code.
constexpr size_t kGameThreadStack = 256u << 20;

// The handler only sets an atomic flag, since little else is allowed inside a signal handler; the
// loop in runGame polls it. Nothing clears it, so a later runGame in the same process would not
// enter its loop.
std::atomic<bool> closeSignalled{false};
void onCloseSignal(int) { closeSignalled.store(true); }

struct GameThread {
  PS2Runtime* runtime = nullptr;
  std::atomic<bool> finished{false};
};

// Exceptions are caught here because one that left a thread's start function would end the whole
// process. Each way out, normal or by exception, reaches the store to `finished`, without which
// the main loop would keep running after the game had ended.
void* runGameThread(void* argument) {
  auto& game = *static_cast<GameThread*>(argument);
  PS2Runtime& runtime = *game.runtime;
  pthread_setname_np(pthread_self(), "GameThread");
  R5900Context& ctx = runtime.mainContext;
  try {
    // A stack pointer that is already set is kept. Only the low 32 bits are tested, but the write
    // covers 64, so it also clears the upper half of that pair.
    if (ctx.gpr[kRegSp].u32[0] == 0) ctx.gpr[kRegSp].u64[0] = kStackAreaTop - 0x10;
    // The EE scheduler runs the guest threads here; until the kernel unit
    // exists, the translator's stand-in driver runs the main context.
    velk::standin::runGuest(runtime, ctx);
    std::printf("Game thread returned. PC=0x%x RA=0x%x\n", ctx.pc, ctx.gpr[kRegRa].u32[0]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error during program execution: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Error during program execution: unknown exception\n");
  }
  std::fflush(stdout);
  game.finished.store(true);
  return nullptr;
}

// The picture letterboxed into the drawable: the largest rectangle of the
// picture's aspect that fits, centred.
host::Rect letterbox(host::Size drawable) {
  // The smaller of the two ratios makes both sides fit. For a 1280x960 drawable they are 2 and
  // about 2.14, so the picture becomes 1280x896 with bars of 32 above and below.
  const float scale = std::min(float(drawable.width) / kPlaceholderWidth, float(drawable.height) / kPlaceholderHeight);
  const float width = kPlaceholderWidth * scale, height = kPlaceholderHeight * scale;
  return {(drawable.width - width) / 2, (drawable.height - height) / 2, width, height};
}

// A capture request: the request file's text names the PNG to write, confined
// to the captures folder. The request file is removed after the attempt.
void serveCaptureRequest(host::Window& window) {
  const auto& request = startupSwitches().captureRequest;
  std::error_code error;
  if (!request || request->empty() || !fs::exists(*request, error)) return;
  std::string name;
  {
    // Only the first line counts. The inner block closes the file before it is removed below.
    std::ifstream in(*request);
    std::getline(in, name);
  }
  while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
  if (const auto path = captureFilePath(name)) {
    fs::create_directories(path->parent_path(), error);
    std::string message;
    if (host::writePng(*path, host::readPixels(window.backBuffer()), message))
      std::cout << "[captura] " << path->string() << "\n";
    else
      std::cerr << "[captura] no se pudo escribir " << path->string() << ": " << message << "\n";
  } else {
    std::cerr << "[captura] nombre no valido (solo un nombre de archivo en la carpeta de capturas): " << name << "\n";
  }
  // Removed after a failure too; otherwise the same request would be served again on every pass.
  fs::remove(*request, error);
}

}  // namespace

// A null window is allowed: nothing is drawn and no capture is served, but the loop, the callbacks
// and the game thread still run.
void runGame(PS2Runtime& runtime) {
  host::Window* window = runtime.hostWindow();
  std::string error;
  auto pump = host::EventPump::open(error);
  std::optional<host::QuadRenderer> quads;
  std::optional<host::Texture> placeholder;
  if (window) {
    window->makeCurrent();
    quads = host::QuadRenderer::create(error);
    std::vector<uint8_t> magenta(size_t(kPlaceholderWidth) * kPlaceholderHeight * 4);
    for (size_t i = 0; i < magenta.size(); i += 4) {
      magenta[i] = 255;
      magenta[i + 1] = 0;
      magenta[i + 2] = 255;
      magenta[i + 3] = 255;
    }
    placeholder = host::Texture::create(kPlaceholderWidth, kPlaceholderHeight, magenta.data(),
                                        host::TextureFilter::Nearest, error);
  }

  struct sigaction action {};
  action.sa_handler = onCloseSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // A test switch: after this many passes the loop acts as if the window had
  // been closed.
  const char* closeAfter = std::getenv("VEXRA_CIERRE_TRAS_PASADAS");
  // Unset gives -1, which turns the switch off. With 3, three passes complete and the fourth
  // breaks before drawing. Text that is not a number reads as 0 and closes on the first pass.
  const long closeAfterPasses = closeAfter ? std::strtol(closeAfter, nullptr, 10) : -1;

  // The thread gets a pointer to this local, so runGame must not return before the join.
  GameThread game;
  game.runtime = &runtime;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kGameThreadStack);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, runGameThread, &game) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) std::cerr << "Error during program execution: cannot start the game thread\n";

  host::FramePacer pacer;
  pacer.setTargetRate(60);
  long passes = 0;
  while (started && !runtime.isStopRequested() && !game.finished.load() && !closeSignalled.load()) {
    bool closed = false;
    if (pump)
      for (const host::Event& event : pump->poll())
        if (event.kind == host::EventKind::Quit) closed = true;
    if (closeAfterPasses >= 0 && passes >= closeAfterPasses) closed = true;
    if (closed) break;
    // Runs on this thread while the game thread may be running guest code.
    if (runtime.hostCallbacksArmed && runtime.hostFrameCallback) runtime.hostFrameCallback(&runtime, runtime.hostUserData);
    if (window && quads && placeholder) {
      const host::DrawTarget target = window->backBuffer();
      host::clear(target, {0, 0, 0, 1});
      quads->draw(target, *placeholder,
                  {{0, 0, float(kPlaceholderWidth), float(kPlaceholderHeight)}, letterbox({target.width, target.height})});
      // Served between the draw and the swap, because the capture reads the back buffer.
      serveCaptureRequest(*window);
      window->swap();
    }
    pacer.endFrame();
    ++passes;
  }

  // The stop is requested before the wake, so that whatever wakes up already finds the request
  // set.
  runtime.requestStop();
  if (runtime.kernel()) eeWakeDispatcher(*runtime.kernel());
  if (started) pthread_join(thread, nullptr);
  if (runtime.hostCallbacksArmed && runtime.hostShutdownCallback) {
    // Disarmed before the call, so the shutdown callback runs once for each arming; after the join
    // it no longer overlaps with the game thread.
    runtime.hostCallbacksArmed = false;
    runtime.hostShutdownCallback(&runtime, runtime.hostUserData);
  }
  // The texture and the renderer are released while the window they were created for still exists.
  // The window belongs to the runtime, so it is only hidden here.
  placeholder.reset();
  quads.reset();
  if (window) window->hide();
}

}  // namespace velk
