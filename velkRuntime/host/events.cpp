/*
 * Turns SDL's event queue into the host's own Event values and keeps a keyboard state in step with
 * them. EventPump::open brings up SDL's video and joystick subsystems; after that, poll drains the
 * queue and returns the translated events in arrival order. A key event goes two ways, into the
 * returned list and into m_keyboard, so the keyboard state shows how things stood at the end of
 * the last poll.
 */
#include "host/host.h"
#include "sdl_init.h"

#include <SDL.h>

namespace velk::host {

// ----- KeyboardState -----

namespace {
// Guards each array index taken from a Key. Code 0 is SDL's unknown scancode, so unidentified keys
// never count as down.
bool inRange(Key key) {
  const auto code = static_cast<std::size_t>(key);
  return code != 0 && code < kKeyLimit;
}
}  // namespace

bool KeyboardState::isDown(Key key) const {
  return inRange(key) && m_down[static_cast<std::size_t>(key)];
}

// A key pressed and released within one poll reads true here and false in isDown, so short taps
// are not lost.
bool KeyboardState::wasPressed(Key key) const {
  return inRange(key) && m_pressed[static_cast<std::size_t>(key)];
}

// m_down is kept: SDL reports changes, so a held key may bring no event in this poll.
void KeyboardState::beginPoll() { m_pressed.fill(false); }

// An auto-repeat marks the key down but is not a new press.
void KeyboardState::press(Key key, bool repeat) {
  if (!inRange(key)) return;
  const auto code = static_cast<std::size_t>(key);
  m_down[code] = true;
  if (!repeat) m_pressed[code] = true;
}

void KeyboardState::release(Key key) {
  if (inRange(key)) m_down[static_cast<std::size_t>(key)] = false;
}

// m_pressed stays, so a press that came before the focus loss in the same poll still counts.
void KeyboardState::releaseAll() { m_down.fill(false); }

// ----- EventPump -----

struct EventPump::Subsystems {
  SdlSubsystem video;     // brings the event subsystem along
  SdlSubsystem joystick;  // device hot-plug events
};

EventPump::EventPump() : m_subsystems(std::make_unique<Subsystems>()) {}
// Defined here because unique_ptr needs the complete Subsystems type to delete it.
EventPump::~EventPump() = default;

std::unique_ptr<EventPump> EventPump::open(std::string& error) {
  std::unique_ptr<EventPump> pump(new EventPump());
  if (!pump->m_subsystems->video.acquire(SDL_INIT_VIDEO | SDL_INIT_EVENTS, error)) {
    error = "no se pudo iniciar el video de SDL: " + error;
    return nullptr;
  }
  if (!pump->m_subsystems->joystick.acquire(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER,
                                            error)) {
    error = "no se pudieron iniciar los mandos de SDL: " + error;
    return nullptr;
  }
  // Drag and drop of files onto the window.
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  return pump;
}

// The hook sees events before translation, including those poll drops. The pointer is to poll's
// local SDL_Event and is good only during the call.
void EventPump::setRawEventHook(std::function<void(const void*)> hook) {
  m_rawHook = std::move(hook);
}

std::vector<Event> EventPump::poll() {
  std::vector<Event> events;
  m_keyboard.beginPoll();
  SDL_Event raw;
  while (SDL_PollEvent(&raw) != 0) {
    if (m_rawHook) m_rawHook(&raw);
    Event event;
    switch (raw.type) {
      case SDL_QUIT:
        event.kind = EventKind::Quit;
        break;
      case SDL_WINDOWEVENT:
        switch (raw.window.event) {
          // SDL also sends SDL_QUIT when the last window closes, so one close can give two Quit
          // events.
          case SDL_WINDOWEVENT_CLOSE:
            event.kind = EventKind::Quit;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            event.kind = EventKind::Resized;
            // The drawable may differ from the window size on high-density displays.
            SDL_Window* window = SDL_GetWindowFromID(raw.window.windowID);
            if (window != nullptr) {
              SDL_GL_GetDrawableSize(window, &event.size.width, &event.size.height);
            } else {
              event.size = {raw.window.data1, raw.window.data2};
            }
            break;
          }
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.kind = EventKind::FocusGained;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Key-up events for keys held when focus goes elsewhere never come.
            m_keyboard.releaseAll();
            event.kind = EventKind::FocusLost;
            break;
          // In these switches, continue goes to the next raw event and adds nothing to the list,
          // while break reaches push_back.
          default:
            continue;
        }
        break;
      case SDL_KEYDOWN:
        event.kind = EventKind::KeyDown;
        event.key = static_cast<Key>(raw.key.keysym.scancode);
        event.repeat = raw.key.repeat != 0;
        m_keyboard.press(event.key, event.repeat);
        break;
      case SDL_KEYUP:
        event.kind = EventKind::KeyUp;
        event.key = static_cast<Key>(raw.key.keysym.scancode);
        m_keyboard.release(event.key);
        break;
      case SDL_TEXTINPUT:
        event.kind = EventKind::TextInput;
        event.text = raw.text.text;
        break;
      case SDL_MOUSEBUTTONDOWN: {
        if (raw.button.button != SDL_BUTTON_LEFT) continue;
        event.kind = EventKind::MouseDown;
        // Window coordinates to drawable pixels (they differ on high-density displays).
        SDL_Window* window = SDL_GetWindowFromID(raw.button.windowID);
        int windowWidth = 0, windowHeight = 0, drawableWidth = 0, drawableHeight = 0;
        if (window != nullptr) {
          SDL_GetWindowSize(window, &windowWidth, &windowHeight);
          SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
        }
        // Multiplying first keeps the integer division exact enough: x 101 in an 800 wide window
        // with 1600 drawable pixels gives 202. With no window the width is 0 and the raw
        // coordinate is used.
        event.x = windowWidth > 0 ? raw.button.x * drawableWidth / windowWidth : raw.button.x;
        event.y = windowHeight > 0 ? raw.button.y * drawableHeight / windowHeight : raw.button.y;
        break;
      }
      case SDL_DROPFILE:
        event.kind = EventKind::FileDropped;
        if (raw.drop.file != nullptr) {
          event.path = raw.drop.file;
          // SDL hands over ownership of this string, so it is freed once copied.
          SDL_free(raw.drop.file);
        }
        break;
      case SDL_JOYDEVICEADDED:
        event.kind = EventKind::DeviceAdded;
        event.deviceIndex = raw.jdevice.which;
        event.instanceId = SDL_JoystickGetDeviceInstanceID(raw.jdevice.which);
        event.isGameController = SDL_IsGameController(raw.jdevice.which) == SDL_TRUE;
        break;
      case SDL_JOYDEVICEREMOVED:
        event.kind = EventKind::DeviceRemoved;
        // On removal "which" is already the instance id, while on addition it is a device index.
        // Indices shift as devices come and go, so instanceId is what pairs the two events.
        event.instanceId = raw.jdevice.which;
        break;
      default:
        continue;
    }
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace velk::host
