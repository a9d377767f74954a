// One run of the host loop, presentation side. Each pass, before the
// host-UI callback: the display-settings hand-off, the new picture (and the
// network stream's tap, started when first asked for), the host
// keys (aspect requests and F10, F11, the photo key, photo mode and the
// replay keys), the letterboxed picture, the guest frame-rate meter, the
// presenter's overlays, the input help, the photo caption and the host
// notice. After
// it: a pending window capture, the swap and the frame limiter, the frame
// trace.

#include "presenter_state.h"

#include <core/host_state.h>
#include <core/ps2_runtime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velk {

AspectChoice AspectChoice::fromSetting(const char* text) {
  AspectChoice choice;
  if (!text) return choice;
  choice.mode = std::strcmp(text, "16:9") == 0 ? 2 : std::strcmp(text, "pixel") == 0 ? 3 : 1;
  choice.shown = choice.mode;
  return choice;
}

void AspectChoice::request(int32_t requested) {
  if (requested < 0 || requested > 3) return;
  mode = requested;
  if (mode != 0) shown = mode;
}

void AspectChoice::followGame(int32_t widescreen) {
  if (mode == 0 && widescreen >= 0) shown = widescreen != 0 ? 2 : 1;
}

void AspectChoice::cycle() {
  shown = shown == 1 ? 2 : shown == 2 ? 3 : 1;
  mode = shown;
}

float AspectChoice::ratio(uint32_t pictureWidth, uint32_t pictureHeight) const {
  if (shown == 2) return 16.0f / 9.0f;
  if (shown == 3) return float(std::max<uint32_t>(pictureWidth, 1)) / float(std::max<uint32_t>(pictureHeight, 1));
  return 4.0f / 3.0f;
}

struct PresentationRun::State {
  PS2Runtime& runtime;
  DisplayPresenter& presenter;
  std::unique_ptr<FrameSource> source;
  // The window's pass and the network stream's tap share the scan-out.
  SharedScanOut scanOut;
  StreamTap streamTap;
  bool streamTapStarted = false;
  std::optional<host::Texture> frameTexture;
  FrameUpload upload;
  GuestFrameRateMeter meter;
  FrameTrace trace;
  AspectChoice aspect;

  State(PS2Runtime& r, DisplayPresenter& p)
      : runtime(r),
        presenter(p),
        source(makeRuntimeFrameSource(r)),
        scanOut(*source),
        streamTap(scanOut, bootServices().streamWantsFrames, bootServices().streamFrame),
        trace(bootServices().frameTrace, csvPathFromEnv(), &secondsSinceProgramStart),
        aspect(AspectChoice::fromSetting(std::getenv("VELK_ASPECTO"))) {}

  static std::string csvPathFromEnv() {
    const char* path = std::getenv("VELK_TRAZA_FOTOGRAMAS_CSV");
    return path ? path : "";
  }

  uint64_t privileged(uint32_t slot) const { return runtime.memory.gsPrivilegedRegisters().slots[slot].load(); }
};

PresentationRun::PresentationRun(PS2Runtime& runtime) {
  if (!runtime.presenter) throw std::logic_error("a presentation run needs the runtime's presenter");
  m_state = std::make_unique<State>(runtime, *runtime.presenter);
  std::string error;
  m_state->frameTexture = makeFrameTexture(error);
  if (!m_state->frameTexture)
    std::fprintf(stderr, "[ventana] no se pudo crear la textura del fotograma: %s\n", error.c_str());
  runtime.aspectMode.store(m_state->aspect.mode);
}

PresentationRun::~PresentationRun() {
  m_state->streamTap.stop();
  // The photos the player took get their time to reach the disk before the
  // window goes, but a stalled disk does not hold the program.
  waitForPhotoWrites();
  m_state->frameTexture.reset();
}

void PresentationRun::beginFrame(const host::KeyboardState* keys, bool menuHoldsInput) {
  State& s = *m_state;
  PS2Runtime& runtime = s.runtime;
  DisplayPresenter& presenter = s.presenter;
  PresenterWindow& window = presenter.window();

  DisplaySettings requested;
  if (runtime.takeDisplaySettingsRequest(requested)) {
    presenter.applySettings(requested);
    runtime.publishAppliedDisplaySettings(presenter.currentSettings());
  }

  uint32_t pictureWidth = 640, pictureHeight = 448;
  if (s.frameTexture)
    presentFrame(*s.frameTexture, s.scanOut, s.upload, s.trace.on() ? &s.trace : nullptr, pictureWidth, pictureHeight);
  // The stream's tap starts when network play first asks for pictures.
  if (!s.streamTapStarted && bootServices().streamWantsFrames && bootServices().streamWantsFrames()) {
    s.streamTap.start();
    s.streamTapStarted = true;
  }
  const host::DrawTarget backBuffer = window.backBuffer();
  host::clear(backBuffer, {0.0f, 0.0f, 0.0f, 1.0f});

  const int32_t pending = runtime.pendingAspectRequest.exchange(-1);
  if (pending >= 0) s.aspect.request(pending);
  // While the options menu holds the input the host keys, photo mode and
  // the replay keys leave it alone.
  const bool blocked = menuHoldsInput || overlayInputBlocked();
  const bool hostKeys = keys && !blocked;
  if (hostKeys && keys->wasPressed(host::Key::F11))
    runtime.setDisplayWindowMode(presenter.toggleWindowMode().windowMode);
  s.aspect.followGame(gameWidescreen());
  if (hostKeys && keys->wasPressed(host::Key::F10)) s.aspect.cycle();
  runtime.aspectMode.store(s.aspect.mode);
  const host::Key photoKey = photoKeyCode(photoKeyFromEnv());
  if (hostKeys && photoKey != host::Key::Unknown && keys->wasPressed(photoKey)) requestPhoto();
  handlePhotoR3(blocked);
  handlePhotoModeKeys(keys, blocked);
  handleReplayKeys(keys, blocked);

  const float aspect = s.aspect.ratio(pictureWidth, pictureHeight);
  if (auto streamAspect = bootServices().streamAspect) streamAspect(aspect);
  const host::Rect rect = letterboxRect(float(backBuffer.width), float(backBuffer.height), aspect);
  if (s.frameTexture)
    presenter.drawGamePicture(*s.frameTexture, float(std::max<uint32_t>(pictureWidth, 1)),
                              float(std::max<uint32_t>(pictureHeight, 1)), rect.x, rect.y, rect.width, rect.height);

  s.meter.sample(guestFlipCount(), s.privileged(kGsSlotDispfb1), s.privileged(kGsSlotDispfb2),
                 uint8_t(s.privileged(kGsSlotPmode)), window.seconds());
  presenter.drawPresenterOverlays(s.meter.rate);
  drawInputHelp();
  drawPhotoCaption();
  drawCurrentNotice();
}

void PresentationRun::endFrame() {
  State& s = *m_state;
  PresenterWindow& window = s.presenter.window();
  captureWindowIfRequested(window.backBuffer());
  window.endFrame();
  s.trace.endPass(guestFlipCount(), s.source->vblankCount(), stdout);
}

}  // namespace velk
