// PS2Runtime::run: the host main loop on the main thread, and the game thread
// ("GameThread") on which the EE scheduler runs every guest thread.
//
// Each pass runs the presentation's first half (display settings, the
// guest's newest picture letterboxed through the filter, the host keys), the
// host-UI frame callback, then the second half (window capture, the swap and
// the frame limiter, the loop's only pacing); see present/present.h. The
// loop ends on a stop request, when the game thread ends, or when the window
// is closed; then the game thread is woken and joined and the window side is
// torn down.

#include "host_state.h"
#include "hex_text.h"
#include "ps2_runtime.h"
#include "runtime_log.h"
#include "signal_stack.h"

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

// Set from a signal handler (SIGINT, SIGTERM): the loop treats it as a window
// close. A lock-free atomic store is all a handler may do.
std::atomic<bool> closeRequestedBySignal{false};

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
  // Deep guest call chains are deep host stacks: an overflow must still reach
  // the crash report.
  velk::installThreadSignalStack();
  try {
    if (runtime.eeKernel) {
      eeKernelReset(*runtime.eeKernel, runtime.memory.getRDRAM(), runtime.mainContext);
      eeDispatchLoop(*runtime.eeKernel);
    }
    logRuntime("Game thread returned. PC=0x" + hexText(runtime.lastGuestPc.load()) + " RA=0x" +
               hexText(runtime.mainContext.gpr[kRegRa].u32[0]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error during program execution: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Error during program execution: unknown exception\n");
  }
  std::fflush(stdout);
  args.done->store(true);
  return nullptr;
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
  if (iop) iopFacadeReset(iopHost.get(), *iop);
  resetSdRemoteState();
  mpegResetAll();

  for (int reg : {kRegA0, kRegA1}) mainContext.gpr[reg] = GuestQuad{};
  mainContext.gpr[kRegSp] = GuestQuad{};
  mainContext.gpr[kRegSp].u64[0] = 0x01FF'FFF0;
  lastGuestPc.store(mainContext.pc);
  lastGuestRa.store(mainContext.gpr[kRegRa].u32[0]);
  lastGuestSp.store(mainContext.gpr[kRegSp].u32[0]);
  lastGuestGp.store(mainContext.gpr[kRegGp].u32[0]);
  logRuntime("Starting execution at address 0x" + hexText(mainContext.pc));

  std::string error;
  std::unique_ptr<velk::host::EventPump> pump;
  std::optional<velk::PresentationRun> presentation;
  if (window) {
    window->makeCurrent();
    pump = velk::host::EventPump::open(error);
    if (pump && hostEventHook) pump->setRawEventHook(hostEventHook);
    if (presenter) presentation.emplace(*this);
  }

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

  // Without a window the loop still keeps to 60 passes a second.
  velk::host::FramePacer windowlessPacer;
  windowlessPacer.setTargetRate(60);

  // --- one pass per host frame ---
  while (!stopRequested.load() && !gameThreadDone.load()) {
    bool closeRequested = closeRequestedBySignal.load();
    if (pump) {
      for (velk::host::Event& event : pump->poll()) {
        if (event.kind == velk::host::EventKind::Quit) closeRequested = true;
        // What a dropped file means is the host UI's to decide.
        if (event.kind == velk::host::EventKind::FileDropped && !event.path.empty())
          droppedFiles.push_back(std::move(event.path));
      }
      velk::input::publishHostKeyboard(pump->keyboard());
    }

    // While the options window is open it holds the keys as well as the pad.
    if (presentation) presentation->beginFrame(pump ? &pump->keyboard() : nullptr, velk::input::isPadInputBlocked());
    if (hostCallbacksArmed && hostFrameCallback) hostFrameCallback(this, hostUserData);
    if (presentation)
      presentation->endFrame();
    else
      windowlessPacer.endFrame();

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
  // The process may end with _Exit from here on: the sound files get their
  // final sizes now.
  closeSoundFiles();
  presentation.reset();
  if (presenter) {
    presenter->releaseResources();
    presenter.reset();
  }
  pump.reset();
  window.reset();
  logRuntime("[run] exiting loop");
}
