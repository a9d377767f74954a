#pragma once
// The hidden 320 x 240 window whose GL context the display tests draw with
// (into render targets of their own sizes), and the fixture of a suite that
// draws with one such window.
#include <host/host.h>
#include <present/overlays.h>

#include <gtest/gtest.h>

namespace velk {

inline host::Window* openHiddenTestWindow(const char* title) {
  std::string error;
  host::WindowOptions options;
  options.title = title;
  options.width = 320;
  options.height = 240;
  options.placement = host::WindowPlacement::Hidden;
  host::Window* window = host::Window::open(options, error).release();
  EXPECT_NE(window, nullptr) << error;
  return window;
}

// One hidden window for the whole suite: opened before its first case
// (named Suite::kWindowTitle) and closed after its last, the overlays' GL
// resources released first, while the window's context still exists.
template <typename Suite>
class HiddenWindowSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_window = openHiddenTestWindow(Suite::kWindowTitle); }
  static void TearDownTestSuite() {
    releaseOverlayResources();
    delete s_window;
    s_window = nullptr;
  }

  static inline host::Window* s_window = nullptr;
};

}  // namespace velk
