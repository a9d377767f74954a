/*
 * Lists the game devices SDL sees and opens them either as mapped game controllers or as raw
 * joysticks. The three public classes each hold an SdlSubsystem of their own, brought up through
 * acquireInput, so an opened device keeps SDL's input running even after the InputDevices that
 * listed it is gone. A device index from list() goes to one of the open() functions, which hand
 * back an object or null with a message in `error`. Readings are whatever SDL last polled, so
 * InputDevices::update() or SDL's event pump has to run between them for values to change.
 */
#include "host/host.h"
#include "sdl_init.h"

#include <SDL.h>

#include <algorithm>

namespace velk::host {
namespace {

// Indexed by the numeric value of GamepadButton, so the order here has to follow that enum. The
// assertion below compares only the number of entries; two swapped rows would still build and
// report the wrong button.
constexpr SDL_GameControllerButton kButtons[] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,          SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,  SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,    SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_PADDLE3,    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};
static_assert(std::size(kButtons) == static_cast<std::size_t>(GamepadButton::Count));

// Indexed by GamepadAxis in the same way. The two triggers must stay at positions 4 and 5, because
// GameController::axis treats every index from 4 up as a trigger.
constexpr SDL_GameControllerAxis kAxes[] = {
    SDL_CONTROLLER_AXIS_LEFTX,        SDL_CONTROLLER_AXIS_LEFTY,
    SDL_CONTROLLER_AXIS_RIGHTX,       SDL_CONTROLLER_AXIS_RIGHTY,
    SDL_CONTROLLER_AXIS_TRIGGERLEFT,  SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};
static_assert(std::size(kAxes) == static_cast<std::size_t>(GamepadAxis::Count));

// SDL axes run -32768..32767; both ends map to exactly -1 and 1.
float normaliseAxis(Sint16 value) {
  // The negative side has one step more than the positive one, hence two divisors: -16384 gives
  // -0.5, -32768 gives -1 and 32767 gives 1. A single divisor would miss one end or overshoot it.
  return value < 0 ? static_cast<float>(value) / 32768.0f : static_cast<float>(value) / 32767.0f;
}

// Scales a 0..1 strength to SDL's 16-bit motor range. Clamping comes before the cast because
// converting an out-of-range float to an integer is undefined: 1.5 becomes 65535, -0.2 becomes 0,
// and 0.5 becomes 32767 after truncation.
Uint16 motor(float strength) {
  return static_cast<Uint16>(std::clamp(strength, 0.0f, 1.0f) * 65535.0f);
}

std::string guidText(SDL_JoystickGUID guid) {
  // A GUID is 16 bytes, written as 32 hex digits plus the terminating NUL.
  char text[33];
  SDL_JoystickGetGUIDString(guid, text, sizeof text);
  return text;
}

// Brings up SDL's input subsystems for one owner. The hint is set on every call, before the start,
// because releasing the last subsystem runs SDL_Quit, which drops hints.
bool acquireInput(SdlSubsystem& subsystem, std::string& error) {
  // Pads keep working while another program has the focus (background runs).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (subsystem.acquire(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC, error)) {
    return true;
  }
  // Haptics are optional (no evdev force feedback here): controllers still work.
  std::string retry;
  // The second attempt reports into its own string, so the final message carries the reason the
  // controllers themselves failed, not the earlier haptic one.
  if (subsystem.acquire(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER, retry)) return true;
  error = "no se pudieron iniciar los mandos de SDL: " + retry;
  return false;
}

}  // namespace

// ----- InputDevices -----

struct InputDevices::Subsystems {
  SdlSubsystem input;
};

InputDevices::InputDevices() : m_subsystems(std::make_unique<Subsystems>()) {}
// Defaulted here and not in the header because unique_ptr can only delete Subsystems where that
// type is complete. The other two classes do the same with their State.
InputDevices::~InputDevices() = default;

std::unique_ptr<InputDevices> InputDevices::open(std::string& error) {
  std::unique_ptr<InputDevices> self(new InputDevices());
  if (!acquireInput(self->m_subsystems->input, error)) return nullptr;
  return self;
}

