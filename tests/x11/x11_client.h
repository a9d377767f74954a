#pragma once
// A few lines of Xlib for tests that act on our windows as a player or a
// window manager would: find a window by its title, send it key events, ask
// it to close (WM_DELETE_WINDOW, what a window's close button sends).

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace vexra_test {

// The first viewable window below `window` whose title (UTF-8, as SDL sets
// it) is `title`; 0 when none.
Window findWindowByTitle(Display* display, Window window, const std::string& title);
// The first viewable window below `window` that has a title (under a
// display without a window manager: the program's own window); 0 when none.
Window findTitledWindow(Display* display, Window window);
// Polls the whole screen for the window for up to `seconds` (scaled: test_time.h).
Window waitForWindow(Display* display, const std::string& title, int seconds);
// A key press and/or release of a key symbol, sent to the window.
void sendKey(Display* display, Window window, KeySym key, bool press, bool release);
// The window manager's close request.
void sendDeleteWindow(Display* display, Window window);
// Drops files onto the window as a file manager does, by the window
// system's drag-and-drop protocol (XDND version 5): offers a text/uri-list
// over the window's centre, drops, hands the window the files' URIs when it
// asks for them and waits for its "finished". False when the window did not
// take the drop within `seconds` (scaled: test_time.h).
bool dropFiles(Display* display, Window window, const std::vector<std::string>& paths, int seconds);
// What a paste would get: the text the owner of the CLIPBOARD selection
// hands out as UTF-8, asked for by the window system's selection protocol.
// Empty when nobody owns the selection or no answer came within `seconds`
// (scaled: test_time.h).
std::string clipboardText(Display* display, int seconds);
// file:// URI of an absolute path, every byte outside the unreserved set
// percent-encoded.
std::string fileUri(const std::string& path);
// Xlib's default error handler ends the process; windows of the program
// under test may vanish while we look at them, so errors are ignored.
void ignoreXErrors();

}  // namespace vexra_test
