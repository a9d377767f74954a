#include "x11_client.h"

#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vexra_test {

namespace {

// The first viewable window at or below `window` whose title `accept` takes.
Window findViewableWindow(Display* display, Window window, const std::function<bool(const std::string&)>& accept) {
  // SDL names its windows in UTF-8, which XFetchName does not return.
  XTextProperty property{};
  if (XGetWMName(display, window, &property) && property.value) {
    const bool match = accept(std::string(reinterpret_cast<const char*>(property.value), property.nitems));
    XFree(property.value);
    XWindowAttributes attributes{};
    if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
      return window;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = findViewableWindow(display, children[i], accept);
  if (children) XFree(children);
  return found;
}

}  // namespace

Window findWindowByTitle(Display* display, Window window, const std::string& title) {
  return findViewableWindow(display, window, [&](const std::string& name) { return name == title; });
}

Window findTitledWindow(Display* display, Window window) {
  return findViewableWindow(display, window, [](const std::string& name) { return !name.empty(); });
}

Window waitForWindow(Display* display, const std::string& title, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (const Window window = findWindowByTitle(display, DefaultRootWindow(display), title)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

void sendKey(Display* display, Window window, KeySym key, bool press, bool release) {
  for (const int type : {KeyPress, KeyRelease}) {
    if ((type == KeyPress && !press) || (type == KeyRelease && !release)) continue;
    XEvent event{};
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.same_screen = True;
    event.xkey.time = CurrentTime;
    event.xkey.keycode = XKeysymToKeycode(display, key);
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  }
  XFlush(display);
}

void sendDeleteWindow(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void ignoreXErrors() {
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

}  // namespace vexra_test
