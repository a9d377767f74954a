// The presenter's window over the host layer's SDL window: the borderless
// mode is SDL's desktop full screen, the exclusive one SDL's full screen at
// the display's video mode; the frame limiter is our own, on the steady clock.

#include "present.h"

namespace velk {
namespace {

// Two PresenterWindow implementations sit behind the factories at the end: one forwards to a host
// window, the other stands in for a window over a render target. Both keep a reference, not
// ownership, so the window or target must outlive the object made from it. The host version adds
// its own frame pacer, a time origin and the placement saved for leaving borderless mode. A frame
// is drawn into backBuffer() and closed with endFrame().
class HostPresenterWindow final : public PresenterWindow {
 public:
  explicit HostPresenterWindow(host::Window& window) : m_window(window), m_origin(host::steadySeconds()) {}

  bool isOpen() const override { return true; }
  void setVsync(bool on) override { m_window.setVsync(on ? host::VSync::On : host::VSync::Off); }
  void setTargetFrameRate(int framesPerSecond) override { m_pacer.setTargetRate(framesPerSecond); }

  bool isBorderless() const override { return m_window.mode() == host::WindowMode::Borderless; }

  void toggleBorderless() override {
    if (isBorderless()) {
      // The mode changes first, so the saved size and position are applied to the plain window and
      // not to the borderless one.
      m_window.setMode(host::WindowMode::Windowed);
      // The plain window comes back where and as large as it was.
      if (m_saved) {
        m_window.setSize(m_savedSize);
        m_window.setPosition(m_savedPosition);
      }
      return;
    }
    // Read before the mode switch, while the window still has its plain placement. Each entry
    // overwrites the previous one.
    m_savedSize = m_window.size();
    m_savedPosition = m_window.position();
    m_saved = true;
    m_window.setMode(host::WindowMode::Borderless);
  }

  bool isFullscreen() const override { return m_window.mode() == host::WindowMode::Fullscreen; }

  void toggleFullscreen() override {
    // No placement is remembered here, unlike in toggleBorderless();
    // DisplayPresenter::applySettings saves and restores the size around it.
    m_window.setMode(isFullscreen() ? host::WindowMode::Windowed : host::WindowMode::Fullscreen);
  }

  host::Size size() const override { return m_window.size(); }
  void setSize(host::Size size) override { m_window.setSize(size); }
  void setPosition(host::Point topLeft) override { m_window.setPosition(topLeft); }

  std::optional<MonitorInfo> currentMonitor() const override {
    // The display index is asked for on each call, so the answer follows a window dragged to
    // another monitor.
    const std::optional<host::DisplayInfo> display = host::Window::display(m_window.displayIndex());
    if (!display) return std::nullopt;
    MonitorInfo info;
    info.index = display->index;
    info.name = display->name;
    info.width = display->bounds.width;
    info.height = display->bounds.height;
    info.refreshHz = display->refreshHz;
    info.workArea = display->usable;
    return info;
  }

  host::WindowBorders frame() const override { return m_window.borders(); }
  // Counts from construction, while the render target version returns the raw steady clock, so
  // only differences between readings of the same window mean anything.
  double seconds() const override { return host::steadySeconds() - m_origin; }
  host::DrawTarget backBuffer() const override { return m_window.backBuffer(); }

  void endFrame() override {
    m_window.swap();
    m_pacer.endFrame();
  }

 private:
  host::Window& m_window;
  host::FramePacer m_pacer;
  double m_origin;
  // False until borderless mode is first entered through this object; a window that was already
  // borderless then leaves it without a size or position being set.
  bool m_saved = false;
  host::Size m_savedSize;
  host::Point m_savedPosition;
};

// With no monitor to report, monitorRefreshRate() gives its fallback and fitWindowToWorkArea()
// takes its short path. Setters and toggles do nothing, and size() follows the target.
class RenderTargetPresenterWindow final : public PresenterWindow {
 public:
  explicit RenderTargetPresenterWindow(host::RenderTarget& target) : m_target(target) {}
  bool isOpen() const override { return true; }
  void setVsync(bool) override {}
  void setTargetFrameRate(int) override {}
  bool isBorderless() const override { return false; }
  void toggleBorderless() override {}
  bool isFullscreen() const override { return false; }
  void toggleFullscreen() override {}
  host::Size size() const override { return {m_target.width(), m_target.height()}; }
  void setSize(host::Size) override {}
  void setPosition(host::Point) override {}
  std::optional<MonitorInfo> currentMonitor() const override { return std::nullopt; }
  host::WindowBorders frame() const override { return {}; }
  double seconds() const override { return host::steadySeconds(); }
  host::DrawTarget backBuffer() const override { return m_target.target(); }
  void endFrame() override {}

 private:
  host::RenderTarget& m_target;
};

}  // namespace

std::unique_ptr<PresenterWindow> makeRenderTargetPresenterWindow(host::RenderTarget& target) {
  return std::make_unique<RenderTargetPresenterWindow>(target);
}

std::unique_ptr<PresenterWindow> makeHostPresenterWindow(host::Window& window) {
  return std::make_unique<HostPresenterWindow>(window);
}

}  // namespace velk
