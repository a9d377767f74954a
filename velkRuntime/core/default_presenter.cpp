// The least presenter, until the presentation unit replaces this file: it
// keeps the settings and applies window mode, size and vsync to the window.
// Filters, overlays and pacing are the presentation unit's.

#include "display_presenter.h"

#include <velkRuntime/host/host.h>

DisplaySettings displaySettingsFromEnv(EnvironmentLookup) { return DisplaySettings{}; }

namespace {

class WindowOnlyPresenter final : public DisplayPresenter {
 public:
  explicit WindowOnlyPresenter(velk::host::Window& window) : m_window(window) {}

  void start(const DisplaySettings& settings, bool background) override {
    m_background = background;
    DisplaySettings applied = settings;
    // A background start opens windowed whatever mode was asked for; the override lands in
    // m_settings, so currentSettings reports the window too.
    if (background) applied.windowMode = kWindowModeWindow;
    applySettings(applied);
  }

  void applySettings(const DisplaySettings& settings) override {
    using velk::host::WindowMode;
    WindowMode mode = settings.windowMode == kWindowModeBorderless   ? WindowMode::Borderless
                      : settings.windowMode == kWindowModeFullScreen ? WindowMode::Fullscreen
                                                                     : WindowMode::Windowed;
    m_window.setMode(mode);
    // A zero or negative width or height leaves the window's size alone, and the full modes ignore
    // both.
    if (mode == WindowMode::Windowed && settings.width > 0 && settings.height > 0)
      m_window.setSize({settings.width, settings.height});
    m_window.setVsync(settings.vsync ? velk::host::VSync::On : velk::host::VSync::Off);
    // The size is kept even when a full mode skipped it, so toggling back to a window sets it
    // again.
    m_settings = settings;
    if (settings.windowMode != kWindowModeWindow) m_lastFullMode = settings.windowMode;
  }

  DisplaySettings toggleWindowMode() override {
    if (m_background) return m_settings;
    DisplaySettings next = m_settings;
    // Started full screen, one toggle gives a window and the next full screen again; started in a
    // window, the first toggle goes borderless, the initial value of m_lastFullMode.
    next.windowMode = m_settings.windowMode == kWindowModeWindow ? m_lastFullMode : kWindowModeWindow;
    applySettings(next);
    return m_settings;
  }

  void releaseResources() override {}
  DisplaySettings currentSettings() const override { return m_settings; }

 private:
  // Held by reference, so the window must outlive the presenter.
  velk::host::Window& m_window;
  DisplaySettings m_settings;
  int32_t m_lastFullMode = kWindowModeBorderless;
  // Set by start alone; while true, toggleWindowMode changes nothing.
  bool m_background = false;
};

}  // namespace

std::unique_ptr<DisplayPresenter> makeDisplayPresenter(velk::host::Window& window) {
  return std::make_unique<WindowOnlyPresenter>(window);
}
