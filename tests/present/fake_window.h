#pragma once
// A window layer for the presenter that only records: what a window manager
// would do to the size on entering and leaving the full modes, and every
// call, in order, as a short text.
#include "present/present.h"

#include <string>
#include <vector>

namespace velk {

class FakeWindow final : public PresenterWindow {
 public:
  struct World {
    bool open = true;
    bool borderless = false, fullscreen = false;
    host::Size size{960, 720};
    host::Point position{0, 0};
    MonitorInfo monitor{0, "falso", 1920, 1080, 60, {0, 0, 1920, 1040}};
    bool hasMonitor = true;
    host::WindowBorders frame{30, 5, 5, 5};
    double seconds = 0;
    std::vector<std::string> calls;
  };

  explicit FakeWindow(World& world) : m_world(world) {}

  bool isOpen() const override { return m_world.open; }
  void setVsync(bool on) override { log(on ? "vsync on" : "vsync off"); }
  void setTargetFrameRate(int fps) override { log("fps " + std::to_string(fps)); }
  bool isBorderless() const override { return m_world.borderless; }
  void toggleBorderless() override {
    m_world.borderless = !m_world.borderless;
    log(m_world.borderless ? "enter borderless" : "leave borderless");
  }
  bool isFullscreen() const override { return m_world.fullscreen; }
  void toggleFullscreen() override {
    // Like a video-mode switch: the window keeps the monitor's size after
    // leaving, until someone sets it.
    m_world.fullscreen = !m_world.fullscreen;
    if (m_world.fullscreen) m_world.size = {m_world.monitor.width, m_world.monitor.height};
    log(m_world.fullscreen ? "enter fullscreen" : "leave fullscreen");
  }
  host::Size size() const override { return m_world.size; }
  void setSize(host::Size size) override {
    m_world.size = size;
    log("size " + std::to_string(size.width) + "x" + std::to_string(size.height));
  }
  void setPosition(host::Point p) override {
    m_world.position = p;
    log("position " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  std::optional<MonitorInfo> currentMonitor() const override {
    if (!m_world.hasMonitor) return std::nullopt;
    return m_world.monitor;
  }
  host::WindowBorders frame() const override { return m_world.frame; }
  double seconds() const override { return m_world.seconds; }
  host::DrawTarget backBuffer() const override { return {0, m_world.size.width, m_world.size.height}; }
  void endFrame() override { log("end frame"); }

 private:
  void log(std::string call) { m_world.calls.push_back(std::move(call)); }
  World& m_world;
};

}  // namespace velk