// Takes a snapshot of the connected devices. SDL_NumJoysticks is negative on failure, in which
// case the loop does not run and the list is empty. Indices shift when devices come and go, while
// the instance id stays with a device as long as it is connected.
std::vector<InputDeviceInfo> InputDevices::list() const {
  std::vector<InputDeviceInfo> devices;
  const int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index) {
    InputDeviceInfo info;
    info.deviceIndex = index;
    info.instanceId = SDL_JoystickGetDeviceInstanceID(index);
    info.isGameController = SDL_IsGameController(index) == SDL_TRUE;
    // A recognised controller takes its name from SDL's controller mapping, any other device from
    // the joystick driver. Either call may return null, and the name is then left untouched, since
    // assigning null to a std::string is undefined.
    const char* name = info.isGameController ? SDL_GameControllerNameForIndex(index)
                                             : SDL_JoystickNameForIndex(index);
    if (name != nullptr) info.name = name;
    info.guid = guidText(SDL_JoystickGetDeviceGUID(index));
    info.vendor = SDL_JoystickGetDeviceVendor(index);
    info.product = SDL_JoystickGetDeviceProduct(index);
    devices.push_back(std::move(info));
  }
  return devices;
}

int InputDevices::count() const { return std::max(SDL_NumJoysticks(), 0); }

void InputDevices::update() {
  SDL_JoystickUpdate();  // also refreshes the game controllers built on them
}

// ----- GameController -----

struct GameController::State {
  // The destructor body closes the controller before the members are destroyed, so the subsystem
  // is still up at that moment. Closing after SDL has quit would touch a handle SDL already freed.
  SdlSubsystem input;
  SDL_GameController* controller = nullptr;
  ~State() {
    if (controller != nullptr) SDL_GameControllerClose(controller);
  }
};

GameController::GameController() : m_state(std::make_unique<State>()) {}
GameController::~GameController() = default;

std::unique_ptr<GameController> GameController::open(int deviceIndex, std::string& error) {
  std::unique_ptr<GameController> self(new GameController());
  if (!acquireInput(self->m_state->input, error)) return nullptr;
  // The index can only be checked once the subsystem is up, since SDL counts no devices before
  // that. The range test comes first so that SDL_IsGameController is asked about existing devices
  // only.
  if (deviceIndex < 0 || deviceIndex >= SDL_NumJoysticks() ||
      SDL_IsGameController(deviceIndex) != SDL_TRUE) {
    error = "no hay un mando reconocido en el indice " + std::to_string(deviceIndex);
    return nullptr;
  }
  self->m_state->controller = SDL_GameControllerOpen(deviceIndex);
  // On this and the earlier failures `self` goes out of scope, which releases the subsystem; the
  // null test in ~State covers the case where nothing was opened.
  if (self->m_state->controller == nullptr) {
    error = std::string("no se pudo abrir el mando: ") + SDL_GetError();
    return nullptr;
  }
  return self;
}

bool GameController::isAttached() const {
  return SDL_GameControllerGetAttached(m_state->controller) == SDL_TRUE;
}

// The same id that InputDevices::list() reports for the device, so an open controller can be
// matched to its list entry even after indices have moved.
int GameController::instanceId() const {
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_state->controller));
}

std::string GameController::name() const {
  const char* name = SDL_GameControllerName(m_state->controller);
  return name != nullptr ? name : "";
}

// Unknown means SDL could not tell the type; Other means SDL knows the type but the switch has no
// case for it.
GamepadType GameController::type() const {
  switch (SDL_GameControllerGetType(m_state->controller)) {
    case SDL_CONTROLLER_TYPE_XBOX360: return GamepadType::Xbox360;
    case SDL_CONTROLLER_TYPE_XBOXONE: return GamepadType::XboxOne;
    case SDL_CONTROLLER_TYPE_PS3: return GamepadType::PS3;
    case SDL_CONTROLLER_TYPE_PS4: return GamepadType::PS4;
    case SDL_CONTROLLER_TYPE_PS5: return GamepadType::PS5;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return GamepadType::SwitchPro;
    case SDL_CONTROLLER_TYPE_VIRTUAL: return GamepadType::Virtual;
    case SDL_CONTROLLER_TYPE_UNKNOWN: return GamepadType::Unknown;
    default: return GamepadType::Other;
  }
}

std::uint16_t GameController::vendor() const { return SDL_GameControllerGetVendor(m_state->controller); }
std::uint16_t GameController::product() const { return SDL_GameControllerGetProduct(m_state->controller); }

bool GameController::button(GamepadButton button) const {
  const auto index = static_cast<std::size_t>(button);
  // Values outside the table, Count included, read as not pressed instead of indexing past its
  // end.
  if (index >= std::size(kButtons)) return false;
  return SDL_GameControllerGetButton(m_state->controller, kButtons[index]) != 0;
}

float GameController::axis(GamepadAxis axis) const {
  const auto index = static_cast<std::size_t>(axis);
  if (index >= std::size(kAxes)) return 0.0f;
  // With a trigger reading of -32768 the normalised value is -1 and the caller gets 0; a stick at
  // the same reading keeps its -1.
  const float value = normaliseAxis(SDL_GameControllerGetAxis(m_state->controller, kAxes[index]));
  // Triggers report 0..32767; clamp in case a driver maps them to the full range.
  return index >= 4 ? std::max(value, 0.0f) : value;
}

