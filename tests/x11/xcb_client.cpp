/*
 * Finds, photographs and types into another program's windows over an XCB connection of its own.
 * The constructor connects and caches the root window, the atoms and the keyboard table that later
 * calls use. Lookups walk the window tree from the root, asking the server about each window in
 * turn, and the waiting methods repeat that walk. A window can vanish between two requests, so a
 * failed request has its error freed and counts as "not there". When the connection failed,
 * lookups find nothing, pictures fail and keys are not sent.
 */
#include "xcb_client.h"

#include "../support/test_time.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vexra_test {

namespace {

// A reply (or nothing, for a request that failed) freed at the end of its scope.
template <typename Reply>
struct Owned {
  Reply* reply;
  explicit Owned(Reply* r) : reply(r) {}
  ~Owned() { std::free(reply); }
  // A copy would free the same reply twice.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Reply* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

// The error of a failed request, dropped: the window went away.
void dropped(xcb_generic_error_t*& error) {
  std::free(error);
  // Cleared so that the same variable can serve a later request, as in picture(). Freeing a null
  // error does nothing.
  error = nullptr;
}

}  // namespace

XcbClient::XcbClient() {
  int screenNumber = 0;
  // The null name takes the display from the DISPLAY variable. xcb_connect returns an object even
  // on failure, which still has to be disconnected.
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return;
  }
  // Set before the atom() calls below, which use the member.
  m_connection = connection;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  // The server lists its screens in order, so the default one is reached by stepping screenNumber
  // times.
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  m_root = screens.data->root;
  m_utf8String = atom("UTF8_STRING");
  m_netWmName = atom("_NET_WM_NAME");
  m_minKeycode = setup->min_keycode;
  // Keycodes 8 to 255, for example, give a count of 248, which fits the byte that the request
  // takes.
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  Owned<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
  if (mapping) {
    // The table is flat: this many keysyms for the first keycode, then as many for the next.
    // sendKey() needs the width to turn an index back into a keycode.
    m_keysymsPerKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.reply);
    // Copied, because the reply that holds the keysyms is freed when the constructor returns.
    m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.reply));
  }
}

XcbClient::~XcbClient() {
  if (m_connection) xcb_disconnect(m_connection);
}

uint32_t XcbClient::atom(const char* name) {
  // The 0 argument has the server create the atom if it does not exist yet. A failed request gives
  // 0, which titled() skips.
  Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : 0;
}

bool XcbClient::viewable(uint32_t window) {
  xcb_generic_error_t* error = nullptr;
  Owned<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), &error));
  dropped(error);
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool XcbClient::titled(uint32_t window, const std::string& title) {
  // Either property is enough for a match, since a program may set only one of them.
  for (const uint32_t property : {uint32_t{XCB_ATOM_WM_NAME}, m_netWmName}) {
    if (property == 0) continue;
    xcb_generic_error_t* error = nullptr;
    // The limit of 1024 counts 32-bit units, so up to 4096 bytes of title are read.
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), &error));
    dropped(error);
    // A window without the property still gets a reply, with format 0.
    if (!reply || reply->format != 8) continue;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply.reply));
    // The value has no terminating zero, so its length comes from the reply.
    if (std::string(value, static_cast<size_t>(xcb_get_property_value_length(reply.reply))) == title) return true;
  }
  return false;
}

uint32_t XcbClient::search(uint32_t window, const std::string& title) {
  // The root is only a starting point and is never returned. The title is tested first, so the
  // viewable request goes out just for windows that match.
  if (window != m_root && titled(window, title) && viewable(window)) return window;
  xcb_generic_error_t* error = nullptr;
  Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), &error));
  dropped(error);
  if (!tree) return 0;
  // The list lies inside the reply, which `tree` keeps alive while the recursion below runs.
  const xcb_window_t* children = xcb_query_tree_children(tree.reply);
  const int count = xcb_query_tree_children_length(tree.reply);
  for (int i = 0; i < count; ++i)
    if (const uint32_t found = search(children[i], title)) return found;
  return 0;
}

