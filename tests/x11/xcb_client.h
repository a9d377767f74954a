#pragma once
// A player's view of the display for tests that run SDL in their own process
// (the import dialogs): find a window by its title, look at it, press keys on
// it. It speaks the X protocol through xcb, not Xlib, because Xlib's state is
// process-wide and SDL shares it: its error handler (SDL swaps it around its
// GL calls and puts the one it found back when video shuts down, so an error
// on a window that went away could end the test process) and its global lock
// (SDL forks for a message box, first to try zenity, then for the box itself;
// a fork while another thread held that lock left the box's child waiting on
// it for good). An xcb connection has neither: its errors come back to the
// request that caused them, and a forked child never uses it.
//
// The connection is made, and the keyboard map read, on the thread that
// constructs the client; afterwards one other thread at a time may use it.

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace vexra_test {

// A picture of a window as the X server holds it: RGBA, row by row.
struct WindowPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

class XcbClient {
 public:
  XcbClient();  // the display of $DISPLAY
  ~XcbClient();
  XcbClient(const XcbClient&) = delete;
  XcbClient& operator=(const XcbClient&) = delete;

  bool connected() const { return m_connection != nullptr; }
  // The first viewable window whose title (WM_NAME or _NET_WM_NAME, as SDL
  // sets them, UTF-8) is `title`; 0 when none. A window that goes away while
  // it is looked at is skipped.
  uint32_t findWindow(const std::string& title);
  // Polls for the window for up to `seconds` (scaled).
  uint32_t waitForWindow(const std::string& title, double seconds);
  // Polls until no viewable window has the title, for up to `seconds`
  // (scaled); true when none has.
  bool waitUntilNoWindow(const std::string& title, double seconds);
  // False (and an empty picture) when the window is gone or not viewable.
  bool picture(uint32_t window, WindowPicture& out);
  // A key press and/or release of the key symbol (X11/keysym.h), sent to the
  // window as a window system delivers it; nothing when the window is gone.
  void sendKey(uint32_t window, uint32_t keysym, bool press, bool release);

 private:
  bool viewable(uint32_t window);
  bool titled(uint32_t window, const std::string& title);
  uint32_t search(uint32_t window, const std::string& title);
  uint32_t atom(const char* name);

  xcb_connection_t* m_connection = nullptr;
  uint32_t m_root = 0;
  uint32_t m_utf8String = 0, m_netWmName = 0;
  uint8_t m_minKeycode = 0;
  int m_keysymsPerKeycode = 0;
  std::vector<uint32_t> m_keysyms;  // the keyboard map from the minimum keycode on
};

}  // namespace vexra_test
