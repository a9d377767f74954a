#pragma once
// The window side the run loop drives: the display settings record, the
// presenter that applies it to the window, and one run's presentation (the
// frame texture, the letterboxed picture, photos, the frame statistics).
// Declared here so that the core can drive them; implemented by the
// presentation unit (velkRuntime/present, whose header present.h lists the
// rest of what it offers).

#include <cstdint>
#include <functional>
#include <memory>

class PS2Runtime;

namespace velk::host {
class Window;
class KeyboardState;
class Texture;
}  // namespace velk::host

namespace velk {

// Filter codes; their texts are "cercano", "bilineal", "nitido", "fsr", "crt".
enum DisplayFilter : int32_t {
  kFilterNearest = 0,
  kFilterBilinear = 1,
  kFilterSharp = 2,
  kFilterFsr = 3,
  kFilterCrt = 4,
};

// Window mode codes; their texts are "ventana", "sin_bordes", "completa".
enum DisplayWindowMode : int32_t {
  kWindowModeWindow = 0,      // decorated, resizable, width x height
  kWindowModeBorderless = 1,  // undecorated, covering the monitor
  kWindowModeFullscreen = 2,  // exclusive, at the monitor's video mode
};

struct DisplaySettings {
  int32_t filter = kFilterBilinear;
  bool vsync = false;
  bool showFps = false;
  int32_t windowMode = kWindowModeWindow;
  int32_t width = 960;  // used in window mode 0
  int32_t height = 720;
};

// Maps a variable name to its text, or null when unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;
// The start-up settings from VELK_FILTRO, VELK_VSYNC, VELK_MOSTRAR_FPS,
// VELK_PANTALLA (else VELK_PANTALLA_COMPLETA) and VELK_TAMANO_VENTANA.
DisplaySettings displaySettingsFromEnv(const EnvironmentLookup& lookup);

class PresenterWindow;

// Applies display settings to the window: vertical sync and the frame
// limiter's rate, the three window modes and F11, window sizes fitted to the
// monitor's work area; then draws the picture through the chosen filter.
// Main thread only.
class DisplayPresenter {
 public:
  explicit DisplayPresenter(std::unique_ptr<PresenterWindow> window);
  ~DisplayPresenter();
  DisplayPresenter(const DisplayPresenter&) = delete;
  DisplayPresenter& operator=(const DisplayPresenter&) = delete;

  // The first application of the settings; called once.
  void start(const DisplaySettings& settings, bool background);
  void applySettings(const DisplaySettings& requested);
  const DisplaySettings& currentSettings() const;
  // F11: window mode 0 <-> the last full mode. Returns the settings after it.
  const DisplaySettings& toggleWindowMode();
  // Unloads shaders and render targets; called while the GL context exists.
  void releaseResources();

  // Publishes the picture rectangle (window pixels) to the overlays and
  // draws the picture (the frame texture's top-left `pictureWidth` x
  // `pictureHeight` texels) into it through the filter.
  void drawGamePicture(host::Texture& frame, float pictureWidth, float pictureHeight, float x, float y, float width,
                       float height);
  // The refresh-rate check, the test notice and the frame counter.
  void drawPresenterOverlays(double guestFramesPerSecond);

  // --- used by the presentation unit's own files ---
  struct State;
  State& state() { return *m_state; }
  PresenterWindow& window();

 private:
  std::unique_ptr<State> m_state;
};

// A presenter over the runtime's window (with its frame limiter).
std::unique_ptr<DisplayPresenter> makeDisplayPresenter(host::Window& window);

// One run of the host loop, presentation side: made before the first pass
// (frame texture, aspect mode from VELK_ASPECTO), torn down after the game
// thread was joined (pending photos waited for, frame texture unloaded).
class PresentationRun {
 public:
  explicit PresentationRun(PS2Runtime& runtime);
  ~PresentationRun();
  PresentationRun(const PresentationRun&) = delete;
  PresentationRun& operator=(const PresentationRun&) = delete;

  // Up to the host-UI callback: settings hand-off, the new picture, the
  // host keys (F10, F11, photo key), the letterboxed picture, the presenter's
  // overlays and the notices. `keys` may be null (no event pump).
  void beginFrame(const host::KeyboardState* keys, bool menuHoldsInput);
  // After the host-UI callback: window capture, the buffer swap and the
  // frame limiter, the frame trace.
  void endFrame();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace velk
