/*
 * Acts on another program's windows through an Xlib connection that the caller opens and passes to
 * each call that needs one. Windows are found by walking the tree from a given window and testing
 * titles, and waiting repeats that walk until a deadline. Keys, close requests and drag-and-drop
 * messages are synthetic events sent with XSendEvent and then flushed. The drop and clipboard
 * functions also read the connection's event queue, each through a temporary unmapped window that
 * is destroyed before returning. Windows may vanish between two requests, so ignoreXErrors should
 * be installed first, or such an error ends the process.
 */
#include "x11_client.h"

#include "support/test_time.h"

#include <X11/Xutil.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <thread>

namespace vexra_test {

namespace {

// The first viewable window at or below `window` whose title `accept` takes.
Window findViewableWindow(Display* display, Window window, const std::function<bool(const std::string&)>& accept) {
  // SDL names its windows in UTF-8, which XFetchName does not return.
  XTextProperty property{};
  // The bytes are compared as the property holds them, with nitems as their length and no
  // conversion of encoding.
  if (XGetWMName(display, window, &property) && property.value) {
    const bool match = accept(std::string(reinterpret_cast<const char*>(property.value), property.nitems));
    XFree(property.value);
    XWindowAttributes attributes{};
    // A window with the right title that is not viewable does not end the search: its children are
    // still looked at. IsViewable also requires every ancestor to be mapped.
    if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
      return window;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // The query fails when the window has gone since its parent listed it; that branch then counts
  // as holding no match.
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  // Depth first, in the order XQueryTree lists children, bottom of the stack to top, so of several
  // matching siblings the lowest one wins.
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
  // The steady clock keeps the wait right if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vexra_test::scaledSeconds(seconds));
  while (std::chrono::steady_clock::now() < deadline) {
    if (const Window window = findWindowByTitle(display, DefaultRootWindow(display), title)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

void sendKey(Display* display, Window window, KeySym key, bool press, bool release) {
  // The press goes out before the release when both are asked for. The event's state stays 0, so
  // the key arrives with no modifier held.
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
    // The mask picks the receivers: clients that selected this kind of key event on the window or,
    // because propagate is True, on an ancestor when none did on the window itself.
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  }
  // Without the flush the events could stay in Xlib's output buffer, since nothing here waits for
  // a reply.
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
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events it selected.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

std::string fileUri(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  // The unsigned type keeps bytes from 0x80 up positive, as std::isalnum and the shift below need.
  // A space (0x20) becomes %20, and a two-byte UTF-8 character C3 A9 becomes %C3%A9.
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += char(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

bool dropFiles(Display* display, Window window, const std::vector<std::string>& paths, int seconds) {
  const auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
  const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus");
  const Atom drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection");
  const Atom copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");
  const Window root = DefaultRootWindow(display);
  // The drag source: an unmapped window that owns the drop's selection.
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  // Owning the selection is what brings the target's SelectionRequest events to this connection,
  // so it is claimed before any message is sent.
  XSetSelectionOwner(display, selection, source, CurrentTime);
  std::string list;
  // The text/uri-list format ends each line, the last included, with CR LF.
  for (const std::string& path : paths) list += fileUri(path) + "\r\n";

  // Each message to the target carries the source window in its first long, which is how the
  // target knows whom to answer.
  const auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  };
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  // XDND gives positions in root coordinates, so the window's centre is translated first.
  XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);
  // The top byte is the protocol version. Bit 0 stays clear, meaning that the offered types, here
  // just one, fit in the last three longs.
  send(enter, 5L << 24, long(uriList), 0, 0);
  // x goes in the upper 16 bits and y in the lower: a centre at (420, 290) is sent as 420 * 65536
  // + 290 = 27525410.
  send(position, 0, (long(x) << 16) | long(y), CurrentTime, long(copy));

  bool dropped = false, done = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vexra_test::scaledSeconds(seconds));
  while (!done && std::chrono::steady_clock::now() < deadline) {
    // XNextEvent blocks on an empty queue, so it is called only when something is pending;
    // otherwise the deadline could not end the loop. Events that no branch below handles are taken
    // off the queue and lost to the caller.
    if (!XPending(display)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent event{};
    XNextEvent(display, &event);
    // A target may send more than one status; `dropped` makes sure that a single drop follows.
    if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
      if (!(event.xclient.data.l[1] & 1)) break;  // the window does not take files
      dropped = true;
      send(drop, 0, CurrentTime, 0, 0);
    } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
      done = true;
    } else if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = display;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      // A reply with no property means refusal, and stays so for each target other than
      // text/uri-list.
      reply.xselection.property = 0;
      if (request.target == uriList) {
        // The data is written before the notify is sent, because the requestor reads the property
        // as soon as it hears of it.
        XChangeProperty(display, request.requestor, request.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.xselection.property = request.property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      XFlush(display);
    }
  }
  // The early break also comes through here. Destroying the window gives up the selection it
  // owned.
  XDestroyWindow(display, source);
  XFlush(display);
  return done;
}

std::string clipboardText(Display* display, int seconds) {
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "VEXRA_PEGADO", False);
  const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  // The owner is asked to store the text in `property` on the requestor window and then notify it.
  // With no owner, the server itself answers, naming no property.
  XConvertSelection(display, clipboard, utf8, property, requestor, CurrentTime);
  XFlush(display);
  std::string text;
  XEvent event{};
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vexra_test::scaledSeconds(seconds));
  // Takes only this window's SelectionNotify and leaves other events queued. The queue is checked
  // before the clock, so it is looked at once even with no time left.
  while (!(answered = XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event)) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (answered && event.xselection.property != 0) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 24 allows 64 MiB. Data that is not in 8-bit units,
    // such as the announcement of an incremental transfer, leaves the text empty.
    if (XGetWindowProperty(display, requestor, property, 0, 1L << 24, True, AnyPropertyType, &type, &format, &count,
                           &left, &data) == Success &&
        data && format == 8)
      text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
  }
  XDestroyWindow(display, requestor);
  XFlush(display);
  return text;
}

void ignoreXErrors() {
  // The handler holds for the whole process, not for one display. Failed requests then show only
  // in the return values of the calls, and a lost connection is not covered.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

}  // namespace vexra_test
