// DisplayPresenter, window side: vertical sync and the frame limiter, the
// three window modes and F11, window sizes fitted to the monitor's work area,
// the refresh rate kept current.

#include "presenter_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velk {
namespace {

// Keeps the real window in step with DisplaySettings. start() records the state the window was
// opened in, and applySettings() then carries out just the differences between the recorded and
// the requested settings, so start() has to come first. toggleWindowMode() goes through the same
// path, and checkRefreshRate() renews the frame limit when the monitor's rate changes. All of them
// share the presenter's State, whose current settings describe what was last applied.
bool curvatureFromEnv() {
  const char* value = std::getenv("VELK_CRT_CURVATURA");
  // Just the first character counts: "1" and "10" turn curvature on, "true" does not.
  return value && value[0] == '1';
}

// A plain function whose address start() can hand to colorBlindModeFromEnv().
const char* environmentValue(const char* name) { return std::getenv(name); }

}  // namespace

DisplayPresenter::DisplayPresenter(std::unique_ptr<PresenterWindow> window) : m_state(std::make_unique<State>()) {
  m_state->window = std::move(window);
}

// Defined where State is a complete type, which unique_ptr needs in order to delete it.
DisplayPresenter::~DisplayPresenter() = default;

PresenterWindow& DisplayPresenter::window() { return *m_state->window; }

const DisplaySettings& DisplayPresenter::currentSettings() const { return m_state->current; }

std::unique_ptr<DisplayPresenter> makeDisplayPresenter(host::Window& window) {
  return std::make_unique<DisplayPresenter>(makeHostPresenterWindow(window));
}

// A missing monitor or a rate of 0 yields the fallback: 60 at start, the last known rate in later
// checks.
int monitorRefreshRate(const PresenterWindow& window, int fallback) {
  const std::optional<MonitorInfo> monitor = window.currentMonitor();
  return monitor && monitor->refreshHz > 0 ? monitor->refreshHz : fallback;
}

// Leaving comes before entering, so borderless to full screen gives LeaveBorderless,
// EnterFullscreen and passes through the plain window. The plain window needs no step of its own.
std::vector<WindowModeStep> windowModeSteps(int32_t from, int32_t to) {
  std::vector<WindowModeStep> steps;
  if (from == to) return steps;
  if (from == kWindowModeBorderless) steps.push_back(WindowModeStep::LeaveBorderless);
  if (from == kWindowModeFullscreen) steps.push_back(WindowModeStep::LeaveFullscreen);
  if (to == kWindowModeBorderless) steps.push_back(WindowModeStep::EnterBorderless);
  if (to == kWindowModeFullscreen) steps.push_back(WindowModeStep::EnterFullscreen);
  return steps;
}

void fitWindowToWorkArea(PresenterWindow& window, int32_t width, int32_t height, bool centre) {
  const std::optional<MonitorInfo> monitor = window.isOpen() ? window.currentMonitor() : std::nullopt;
  // Without a monitor there is nothing to fit to or centre in, so the size is passed on as
  // requested.
  if (!monitor) {
    window.setSize({width, height});
    return;
  }
  const host::PixelRect area = monitor->workArea;
  const host::WindowBorders frame = window.frame();
  const int64_t availableWidth = area.width - frame.left - frame.right;
  const int64_t availableHeight = area.height - frame.top - frame.bottom;
  // At least 1, because both are divisors below; 64 bits keep the cross products from overflowing.
  int64_t w = std::max(1, width), h = std::max(1, height);
  if (w > availableWidth || h > availableHeight) {
    // Compares the two aspect ratios without dividing. For 1920x1080 in 1900x1000 available,
    // 1920000 < 2052000, so height is the limit and the result is 1777x1000.
    if (w * availableHeight < h * availableWidth) {
      w = w * availableHeight / h;
      h = availableHeight;
    } else {
      h = h * availableWidth / w;
      w = availableWidth;
    }
  }
  // The minimum comes after the shrinking, so in a very small work area it wins over both the fit
  // and the aspect ratio.
  w = std::max<int64_t>(w, 320);
  h = std::max<int64_t>(h, 240);
  // The frame's left and top edges are added to leave room for the border. A window larger than
  // the available space gets offset 0 and starts at the area's corner.
  const int x = area.x + frame.left + static_cast<int>(std::max<int64_t>(0, (availableWidth - w) / 2));
  const int y = area.y + frame.top + static_cast<int>(std::max<int64_t>(0, (availableHeight - h) / 2));
  if (w != width || h != height) {
    std::fprintf(stderr,
                 "[ventana] %dx%d no cabe en el area de trabajo del monitor (%dx%d con el marco de la ventana): "
                 "%dx%d\n",
                 width, height, area.width, area.height, static_cast<int>(w), static_cast<int>(h));
  }
  window.setSize({static_cast<int>(w), static_cast<int>(h)});
  if (centre) window.setPosition({x, y});
}