bool GameController::hasRumble() const {
  return SDL_GameControllerHasRumble(m_state->controller) == SDL_TRUE;
}

// Strengths are 0..1 and pass through motor(). False means SDL refused the request, for instance
// because the device has no rumble.
bool GameController::rumble(float low, float high, std::uint32_t milliseconds) {
  return SDL_GameControllerRumble(m_state->controller, motor(low), motor(high), milliseconds) ==
         0;
}

bool GameController::rumbleTriggers(float left, float right, std::uint32_t milliseconds) {
  return SDL_GameControllerRumbleTriggers(m_state->controller, motor(left), motor(right),
                                          milliseconds) == 0;
}

bool GameController::setLed(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return SDL_GameControllerSetLED(m_state->controller, red, green, blue) == 0;
}

// Passes a raw, controller-specific packet to SDL. Null or empty data is refused before SDL sees
// it.
bool GameController::sendEffect(const void* data, int size) {
  if (data == nullptr || size <= 0) return false;
  return SDL_GameControllerSendEffect(m_state->controller, data, size) == 0;
}

// ----- Joystick -----

struct Joystick::State {
  // Same order of destruction as in GameController::State: the joystick is closed first, then the
  // subsystem is released.
  SdlSubsystem input;
  SDL_Joystick* joystick = nullptr;
  ~State() {
    if (joystick != nullptr) SDL_JoystickClose(joystick);
  }
};

Joystick::Joystick() : m_state(std::make_unique<State>()) {}
Joystick::~Joystick() = default;

// Unlike GameController::open, this accepts devices without a controller mapping; their axes and
// buttons keep the driver's own numbering.
std::unique_ptr<Joystick> Joystick::open(int deviceIndex, std::string& error) {
  std::unique_ptr<Joystick> self(new Joystick());
  if (!acquireInput(self->m_state->input, error)) return nullptr;
  if (deviceIndex < 0 || deviceIndex >= SDL_NumJoysticks()) {
    error = "no hay ningun dispositivo de juego en el indice " + std::to_string(deviceIndex);
    return nullptr;
  }
  self->m_state->joystick = SDL_JoystickOpen(deviceIndex);
  if (self->m_state->joystick == nullptr) {
    error = std::string("no se pudo abrir el dispositivo de juego: ") + SDL_GetError();
    return nullptr;
  }
  return self;
}

bool Joystick::isAttached() const {
  return SDL_JoystickGetAttached(m_state->joystick) == SDL_TRUE;
}

int Joystick::instanceId() const { return SDL_JoystickInstanceID(m_state->joystick); }

std::string Joystick::name() const {
  const char* name = SDL_JoystickName(m_state->joystick);
  return name != nullptr ? name : "";
}

// SDL answers with a negative number on error. Turning it into 0 makes the range checks in axis(),
// button() and hat() reject every index.
int Joystick::axisCount() const { return std::max(SDL_JoystickNumAxes(m_state->joystick), 0); }
int Joystick::buttonCount() const {
  return std::max(SDL_JoystickNumButtons(m_state->joystick), 0);
}
int Joystick::hatCount() const { return std::max(SDL_JoystickNumHats(m_state->joystick), 0); }

// The device does not say which axes are triggers, so all of them are scaled to -1..1 with no
// clamping at zero.
float Joystick::axis(int index) const {
  if (index < 0 || index >= axisCount()) return 0.0f;
  return normaliseAxis(SDL_JoystickGetAxis(m_state->joystick, index));
}

bool Joystick::button(int index) const {
  if (index < 0 || index >= buttonCount()) return false;
  return SDL_JoystickGetButton(m_state->joystick, index) != 0;
}

std::uint8_t Joystick::hat(int index) const {
  // Because the bits are equal, SDL's value is returned unconverted. Diagonals combine two bits:
  // up (1) with right (2) reads as 3, and 0 is centred.
  static_assert(kHatUp == SDL_HAT_UP && kHatRight == SDL_HAT_RIGHT && kHatDown == SDL_HAT_DOWN &&
                kHatLeft == SDL_HAT_LEFT);
  if (index < 0 || index >= hatCount()) return 0;
  return SDL_JoystickGetHat(m_state->joystick, index);
}

bool Joystick::rumble(float low, float high, std::uint32_t milliseconds) {
  return SDL_JoystickRumble(m_state->joystick, motor(low), motor(high), milliseconds) == 0;
}

// The handle is borrowed: it stays owned by this object and is closed with it, so callers must
// neither close it nor keep it longer.
void* Joystick::nativeJoystick() const { return m_state->joystick; }

}  // namespace velk::host