uint32_t XcbClient::findWindow(const std::string& title) { return m_connection ? search(m_root, title) : 0; }

uint32_t XcbClient::waitForWindow(const std::string& title, double seconds) {
  // The clock is checked after the search, so there is one search even with zero seconds, and a
  // last one after the sleep that passes the deadline.
  const auto deadline = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::duration<double>(seconds));
  for (;;) {
    if (const uint32_t window = findWindow(title)) return window;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool XcbClient::waitUntilNoWindow(const std::string& title, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::duration<double>(seconds));
  for (;;) {
    // findWindow() sees viewable windows only, so one that is unmapped but still exists counts as
    // gone. Without a connection this is true at once.
    if (!findWindow(title)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool XcbClient::picture(uint32_t window, WindowPicture& out) {
  // Emptied first, so a caller that gets false never sees an earlier picture.
  out = WindowPicture{};
  if (!m_connection || !viewable(window)) return false;
  xcb_generic_error_t* error = nullptr;
  Owned<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), &error));
  dropped(error);
  if (!geometry || geometry->width == 0 || geometry->height == 0) return false;
  Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(
      m_connection,
      xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
      &error));
  dropped(error);
  // The test displays are 24-bit TrueColor: 32 bits a pixel, blue first.
  const size_t pixels = size_t(geometry->width) * geometry->height;
  // A 640 x 480 window needs 307200 * 4 = 1228800 bytes. Other depths or shorter data are refused,
  // because the loop below reads four bytes for every pixel.
  if (!image || image->depth != 24 || size_t(xcb_get_image_data_length(image.reply)) < pixels * 4) return false;
  const uint8_t* data = xcb_get_image_data(image.reply);
  out.width = geometry->width;
  out.height = geometry->height;
  out.rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    // Red and blue change places and the unused fourth byte becomes opaque alpha: bytes 10, 20,
    // 30, 0 turn into 30, 20, 10, 255.
    out.rgba[i * 4 + 0] = data[i * 4 + 2];
    out.rgba[i * 4 + 1] = data[i * 4 + 1];
    out.rgba[i * 4 + 2] = data[i * 4 + 0];
    out.rgba[i * 4 + 3] = 255;
  }
  return true;
}

void XcbClient::sendKey(uint32_t window, uint32_t keysym, bool press, bool release) {
  if (!m_connection || m_keysymsPerKeycode <= 0) return;
  uint8_t keycode = 0;
  // The first entry with the keysym wins. With 7 keysyms a keycode and a lowest keycode of 8,
  // index 212 gives 8 + 212 / 7 = 38. The column within the group is dropped and no modifier is
  // set in the event, so a shifted symbol arrives as its plain key.
  for (size_t i = 0; i < m_keysyms.size() && keycode == 0; ++i)
    if (m_keysyms[i] == keysym) keycode = static_cast<uint8_t>(m_minKeycode + i / size_t(m_keysymsPerKeycode));
  if (keycode == 0) return;
  for (const bool down : {true, false}) {
    if ((down && !press) || (!down && !release)) continue;
    xcb_key_press_event_t event;
    // Clears the fields not set below, among them the modifier state and the coordinates.
    std::memset(&event, 0, sizeof event);
    event.response_type = down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = keycode;
    event.time = XCB_CURRENT_TIME;
    event.root = m_root;
    event.event = window;
    event.child = XCB_NONE;
    event.same_screen = 1;
    // Checked, so that the error of a window that went away is taken here
    // rather than left in the event queue.
    xcb_generic_error_t* error = xcb_request_check(
        m_connection,
        xcb_send_event_checked(m_connection, 1, window, down ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                               reinterpret_cast<const char*>(&event)));
    // The check above waits for the server, so the press has been processed before the release is
    // sent, and no flush is needed.
    dropped(error);
  }
}

}  // namespace vexra_test