void DisplayPresenter::start(const DisplaySettings& settings, bool background) {
  State& s = *m_state;
  s.background = background;
  // Has to precede applySettings(), which derives the frame limit from it.
  s.refreshRate = monitorRefreshRate(*s.window, 60);
  setColorBlindMode(colorBlindModeFromEnv(&environmentValue));
  s.crtCurvature = curvatureFromEnv() ? 1.0f : 0.0f;
  // The window was opened in mode 0 without vsync: applySettings applies
  // every difference from that.
  s.current = settings;
  s.current.windowMode = kWindowModeWindow;
  s.current.vsync = false;
  // If the settings leave vsync off, applySettings() sees no vsync change and this limit stays in
  // force.
  s.window->setTargetFrameRate(60);
  if (background && settings.windowMode != kWindowModeWindow) {
    std::fprintf(stderr, "[ventana] pantalla = %s no se usa con la ventana en segundo plano\n",
                 windowModeName(settings.windowMode));
  }
  applySettings(settings);
  // The size in s.current already equals the requested one, so applySettings() saw no size change
  // and the first fit happens here. A background window is sized but not moved.
  if (s.current.windowMode == kWindowModeWindow)
    fitWindowToWorkArea(*s.window, s.current.width, s.current.height, !background);
  const std::optional<MonitorInfo> monitor = s.window->currentMonitor();
  std::fprintf(
      stderr, "[ventana] filtro=%s vsync=%d mostrar_fps=%d pantalla=%s tamano=%dx%d; monitor %d (%s): %dx%d a %d Hz\n",
      displayFilterName(s.current.filter), s.current.vsync ? 1 : 0, s.current.showFps ? 1 : 0,
      windowModeName(s.current.windowMode), s.current.width, s.current.height, monitor ? monitor->index : 0,
      monitor ? monitor->name.c_str() : "", monitor ? monitor->width : 0, monitor ? monitor->height : 0, s.refreshRate);
}

void DisplayPresenter::applySettings(const DisplaySettings& requested) {
  State& s = *m_state;
  PresenterWindow& window = *s.window;
  if (requested.vsync != s.current.vsync) {
    window.setVsync(requested.vsync);
    window.setTargetFrameRate(targetFrameRate(requested.vsync, s.refreshRate));
  }
  const bool sizeChanged = requested.width != s.current.width || requested.height != s.current.height;
  // A background presenter stays a plain window whatever mode is requested.
  const int32_t target = s.background ? kWindowModeWindow : requested.windowMode;
  bool leftFullscreen = false;
  for (WindowModeStep step : windowModeSteps(s.current.windowMode, target)) {
    switch (step) {
      case WindowModeStep::LeaveBorderless:
        // The call is a toggle, so the window's actual mode is checked first: if it had already
        // left borderless, toggling would put it back.
        if (window.isBorderless()) window.toggleBorderless();
        break;
      case WindowModeStep::LeaveFullscreen:
        if (window.isFullscreen()) {
          window.toggleFullscreen();
          leftFullscreen = true;
        }
        break;
      case WindowModeStep::EnterBorderless:
        window.toggleBorderless();
        break;
      case WindowModeStep::EnterFullscreen: {
        // Taken before the window is resized to the monitor, so that leaving full screen can bring
        // this size back.
        const host::Size size = window.size();
        s.savedWidth = size.width;
        s.savedHeight = size.height;
        if (const std::optional<MonitorInfo> monitor = window.currentMonitor())
          window.setSize({monitor->width, monitor->height});
        window.toggleFullscreen();
        break;
      }
    }
  }
  // A newly requested size wins over the one saved on entering full screen. Leaving borderless
  // needs nothing here, since the host window restores its own placement.
  if (target != kWindowModeWindow) {
    s.lastFullMode = target;
  } else if (sizeChanged) {
    fitWindowToWorkArea(window, requested.width, requested.height, !s.background);
  } else if (leftFullscreen && s.savedWidth > 0) {
    window.setSize({s.savedWidth, s.savedHeight});
  }
  // Recorded last, because the comparisons above need the old values. The mode stored is the one
  // applied, which in the background can differ from the request.
  s.current = requested;
  s.current.windowMode = target;
}

const DisplaySettings& DisplayPresenter::toggleWindowMode() {
  State& s = *m_state;
  if (s.background) return s.current;
  DisplaySettings next = s.current;
  // From either full mode this returns to the plain window; from the plain window it goes to the
  // full mode used last, or to borderless if there was none.
  next.windowMode = s.current.windowMode != kWindowModeWindow ? kWindowModeWindow
                    : s.lastFullMode != kWindowModeWindow     ? s.lastFullMode
                                                              : kWindowModeBorderless;
  applySettings(next);
  return s.current;
}

void checkRefreshRate(DisplayPresenter::State& s) {
  const double now = s.window->seconds();
  // Limits the monitor query to once a second, however often this is called.
  if (now - s.lastRefreshCheck < 1.0) return;
  s.lastRefreshCheck = now;
  // The current rate is the fallback, so a monitor that cannot be read counts as no change.
  const int rate = monitorRefreshRate(*s.window, s.refreshRate);
  if (rate == s.refreshRate) return;
  s.refreshRate = rate;
  s.window->setTargetFrameRate(targetFrameRate(s.current.vsync, rate));
}

void DisplayPresenter::releaseResources() {
  State& s = *m_state;
  // Empties the shaders, targets and quad renderer but keeps the window and settings, so
  // currentSettings() still answers afterwards.
  for (ShaderSlot* slot : {&s.sharp, &s.crt, &s.fsrEasu, &s.fsrRcas, &s.colorBlind}) *slot = ShaderSlot{};
  s.fsrTarget.reset();
  s.colorBlindTarget.reset();
  s.quads.reset();
  releaseOverlayResources();
}

}  // namespace velk
