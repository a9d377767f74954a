#pragma once
// The hidden 320 x 240 window whose GL context the display tests draw with
// (into render targets of their own sizes).
#include <host/host.h>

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

}  // namespace velk
